// muladd_limit.cpp - the core's limit for separate multiplies and adds: the
// rate of (multiply, add) pairs per lane when both run in independent
// chains, on the widest vectors the CPU has. One pair is one filter tap.
// Also the latency of one addition: the rate of a single chain of dependent
// adds, which bounds how fast one output sample's sum can be formed.
#include "bench/muladd_limit.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bench {

namespace {

constexpr int kChains = 12;       // independent chains of each kind
constexpr int64_t kRounds = 1 << 16;

#if defined(__x86_64__) || defined(__i386__)
#define QL_LIMIT_KERNEL(NAME, TARGET, V, LANES, SET1, MUL, ADD, STORE)           \
    __attribute__((target(TARGET), noinline)) double NAME(double seed) {         \
        V m[kChains], a[kChains];                                                \
        const V scale = SET1(0.9999999);                                         \
        const V step = SET1(1e-9);                                               \
        _Pragma("GCC unroll 12")                                                 \
        for (int i = 0; i < kChains; ++i) m[i] = a[i] = SET1(seed + i);          \
        for (int64_t r = 0; r < kRounds; ++r) {                                  \
            _Pragma("GCC unroll 12")                                             \
            for (int i = 0; i < kChains; ++i) {                                  \
                m[i] = MUL(m[i], scale);                                         \
                a[i] = ADD(a[i], step);                                          \
            }                                                                    \
        }                                                                        \
        alignas(64) double out[LANES];                                           \
        V t = m[0];                                                              \
        for (int i = 1; i < kChains; ++i) t = ADD(t, m[i]);                      \
        for (int i = 0; i < kChains; ++i) t = ADD(t, a[i]);                      \
        STORE(out, t);                                                           \
        return out[0];                                                           \
    }

QL_LIMIT_KERNEL(limit512, "avx512f", __m512d, 8, _mm512_set1_pd, _mm512_mul_pd, _mm512_add_pd,
                _mm512_store_pd)
QL_LIMIT_KERNEL(limit256, "avx", __m256d, 4, _mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd,
                _mm256_store_pd)
QL_LIMIT_KERNEL(limit128, "sse2", __m128d, 2, _mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_store_pd)
#endif

constexpr int64_t kChainAdds = 1 << 20;

// One chain: each addition waits for the one before (no reassociation
// without -ffast-math, which no target here uses).
__attribute__((noinline)) double addChain(double seed) {
    double a = seed;
    const double step = 1e-9;
    for (int64_t i = 0; i < kChainAdds; ++i) a = a + step;
    return a;
}

}  // namespace

int limitLanes() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx")) return 4;
    return 2;
#else
    return 0;
#endif
}

void MulAddLimit(benchmark::State &state) {
    const int lanes = limitLanes();
    double sink = 0.0;
    for (auto _ : state) {
#if defined(__x86_64__) || defined(__i386__)
        if (lanes == 8)
            sink += limit512(sink);
        else if (lanes == 4)
            sink += limit256(sink);
        else
            sink += limit128(sink);
#endif
        benchmark::DoNotOptimize(sink);
    }
    const double pairs = static_cast<double>(kRounds) * kChains * lanes;
    state.counters["taps_per_second"] =
        benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lanes"] = lanes;
}

void AddLatency(benchmark::State &state) {
    double sink = 0.0;
    for (auto _ : state) {
        sink = addChain(sink) - 1e-3;
        benchmark::DoNotOptimize(sink);
    }
    state.counters["adds_per_second"] =
        benchmark::Counter(static_cast<double>(kChainAdds), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace bench
