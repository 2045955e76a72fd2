// lane_core_bench.cpp - the widest lane core the CPU has, alone on one block
// of real input and real coefficients, its streams in the first-level cache;
// and its two splits of a frame into streams, alone.
// On AVX-512: the core as built (transposed rows where they pay) against the
// same core with consecutive lanes only, where the rule for taking the
// transposed form was read off, and the four-lane core beside them, the
// alternative where 512-bit operations run in halves. On AVX2: the core as
// built (consecutive lanes) against its transposed form, which the plug-in
// does not take. The block through the host is in block_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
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

// The core's two splits of rows stored one after another into streams
// `stride` doubles apart, alone and with the data in the caches: the column
// split (widths 1, 2, 4 and 8) against the square tiles, per sample moved.
// The rows and the streams take 17 KiB at width 4, 34 KiB at width 8 and
// 44 KiB at width 64 (W7's block), so on a core with a 32 KiB first-level
// cache (AMD EPYC, family 25) only widths up to 4 fit it.
void runSplit(benchmark::State &state, const LaneCore *core, int32_t width, bool tiles) {
    const int32_t rows = width <= 8 ? 271 : 40;  // a block's streams: W1's and W7's
    const int32_t stride = rows + 8;  // the driver's streams: rows plus 8 of padding
    std::vector<double> x(static_cast<size_t>(rows) * width + 1), streams(static_cast<size_t>(stride) * width);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    std::vector<double *> columns(static_cast<size_t>(width));
    for (int32_t c = 0; c < width; ++c) columns[static_cast<size_t>(c)] = streams.data() + static_cast<ptrdiff_t>(c) * stride;
    for (auto _ : state) {
        // x + 1: the frame's rows are not aligned to a vector.
        if (tiles) core->splitTiles(x.data() + 1, width, rows, width, 1, stride, streams.data(), nullptr);
        else core->splitColumns(x.data() + 1, width, rows, columns.data());
        benchmark::DoNotOptimize(streams.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples_per_second"] = benchmark::Counter(
        static_cast<double>(rows) * width * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    const Case cases[] = {{4, 4, 256},  {8, 4, 256},   {12, 4, 256}, {16, 4, 64}, {16, 4, 128},
                          {16, 4, 256}, {24, 4, 256},  {64, 4, 64},  {64, 4, 128}, {64, 8, 256},
                          {8, 64, 34},  {32, 8, 256}, {16, 8, 256}, {128, 8, 256}};
    // The forms of the widest core (and, on AVX-512, the four-lane core): (name, core) pairs.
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
                             {"transposed", &quenlatro::kLaneCoreAvx512},
                             {"avx2", &quenlatro::kLaneCoreAvx2}};
    const Form forms2[] = {{"as_built", &quenlatro::kLaneCoreAvx2},
                           {"transposed", &quenlatro::kLaneCoreAvx2Transposed}};
    const Form *forms = avx512 ? forms512 : forms2;
    const size_t formCount = avx512 ? std::size(forms512) : std::size(forms2);
    for (const Case &c : cases) {
        const std::string name = "Core/M:" + std::to_string(c.m) + "/D:" + std::to_string(c.d) +
                                 "/n:" + std::to_string(c.n);
        for (size_t f = 0; f < formCount; ++f)
            benchmark::RegisterBenchmark((name + "/" + forms[f].name).c_str(), runCore, forms[f].core, c);
    }
    const Form splitCores[] = {{"sse2", &quenlatro::kLaneCoreSse2},
                               {"avx2", &quenlatro::kLaneCoreAvx2},
                               {"avx512", avx512 ? &quenlatro::kLaneCoreAvx512 : nullptr}};
    for (const Form &f : splitCores) {
        if (f.core == nullptr) continue;
        for (int32_t width : {2, 4, 8, 64}) {
            const std::string name = std::string("Split/") + f.name + "/width:" + std::to_string(width);
            if (width <= 8)
                benchmark::RegisterBenchmark((name + "/columns").c_str(), runSplit, f.core, width, false);
            if (width >= f.core->lanes)
                benchmark::RegisterBenchmark((name + "/tiles").c_str(), runSplit, f.core, width, true);
        }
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
