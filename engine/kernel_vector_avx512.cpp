// kernel_vector_avx512.cpp - the lane core with eight lanes (AVX-512F CPUs; no
// fused multiply-add, each product and sum rounded on its own).
#include "engine/kernel_vector.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace quenlatro {
namespace {

#define QL_LANES_TARGET __attribute__((target("avx512f")))

struct Ops {
    using V = __m512d;
    static constexpr int kLanes = 8;
    static constexpr int kMaxGroupReal = 8;
    static constexpr int kMaxGroupComplex = 6;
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
};

#include "engine/kernel_vector_lanes.h"

}  // namespace

const LaneCore kLaneCoreAvx512 = {runLaneBlock, splitColumns, evenlySpaced};

}  // namespace quenlatro
#endif
