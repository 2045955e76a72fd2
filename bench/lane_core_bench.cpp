// lane_core_bench.cpp - the widest lane core the CPU has, alone on one block
// of real input and real coefficients, its streams in the first-level cache.
// On AVX-512: the core as built (transposed rows where they pay) against the
// same core with consecutive lanes only; this is where the rule for taking
// the transposed form was read off. On AVX2: the core as built (consecutive
// lanes) against its transposed form, which the plug-in does not take. The
// block through the host is in block_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/cpu_info.h"
#include "engine/kernel_vector.h"

#if defined(__x86_64__)
namespace {

using quenlatro::LaneBlock;
using quenlatro::LaneCore;

struct Case {
    int32_t m, d, n;
};

void runCore(benchmark::State &state, const LaneCore *core, Case c) {
    // The driver's layout: D streams of M-1 + n + 8 elements, zero padded.
    const int32_t stride = c.m - 1 + c.n + 8;
    std::vector<double> streams(static_cast<size_t>(stride) * c.d + 64, 0.0);
    std::vector<double> coeffs(static_cast<size_t>(c.m) * c.d), results(c.n + 8);
    std::mt19937 rng(7u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t p = 0; p < c.d; ++p)
        for (int32_t t = 0; t < c.m - 1 + c.n; ++t) streams[static_cast<size_t>(p) * stride + t] = u(rng);
    for (double &a : coeffs) a = u(rng);
    double tail = 0.0;
    LaneBlock b{};
    b.decimation = c.d;
    b.rows = c.m;
    b.phaseEnd = c.d;  // the whole block in one pass
    b.rowEnd = c.m;
    b.streamStride = stride;
    b.outputs = c.n;
    b.streamRe = b.streamIm = streams.data();
    b.coeffRe = b.coeffIm = coeffs.data();
    b.resultRe = b.resultIm = results.data();
    b.tailRe = b.tailIm = &tail;
    for (auto _ : state) {
        core->block(quenlatro::LANES_REAL_REAL, b);
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    const double taps = static_cast<double>(c.n) * c.m * c.d;
    state.counters["taps_per_second"] =
        benchmark::Counter(taps * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    const Case cases[] = {{4, 4, 256},  {8, 4, 256},   {12, 4, 256}, {16, 4, 64}, {16, 4, 128},
                          {16, 4, 256}, {24, 4, 256},  {64, 4, 64},  {64, 4, 128}, {64, 8, 256},
                          {8, 64, 34},  {32, 8, 256}, {16, 8, 256}, {128, 8, 256}};
    // The two forms of the widest core: (name, core) pairs.
    struct Form {
        const char *name;
        const LaneCore *core;
    };
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f");
    if (!avx512 && !__builtin_cpu_supports("avx2")) {
        std::fprintf(stderr, "neither AVX-512 nor AVX2 on this CPU\n");
        return 0;
    }
    const Form forms512[] = {{"consecutive", &quenlatro::kLaneCoreAvx512Consecutive},
                             {"as_built", &quenlatro::kLaneCoreAvx512}};
    const Form forms2[] = {{"as_built", &quenlatro::kLaneCoreAvx2},
                           {"transposed", &quenlatro::kLaneCoreAvx2Transposed}};
    const Form *forms = avx512 ? forms512 : forms2;
    for (const Case &c : cases) {
        const std::string name = "Core/M:" + std::to_string(c.m) + "/D:" + std::to_string(c.d) +
                                 "/n:" + std::to_string(c.n);
        for (int f = 0; f < 2; ++f)
            benchmark::RegisterBenchmark((name + "/" + forms[f].name).c_str(), runCore, forms[f].core, c);
    }
    benchmark::AddCustomContext("cpu_model", bench::cpuModel());
    benchmark::AddCustomContext("lane_core", avx512 ? "AVX-512, 8 lanes" : "AVX2, 4 lanes");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#else
int main() { return 0; }
#endif
