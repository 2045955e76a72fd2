// kernel_vector_avx2.cpp - the lane core with four lanes (AVX2 CPUs; only the
// AVX double-precision operations are used, no fused multiply-add).
#include "engine/kernel_vector.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("avx2")))

struct Ops {
    using V = __m256d;
    static constexpr int kLanes = 4;
    // Vectors of lanes a group keeps in flight, by variant. 32-bit x86 has
    // 8 vector registers, not 16: larger groups spill their accumulators.
#if defined(__i386__)
    static constexpr int kMaxGroupReal = 6;
    static constexpr int kMaxGroupComplex = 3;         // one of the two complex
    static constexpr int kMaxGroupComplexComplex = 2;
#else
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 4;
    static constexpr int kMaxGroupComplexComplex = 4;
#endif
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
};

#include "engine/kernel_vector_lanes.h"

}  // namespace

const LaneCore kLaneCoreAvx2 = {runLaneBlock, splitColumns, evenlySpaced, readsLinear};

}  // namespace quenlatro
#endif
