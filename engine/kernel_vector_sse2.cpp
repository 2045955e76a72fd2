// kernel_vector_sse2.cpp - the lane core with two lanes (SSE2, which every
// x86-64 CPU and every 32-bit x86 CPU this plug-in builds for has).
#include "engine/kernel_terms.h"
#include "engine/kernel_vector.h"

#include <string.h>

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("sse2")))

struct Ops {
    using V = __m128d;
    static constexpr int kLanes = 2;
    // Vector registers, in which lane_core.inc checks that each group fits.
    static constexpr int kRegisters = kX86Has8VectorRegisters ? 8 : 16;
    // Vectors of lanes a group keeps in flight, by variant. 32-bit x86 has
    // 8 vector registers, not 16: there a group's accumulators, its
    // coefficients and the terms' temporaries fill all eight (addTerm).
#if defined(__i386__)
    static constexpr int kMaxGroupReal = 6;
    static constexpr int kMaxGroupComplex = 3;         // complex input, real taps
    static constexpr int kMaxGroupRealComplex = 2;     // real input, complex taps
    static constexpr int kMaxGroupComplexComplex = 2;
    static constexpr int kMaxSkewedReal = 0;  // the pairs would spill
    static constexpr int kMaxSkewedComplex = 0;
#else
    // Six vectors (twelve sums) with a complex operand: one complex
    // operand's terms need the coefficients and one temporary beside
    // them, complex by complex's two coefficients and two temporaries.
    // Seven with complex input ran within the noise.
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 6;
    static constexpr int kMaxGroupRealComplex = 6;
    static constexpr int kMaxGroupComplexComplex = 6;
    static constexpr int kMaxSkewedReal = 8;
    static constexpr int kMaxSkewedComplex = 0;  // complex input keeps the asm terms
#endif
    // The fewest rows a phase that take the skewed pairs: with 8 the row
    // loop's asm terms were faster (docs/kernel.md).
    static constexpr int32_t kSkewedRowsFrom = 16;
    // Multiply-adds from which the lanes pay, by variant (real-real,
    // real-complex, complex-real, complex-complex). On 32-bit x86 the
    // smaller groups of one complex operand pay later.
#if defined(__i386__)
    static constexpr int32_t kPaysFrom[4] = {512, 1024, 1024, 512};
#else
    static constexpr int32_t kPaysFrom[4] = {512, 512, 512, 512};
#endif
    // Completed outputs a channel from which the lanes pay, whatever the
    // taps: two lanes a vector, and complex operands, pay later on 32-bit.
#if defined(__i386__)
    static constexpr int32_t kMinOutputs = 6;
#else
    static constexpr int32_t kMinOutputs = 4;
#endif
    // Channels from which, and completed outputs a channel below which, a call
    // goes with its channels side by side (LaneCore::channelsFrom,
    // channelsBelow): from four vectors of them. Four channels (two vectors)
    // in frames of 32 ran at 0.97 of the plain kernel.
    static constexpr int32_t kChannelsFrom = 8;
    static constexpr int32_t kChannelsBelow = 32;
    // Vectors of sums the channels side by side keep in flight (6 of the
    // registers).
    static constexpr int kMaxChannelSums = 6;
    // With two or more channels, real input pays from 8 outputs and 2048
    // multiply-adds a channel. Complex input with real taps pays from 16
    // outputs on 32-bit x86, and on 64-bit, where the plain kernel keeps
    // four channels side by side and pairs each one's two sums, only from
    // 32768 multiply-adds (frames of hundreds of outputs). Complex taps as
    // one channel.
#if defined(__i386__)
    static constexpr int32_t kChannelsPayFrom[4] = {2048, kPaysFrom[1], 2048, kPaysFrom[3]};
    static constexpr int32_t kChannelsMinOutputs[4] = {8, kMinOutputs, 16, kMinOutputs};
#else
    static constexpr int32_t kChannelsPayFrom[4] = {2048, kPaysFrom[1], 32768, kPaysFrom[3]};
    static constexpr int32_t kChannelsMinOutputs[4] = {8, kMinOutputs, 8, kMinOutputs};
#endif
    // Rows of 4 and 8 doubles go through the tiles (as fast as the columns
    // or faster); rows of 2 split faster in columns.
    static constexpr int32_t kTilesFrom = 4;
    QL_LANES_TARGET static inline V zero() { return _mm_setzero_pd(); }
    QL_LANES_TARGET static inline V withFirstLane(V v, double x) { return _mm_move_sd(v, _mm_set_sd(x)); }
    QL_LANES_TARGET static inline V broadcast(const double *p) { return _mm_load1_pd(p); }
    QL_LANES_TARGET static inline V load(const double *p) { return _mm_loadu_pd(p); }
    QL_LANES_TARGET static inline void store(double *p, V v) { _mm_storeu_pd(p, v); }
    QL_LANES_TARGET static inline V add(V a, V b) { return _mm_add_pd(a, b); }
    QL_LANES_TARGET static inline V sub(V a, V b) { return _mm_sub_pd(a, b); }
    QL_LANES_TARGET static inline V mul(V a, V b) { return _mm_mul_pd(a, b); }
    // The even and the odd elements of the pair (a, b), in order.
    QL_LANES_TARGET static inline V evens(V a, V b) { return _mm_unpacklo_pd(a, b); }
    QL_LANES_TARGET static inline V odds(V a, V b) { return _mm_unpackhi_pd(a, b); }
    // Column Q of rows W doubles wide (W odd) held in W vectors: its two
    // elements, one from each of two vectors, in one shuffle.
    template <int W, int Q>
    QL_LANES_TARGET static inline V oddColumn(const V *v) {
        constexpr int kOrder = columnLane(2, W, Q, 0) | columnLane(2, W, Q, 1) << 1;
        return _mm_shuffle_pd(v[Q / 2], v[(Q + W) / 2], kOrder);
    }
    // The first element at p, zero after it (count is 1); the element past
    // it is not read.
    QL_LANES_TARGET static inline V loadFirst(const double *p, int32_t) { return _mm_load_sd(p); }
    // out[k] holds element k of in[0], in[1], in that order.
    QL_LANES_TARGET static inline void transpose(const V *in, V *out) {
        out[0] = _mm_unpacklo_pd(in[0], in[1]);
        out[1] = _mm_unpackhi_pd(in[0], in[1]);
    }
    // One tap's term for one vector of lanes (kernel_terms.h: the same
    // products and sums, rounded in the same order), its windows read from
    // memory inside one asm statement. SSE2's instructions overwrite an
    // operand, so each product needs a temporary. Left to itself, the
    // compiler copied coefficients and windows between registers for each
    // product and, on 32-bit x86, kept some of a group's accumulators on
    // the stack between rows even where the registers sufficed; the
    // statements leave it nothing but the accumulators and coefficients to
    // hold. re, im: the sums; a, b: the tap's coefficients; xr, xi: the
    // windows of real and imaginary parts.
    struct Window {
        double d[2];
    };
    static const Window &window(const double *x) { return *reinterpret_cast<const Window *>(x); }
    // acc + c*x
    QL_LANES_TARGET static inline void mulAdd(V &acc, V c, const double *x) {
        V t;
        __asm__("movupd %[x], %[t]\n\t"
                "mulpd %[c], %[t]\n\t"
                "addpd %[t], %[acc]"
                : [acc] "+x"(acc), [t] "=&x"(t)
                : [c] "x"(c), [x] "m"(window(x)));
    }
    // re + a*x and im + b*x
    QL_LANES_TARGET static inline void mulAddPair(V &re, V &im, V a, V b, const double *x) {
        V t, u;
        __asm__("movupd %[x], %[t]\n\t"
                "movapd %[t], %[u]\n\t"
                "mulpd %[a], %[t]\n\t"
                "addpd %[t], %[re]\n\t"
                "mulpd %[b], %[u]\n\t"
                "addpd %[u], %[im]"
                : [re] "+x"(re), [im] "+x"(im), [t] "=&x"(t), [u] "=&x"(u)
                : [a] "x"(a), [b] "x"(b), [x] "m"(window(x)));
    }
    // re + (a*xr - b*xi) and im + (a*xi + b*xr)
    QL_LANES_TARGET static inline void complexMulAdd(V &re, V &im, V a, V b, const double *xr,
                                                     const double *xi) {
        V t, u;
        __asm__("movupd %[xr], %[t]\n\t"
                "mulpd %[a], %[t]\n\t"
                "movupd %[xi], %[u]\n\t"
                "mulpd %[b], %[u]\n\t"
                "subpd %[u], %[t]\n\t"
                "addpd %[t], %[re]\n\t"
                "movupd %[xi], %[t]\n\t"
                "mulpd %[a], %[t]\n\t"
                "movupd %[xr], %[u]\n\t"
                "mulpd %[b], %[u]\n\t"
                "addpd %[u], %[t]\n\t"
                "addpd %[t], %[im]"
                : [re] "+x"(re), [im] "+x"(im), [t] "=&x"(t), [u] "=&x"(u)
                : [a] "x"(a), [b] "x"(b), [xr] "m"(window(xr)), [xi] "m"(window(xi)));
    }
    template <bool CI, bool CC>
    QL_LANES_TARGET static inline void addTerm(V &re, V &im, V a, V b, const double *xr,
                                               const double *xi) {
        if constexpr (CI && CC) {
            complexMulAdd(re, im, a, b, xr, xi);
        } else if constexpr (CC) {
            mulAddPair(re, im, a, b, xr);
        } else {
            mulAdd(re, a, xr);
            if constexpr (CI) mulAdd(im, a, xi);
        }
    }
};

#define QL_LANES_MEMORY_TERMS 1  // the terms through Ops::addTerm (above)
#define QL_LANES_SKEWED_ROWS 1   // addSkewedRows, as kMaxSkewedReal/Complex allow
#include "engine/lane_core.inc"

}  // namespace

const LaneCore kLaneCoreSse2 = makeLaneCore<false>();

}  // namespace quenlatro
#endif
