// kernel_vector_avx2.cpp - the lane core with four lanes (AVX2 CPUs; only the
// AVX double-precision operations are used, no fused multiply-add).
#include "engine/kernel_terms.h"
#include "engine/kernel_vector.h"

#include <string.h>

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("avx2")))

struct Ops {
    using V = __m256d;
    static constexpr int kLanes = 4;
    // Vector registers, in which lane_core.inc checks that each group fits.
    static constexpr int kRegisters = kX86Has8VectorRegisters ? 8 : 16;
    // Vectors of lanes a group keeps in flight, by variant. 32-bit x86 has
    // 8 vector registers, not 16: larger groups spill their accumulators.
#if defined(__i386__)
    static constexpr int kMaxGroupReal = 6;
    static constexpr int kMaxGroupComplex = 3;         // complex input, real taps
    // Real input, complex taps: two vectors' four sums, the two coefficients,
    // a window and a product fill the eight registers (three spilled a sum).
    static constexpr int kMaxGroupRealComplex = 2;
    static constexpr int kMaxGroupComplexComplex = 2;
    // No skewed pairs (addSkewedRows): with a window and two coefficients
    // beside them, four accumulators fill the eight registers, and groups of
    // four so paired ran at 0.81 to 0.87 of six in the row loop.
    static constexpr int kMaxSkewedReal = 0;
    static constexpr int kMaxSkewedComplex = 0;
#else
    // Twelve accumulators with one complex operand (six vectors of two
    // sums), beside a window and one or two coefficients; with both
    // operands complex, the two windows and two products of each term
    // leave room for eight.
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 6;
    static constexpr int kMaxGroupRealComplex = 6;
    static constexpr int kMaxGroupComplexComplex = 4;
    // Vectors a group keeps in skewed pairs (addSkewedRows), with real taps:
    // twelve accumulators, the pair's two coefficients and two temporaries
    // fill the sixteen registers, and each pair of rows then loads two
    // coefficients and six windows for twelve products (complex input: six
    // vectors of two sums, a window of one part at a time).
    static constexpr int kMaxSkewedReal = 12;
    static constexpr int kMaxSkewedComplex = 6;
#endif
    // The fewest rows a phase that take the pairs. The core alone ran at
    // 0.97 to 0.99 of the row loop with 4 and 8 rows, 1.07 with 12, 1.09 to
    // 1.14 with 16 and 1.2 to 1.28 from 32 (quenlatro_lane_core_bench).
    static constexpr int32_t kSkewedRowsFrom = 12;
    // Multiply-adds from which the lanes pay, by variant (real-real,
    // real-complex, complex-real, complex-complex), 32-bit x86 included:
    // four lanes do half the work of eight for the same copies.
    static constexpr int32_t kPaysFrom[4] = {512, 512, 512, 512};
    // Completed outputs a channel from which the lanes pay, whatever the
    // taps: fewer fill too little of the vectors for the copies they cost.
#if defined(__i386__)
    static constexpr int32_t kMinOutputs = 4;
#else
    static constexpr int32_t kMinOutputs = 3;
#endif
    // Channels from which, and completed outputs a channel below which, a call
    // goes with its channels side by side (LaneCore::channelsFrom,
    // channelsBelow): from a vector of them.
    static constexpr int32_t kChannelsFrom = 4;
    static constexpr int32_t kChannelsBelow = 32;
    // Vectors of sums the channels side by side keep in flight (6 of the
    // registers).
    static constexpr int kMaxChannelSums = 6;
    // With two or more channels, real input pays from 8 outputs and 1024
    // multiply-adds a channel (32-bit x86 alike); complex taps as one channel.
    static constexpr int32_t kChannelsPayFrom[4] = {1024, kPaysFrom[1], 1024, kPaysFrom[3]};
    static constexpr int32_t kChannelsMinOutputs[4] = {8, kMinOutputs, 8, kMinOutputs};
    // Rows of 4 and 8 doubles go through the tiles: a 4 x 4 transposition
    // takes half the shuffles of the column split's even/odd steps.
    static constexpr int32_t kTilesFrom = kTilesFromAvx2;
    QL_LANES_TARGET static inline V zero() { return _mm256_setzero_pd(); }
    QL_LANES_TARGET static inline V withFirstLane(V v, double x) { return _mm256_blend_pd(v, _mm256_set1_pd(x), 1); }
    QL_LANES_TARGET static inline V broadcast(const double *p) { return _mm256_broadcast_sd(p); }
    QL_LANES_TARGET static inline V load(const double *p) { return _mm256_loadu_pd(p); }
    QL_LANES_TARGET static inline void store(double *p, V v) { _mm256_storeu_pd(p, v); }
    QL_LANES_TARGET static inline V add(V a, V b) { return _mm256_add_pd(a, b); }
    QL_LANES_TARGET static inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    QL_LANES_TARGET static inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    // The even and the odd elements of the pair (a, b), in order.
    QL_LANES_TARGET static inline V evens(V a, V b) {
        return _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    }
    QL_LANES_TARGET static inline V odds(V a, V b) {
        return _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    }
    // Column Q of rows W doubles wide (W odd) held in W vectors: each of its
    // four lanes blended from its vector, then one permute puts them in
    // order.
    template <int W, int Q, int S>
    QL_LANES_TARGET static inline V blendColumn(V t, const V *v) {
        if constexpr (S > (Q + 3 * W) / 4) {
            return t;
        } else {
            constexpr int kFrom = static_cast<int>(columnLanesFrom(4, W, Q, S));
            return blendColumn<W, Q, S + 1>(_mm256_blend_pd(t, v[S], kFrom), v);
        }
    }
    template <int W, int Q>
    QL_LANES_TARGET static inline V oddColumn(const V *v) {
        constexpr int kOrder = columnLane(4, W, Q, 0) | columnLane(4, W, Q, 1) << 2 |
                               columnLane(4, W, Q, 2) << 4 | columnLane(4, W, Q, 3) << 6;
        const V t = blendColumn<W, Q, Q / 4 + 1>(v[Q / 4], v);
        if constexpr (kOrder == _MM_SHUFFLE(3, 2, 1, 0)) return t;
        else return _mm256_permute4x64_pd(t, kOrder);
    }
    // The lanes below count (0 < count <= 4) have every bit set.
    QL_LANES_TARGET static inline __m256i firstMask(int32_t count) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_set_epi64x(3, 2, 1, 0));
    }
    // The first count elements (0 < count < 4) at p, zeros after them; the
    // elements past them are not read.
    QL_LANES_TARGET static inline V loadFirst(const double *p, int32_t count) {
        return _mm256_maskload_pd(p, firstMask(count));
    }
    // Stores the first count elements (0 < count <= 4) of v at p.
    QL_LANES_TARGET static inline void storeFirst(double *p, V v, int32_t count) {
        _mm256_maskstore_pd(p, firstMask(count), v);
    }
    // out[k] holds element k of in[0], in[1], in[2], in[3], in that order.
    QL_LANES_TARGET static inline void transpose(const V *in, V *out) {
        const V t0 = _mm256_unpacklo_pd(in[0], in[1]);  // a0 b0 a2 b2
        const V t1 = _mm256_unpackhi_pd(in[0], in[1]);  // a1 b1 a3 b3
        const V t2 = _mm256_unpacklo_pd(in[2], in[3]);  // c0 d0 c2 d2
        const V t3 = _mm256_unpackhi_pd(in[2], in[3]);  // c1 d1 c3 d3
        out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
};

#define QL_LANES_SKEWED_ROWS 1  // addSkewedRows, as kMaxSkewedReal/Complex allow
#if !defined(__i386__)
#define QL_LANES_TRANSPOSE 1  // the transposed real form (none on 32-bit x86, below)
#endif
#include "engine/lane_core.inc"

}  // namespace

const LaneCore kLaneCoreAvx2 = makeLaneCore<false>();

#if !defined(__i386__)
// The same core with the transposed real form (aligned window loads, see
// runTransposedStreams). The plug-in does not take it: on four lanes the
// split loads it saves cost less than its transpositions (docs/kernel.md).
// The tests run it, so that the form is checked on CPUs without AVX-512.
// Not on 32-bit x86: the form's accumulators, its window and the broadcast
// coefficient leave too few of the eight registers there.
const LaneCore kLaneCoreAvx2Transposed = makeLaneCore<true>();
#endif

int32_t splitColumnsAvx2(const double *x, int32_t width, int32_t rows, double *const *columns) {
    return splitColumns(x, width, rows, columns);
}
int32_t splitTilesAvx2(const double *x, int32_t width, int32_t rows, int32_t count, int32_t id,
                       ptrdiff_t stride, double *re, double *im) {
    return splitTiles(x, width, rows, count, id, stride, re, im);
}
static_assert(Ops::kLanes == kSplitLanesAvx2, "the AVX2 splits' tiles are its vectors");

}  // namespace quenlatro
#endif
