// kernel_vector_sse2.cpp - the lane core with two lanes (SSE2, which every
// x86-64 CPU and every 32-bit x86 CPU this plug-in builds for has).
#include "engine/kernel_terms.h"
#include "engine/kernel_vector.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("sse2")))

struct Ops {
    using V = __m128d;
    static constexpr int kLanes = 2;
    // Vectors of lanes a group keeps in flight, by variant. On 32-bit x86
    // too: with two lanes the additions' latency, not the registers, binds.
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 4;         // one of the two complex
    static constexpr int kMaxGroupComplexComplex = 4;
    // Multiply-adds from which the lanes pay, by variant (real-real,
    // real-complex, complex-real, complex-complex). On 32-bit x86 the
    // groups keep some accumulators on the stack (smaller groups lose more
    // to the additions' latency), so the lanes pay later.
#if defined(__i386__)
    static constexpr int32_t kPaysFrom[4] = {1024, 2048, 4096, 1024};
#else
    static constexpr int32_t kPaysFrom[4] = {512, 512, 512, 512};
#endif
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
    // out[k] holds element k of in[0], in[1], in that order.
    QL_LANES_TARGET static inline void transpose(const V *in, V *out) {
        out[0] = _mm_unpacklo_pd(in[0], in[1]);
        out[1] = _mm_unpackhi_pd(in[0], in[1]);
    }
};

#include "engine/lane_core.inc"

}  // namespace

const LaneCore kLaneCoreSse2 = makeLaneCore<false>();

}  // namespace quenlatro
#endif
