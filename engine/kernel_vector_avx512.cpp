// kernel_vector_avx512.cpp - the lane core with eight lanes (AVX-512F CPUs; no
// fused multiply-add, each product and sum rounded on its own).
#include "engine/kernel_terms.h"
#include "engine/kernel_vector.h"

#include <string.h>

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("avx512f")))

struct Ops {
    using V = __m512d;
    static constexpr int kLanes = 8;
    // Vector registers, in which lane_core.inc checks that each group fits.
    static constexpr int kRegisters = kX86Has8VectorRegisters ? 8 : 32;
    // Vectors of lanes a group keeps in flight, by variant. 32-bit x86 has
    // 8 vector registers, not 32: larger groups spill their accumulators.
#if defined(__i386__)
    static constexpr int kMaxGroupReal = 6;
    static constexpr int kMaxGroupComplex = 3;         // complex input, real taps
    // Real input, complex taps: two vectors' four sums, the two coefficients,
    // a window and a product fill the eight registers (three spilled a sum).
    static constexpr int kMaxGroupRealComplex = 2;
    static constexpr int kMaxGroupComplexComplex = 2;
    // Where each 512-bit operation runs as two 256-bit passes (the
    // consecutive core), a vector's product or sum takes a cycle of the
    // units. One vector, whose windows stay in registers beside the
    // coefficients, then outruns two, which load every window once a
    // product and are bound by the loads (docs/kernel.md).
    static constexpr int kMaxGroupComplexComplexHalves = 1;
#else
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 8;
    static constexpr int kMaxGroupRealComplex = 8;
    static constexpr int kMaxGroupComplexComplex = 6;
    // Vectors a group keeps in skewed pairs (addSkewedRows), with real taps:
    // a pair of rows eight apart loads one window for two products, so the
    // loads a product fall by about a third where a phase has 16 rows or
    // more (docs/kernel.md).
    static constexpr int kMaxSkewedReal = 12;
    static constexpr int kMaxSkewedComplex = 8;
#endif
    // The fewest rows a phase that take the pairs: with fewer than two
    // vectors' worth of rows, no row of a phase has a partner.
    static constexpr int32_t kSkewedRowsFrom = 16;
    // Multiply-adds from which the lanes pay, by variant.
    static constexpr int32_t kPaysFrom[4] = {256, 256, 256, 256};
    // Completed outputs a channel from which the lanes pay, whatever the taps.
    static constexpr int32_t kMinOutputs = 2;
    // Channels from which, and completed outputs a channel below which, a call
    // goes with its channels side by side (LaneCore::channelsFrom,
    // channelsBelow): from a vector of them.
    static constexpr int32_t kChannelsFrom = 8;
#if defined(__i386__)
    static constexpr int32_t kChannelsBelow = 48;
#else
    static constexpr int32_t kChannelsBelow = 64;
#endif
    // Vectors of sums the channels side by side keep in flight (8 of the
    // registers).
    static constexpr int kMaxChannelSums = 8;
    // With two or more channels, real input takes the AVX2 core's
    // thresholds (unmeasured on AVX-512); complex taps as one channel.
    static constexpr int32_t kChannelsPayFrom[4] = {1024, kPaysFrom[1], 1024, kPaysFrom[3]};
    static constexpr int32_t kChannelsMinOutputs[4] = {8, kMinOutputs, 8, kMinOutputs};
    // Every row of 1, 2, 4 or 8 doubles takes the column split (8 x 8 tiles
    // for rows of 8 are untried).
    static constexpr int32_t kTilesFrom = 16;
    QL_LANES_TARGET static inline V zero() { return _mm512_setzero_pd(); }
    QL_LANES_TARGET static inline V withFirstLane(V v, double x) { return _mm512_mask_mov_pd(v, 1, _mm512_set1_pd(x)); }
    QL_LANES_TARGET static inline V broadcast(const double *p) { return _mm512_set1_pd(*p); }
    QL_LANES_TARGET static inline V load(const double *p) { return _mm512_loadu_pd(p); }
    QL_LANES_TARGET static inline void store(double *p, V v) { _mm512_storeu_pd(p, v); }
    QL_LANES_TARGET static inline V add(V a, V b) { return _mm512_add_pd(a, b); }
    QL_LANES_TARGET static inline V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    QL_LANES_TARGET static inline V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    // The even and the odd elements of the pair (a, b), in order.
    QL_LANES_TARGET static inline V evens(V a, V b) {
        return _mm512_permutex2var_pd(a, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), b);
    }
    QL_LANES_TARGET static inline V odds(V a, V b) {
        return _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), b);
    }
    // Column Q of rows W doubles wide (W odd) held in W vectors: each of its
    // eight lanes blended from its vector, then one permute puts them in
    // order.
    template <int W, int Q, int S>
    QL_LANES_TARGET static inline V blendColumn(V t, const V *v) {
        if constexpr (S > (Q + 7 * W) / 8) {
            return t;
        } else {
            constexpr __mmask8 kFrom = static_cast<__mmask8>(columnLanesFrom(8, W, Q, S));
            return blendColumn<W, Q, S + 1>(_mm512_mask_blend_pd(kFrom, t, v[S]), v);
        }
    }
    template <int W, int Q>
    QL_LANES_TARGET static inline V oddColumn(const V *v) {
        const V t = blendColumn<W, Q, Q / 8 + 1>(v[Q / 8], v);
        // Two sources, both t: the one-source permute's undefined pass-through
        // operand makes GCC 12 warn.
        return _mm512_permutex2var_pd(
            t,
            _mm512_set_epi64(columnLane(8, W, Q, 7), columnLane(8, W, Q, 6), columnLane(8, W, Q, 5),
                             columnLane(8, W, Q, 4), columnLane(8, W, Q, 3), columnLane(8, W, Q, 2),
                             columnLane(8, W, Q, 1), columnLane(8, W, Q, 0)),
            t);
    }
    // The first count elements (0 < count < 8) at p, zeros after them; the
    // elements past them are not read.
    QL_LANES_TARGET static inline V loadFirst(const double *p, int32_t count) {
        return _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << count) - 1), p);
    }
    // Stores the first count elements (0 < count <= 8) of v at p.
    QL_LANES_TARGET static inline void storeFirst(double *p, V v, int32_t count) {
        _mm512_mask_storeu_pd(p, static_cast<__mmask8>((1u << count) - 1), v);
    }
    // out[k] holds element k of in[0], in[1], ..., in[7], in that order.
    // (The merge forms with every element selected are the plain
    // instructions; the plain intrinsics trip a false uninitialised-value
    // warning in some compilers.)
    QL_LANES_TARGET static inline void transpose(const V *in, V *out) {
        // Pairs of rows: a0 b0 a2 b2 a4 b4 a6 b6 and a1 b1 a3 b3 a5 b5 a7 b7.
        const V t0 = _mm512_mask_unpacklo_pd(in[0], 0xFF, in[0], in[1]);
        const V t1 = _mm512_mask_unpackhi_pd(in[0], 0xFF, in[0], in[1]);
        const V t2 = _mm512_mask_unpacklo_pd(in[2], 0xFF, in[2], in[3]);
        const V t3 = _mm512_mask_unpackhi_pd(in[2], 0xFF, in[2], in[3]);
        const V t4 = _mm512_mask_unpacklo_pd(in[4], 0xFF, in[4], in[5]);
        const V t5 = _mm512_mask_unpackhi_pd(in[4], 0xFF, in[4], in[5]);
        const V t6 = _mm512_mask_unpacklo_pd(in[6], 0xFF, in[6], in[7]);
        const V t7 = _mm512_mask_unpackhi_pd(in[6], 0xFF, in[6], in[7]);
        // Quads: a0 b0 c0 d0 a4 b4 c4 d4 (low) and a2 b2 c2 d2 a6 b6 c6 d6
        // (high) from t0, t2; columns 1/5 and 3/7 from t1, t3.
        const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        const V u0 = _mm512_permutex2var_pd(t0, low, t2);
        const V u1 = _mm512_permutex2var_pd(t0, high, t2);
        const V u2 = _mm512_permutex2var_pd(t1, low, t3);
        const V u3 = _mm512_permutex2var_pd(t1, high, t3);
        const V u4 = _mm512_permutex2var_pd(t4, low, t6);
        const V u5 = _mm512_permutex2var_pd(t4, high, t6);
        const V u6 = _mm512_permutex2var_pd(t5, low, t7);
        const V u7 = _mm512_permutex2var_pd(t5, high, t7);
        // Halves of the quads of rows 0-3 and rows 4-7 side by side.
        out[0] = _mm512_mask_shuffle_f64x2(u0, 0xFF, u0, u4, 0x44);
        out[4] = _mm512_mask_shuffle_f64x2(u0, 0xFF, u0, u4, 0xEE);
        out[2] = _mm512_mask_shuffle_f64x2(u1, 0xFF, u1, u5, 0x44);
        out[6] = _mm512_mask_shuffle_f64x2(u1, 0xFF, u1, u5, 0xEE);
        out[1] = _mm512_mask_shuffle_f64x2(u2, 0xFF, u2, u6, 0x44);
        out[5] = _mm512_mask_shuffle_f64x2(u2, 0xFF, u2, u6, 0xEE);
        out[3] = _mm512_mask_shuffle_f64x2(u3, 0xFF, u3, u7, 0x44);
        out[7] = _mm512_mask_shuffle_f64x2(u3, 0xFF, u3, u7, 0xEE);
    }
};

#if !defined(__i386__)
#define QL_LANES_SKEWED_ROWS 1  // addSkewedRows (none on 32-bit x86: too few registers)
#define QL_LANES_TRANSPOSE 1    // the transposed real form (none on 32-bit x86, below)
#else
#define QL_LANES_HALVES_GROUPS 1  // smaller groups for complex by complex on the consecutive core
#endif
#include "engine/lane_core.inc"

}  // namespace

// Real input with real coefficients runs on a transposed copy of each
// stream (see runTransposedStreams). 32-bit x86 goes without: the form's
// eight accumulators and its window do not fit the eight registers there
// (docs/kernel.md).
#if defined(__i386__)
const LaneCore kLaneCoreAvx512 = makeLaneCore<false>();
#else
const LaneCore kLaneCoreAvx512 = makeLaneCore<true>();
#endif
// The same core with consecutive lanes only (skewed pairs for real taps on
// x86-64): the path on CPUs that run each 512-bit operation as two 256-bit
// halves, where the pairs outrun the transposed copies (kernel_dispatch.cpp).
// It fills its streams with the AVX2 core's splits, whose 4 x 4 tiles take
// fewer shuffles a sample there than 8 x 8 tiles or the column split. On
// 32-bit x86 its groups for complex by complex are smaller (Ops, above).
constexpr LaneCore consecutiveCore() {
    LaneCore core = makeLaneCore<false, true>();
    core.splitColumns = splitColumnsAvx2;
    core.splitTiles = splitTilesAvx2;
    core.splitLanes = kSplitLanesAvx2;
    core.tilesFrom = kTilesFromAvx2;
    // With real taps its lanes pay from 512 multiply-adds there, not 256:
    // at 256 (four outputs of 64 taps) they ran real input at 0.90 to 0.97
    // and complex input at 0.83 to 0.88 of the plain kernel, complex taps
    // at 1.01 to 1.02.
    core.paysFrom[LANES_REAL_REAL] = 512;
    core.paysFrom[LANES_COMPLEX_REAL] = 512;
    // A call of one channel and two outputs pays later there: just below
    // these its lanes ran at 0.79 to 0.97 of the plain kernel, from them on
    // at 1.03 to 1.33, except complex by complex, whose 512 is a tie
    // (docs/kernel.md).
    core.twoPayFrom[LANES_REAL_REAL] = 1024;
    core.twoPayFrom[LANES_REAL_COMPLEX] = 512;
    core.twoPayFrom[LANES_COMPLEX_REAL] = 1536;
    core.twoPayFrom[LANES_COMPLEX_COMPLEX] = 512;
    // Filters of one or two taps a phase, which it reads from their linear
    // samples, pay from 8 outputs a channel there: at 2 and 4 outputs its
    // lanes ran at 0.2 to 0.85 of the plain kernel, at 8 outputs of 512
    // multiply-adds or more at 1.03 to 1.7. The multiply-adds are the
    // streams' own but for complex by complex (512), and with two or more
    // channels 1024 but for complex taps (docs/kernel.md).
    core.shortPhases = LaneSizeRule{{8, 8, 8, 8}, {512, 256, 512, 512}};
    core.shortPhasesChannels = LaneSizeRule{{8, 8, 8, 8}, {1024, 256, 1024, 1024}};
    return core;
}
const LaneCore kLaneCoreAvx512Consecutive = consecutiveCore();

}  // namespace quenlatro
#endif
