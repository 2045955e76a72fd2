// muladd_limit.cpp - the core's limit for separate multiplies and adds: the
// rate of (multiply, add) pairs per lane the floating-point units sustain on
// the widest vectors the CPU has. One pair is one filter tap. Also the
// latency of one addition: the rate of a single chain of dependent adds,
// which bounds how fast one output sample's sum can be formed.
//
// The loop must hold every value it uses in registers: a value spilled to
// the stack turns each operation on it into a load and a store, and the
// loop then measures the memory port instead of the arithmetic (16 vector
// registers on x86-64 without AVX-512, 8 on 32-bit x86, 32 with AVX-512).
//
// AVX2 and AVX-512 have three-operand forms, so each multiply and add here
// writes a register that no instruction reads: no operation waits for
// another, and the rate is the units' issue rate whatever their latency.
// The instructions are written out in asm so that the compiler can neither
// drop nor merge them; the compiler only picks the eight registers (two
// sources, six results), which every target has.
//
// SSE2's two-operand forms overwrite a source, so there each operation
// continues a chain of its own kind (m = m * s, a = a + t). A chain issues
// one operation per latency, so it takes latency x units chains of each
// kind to keep the units busy (3 x 2 on the cores of this project's
// machines): 6 of each kind plus the two constants, 14 registers, on x86-64;
// on 32-bit x86 the 8 registers hold 3 of each kind, and the figure there is
// a lower bound set by the latency.
#include "bench/muladd_limit.h"

#include <benchmark/benchmark.h>

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bench {

namespace {

constexpr int64_t kRounds = 1 << 16;

#if defined(__x86_64__) || defined(__i386__)
// Pairs per round of the asm loops: six multiplies and six adds.
constexpr int kAsmPairs = 6;

#if defined(__x86_64__)
constexpr int kSseChains = 6;
#else
constexpr int kSseChains = 3;
#endif

// Six independent multiplies and six independent adds of the two sources.
#define QL_LIMIT_BODY(MUL, ADD)                                             \
    MUL " %[s], %[v], %[o0]\n\t" ADD " %[s], %[v], %[o3]\n\t"               \
    MUL " %[s], %[v], %[o1]\n\t" ADD " %[s], %[v], %[o4]\n\t"               \
    MUL " %[s], %[v], %[o2]\n\t" ADD " %[s], %[v], %[o5]\n\t"               \
    MUL " %[s], %[v], %[o0]\n\t" ADD " %[s], %[v], %[o3]\n\t"               \
    MUL " %[s], %[v], %[o1]\n\t" ADD " %[s], %[v], %[o4]\n\t"               \
    MUL " %[s], %[v], %[o2]\n\t" ADD " %[s], %[v], %[o5]\n\t"

__attribute__((target("avx512f"), noinline)) double limit512(double seed) {
    const __m512d v = _mm512_set1_pd(seed + 1.0), s = _mm512_set1_pd(0.9999999);
    __m512d o0, o1, o2, o3, o4, o5;
    for (int64_t r = 0; r < kRounds; ++r)
        __asm__ volatile(QL_LIMIT_BODY("vmulpd", "vaddpd")
                         : [o0] "=&v"(o0), [o1] "=&v"(o1), [o2] "=&v"(o2), [o3] "=&v"(o3),
                           [o4] "=&v"(o4), [o5] "=&v"(o5)
                         : [v] "v"(v), [s] "v"(s));
    alignas(64) double out[8];
    _mm512_store_pd(out, _mm512_add_pd(o0, o5));
    return out[0];
}

__attribute__((target("avx"), noinline)) double limit256(double seed) {
    const __m256d v = _mm256_set1_pd(seed + 1.0), s = _mm256_set1_pd(0.9999999);
    __m256d o0, o1, o2, o3, o4, o5;
    for (int64_t r = 0; r < kRounds; ++r)
        __asm__ volatile(QL_LIMIT_BODY("vmulpd", "vaddpd")
                         : [o0] "=&x"(o0), [o1] "=&x"(o1), [o2] "=&x"(o2), [o3] "=&x"(o3),
                           [o4] "=&x"(o4), [o5] "=&x"(o5)
                         : [v] "x"(v), [s] "x"(s));
    alignas(32) double out[4];
    _mm256_store_pd(out, _mm256_add_pd(o0, o5));
    return out[0];
}

__attribute__((target("sse2"), noinline)) double limit128(double seed) {
    __m128d m[kSseChains], a[kSseChains];
    const __m128d scale = _mm_set1_pd(0.9999999);
    const __m128d step = _mm_set1_pd(1e-9);
    _Pragma("GCC unroll 8")
    for (int i = 0; i < kSseChains; ++i) m[i] = a[i] = _mm_set1_pd(seed + i);
    for (int64_t r = 0; r < kRounds; ++r) {
        _Pragma("GCC unroll 8")
        for (int i = 0; i < kSseChains; ++i) {
            m[i] = _mm_mul_pd(m[i], scale);
            a[i] = _mm_add_pd(a[i], step);
        }
    }
    __m128d t = m[0];
    for (int i = 1; i < kSseChains; ++i) t = _mm_add_pd(t, m[i]);
    for (int i = 0; i < kSseChains; ++i) t = _mm_add_pd(t, a[i]);
    alignas(16) double out[2];
    _mm_store_pd(out, t);
    return out[0];
}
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

const char *limitPathName() {
    switch (limitLanes()) {
    case 8: return "AVX-512";
    case 4: return "AVX";
    case 2: return "SSE2";
    default: return "none";
    }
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
#if defined(__x86_64__) || defined(__i386__)
    const int pairsPerRound = lanes == 2 ? kSseChains : kAsmPairs;
#else
    const int pairsPerRound = 0;
#endif
    const double pairs = static_cast<double>(kRounds) * pairsPerRound * lanes;
    state.counters["taps_per_second"] =
        benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["lanes"] = lanes;
    state.SetLabel(limitPathName());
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
