// block_bench.cpp - the block's throughput through the host protocol: a
// runner::Simulation configures the block and steps it frame by frame with
// flag 104, collecting nothing and reading no files.
//
// The signal is made before timing. The host points the block's input
// element pointers at frame k of it for step k (Simulation::stepInPlace), as
// a host points them at the upstream block's output buffer; the timed loop
// holds that pointer update, the flag-104 calls and the runner's copy of
// each output frame, but not the upstream block's own work.
//
// Cases:  <W>/sequential, <W>/vectorized (the path the plug-in selects on
// this CPU), <W>/vectorized_sse2, <W>/vectorized_avx2 (plug-in builds with a
// fixed path), <W>/vectorized_portcopy (the host first copies each frame
// into the port's own storage, Simulation::step), W1/frame:<F>/sequential|
// vectorized (per-call overhead), Taps/N:<N>/vectorized (the taps sweep of
// workloads.h), Call/floor/entry and Call/floor/step (the per-call floor:
// one call that completes one output of a 4-tap filter at D = 4, real input,
// frames of 4 samples; entry calls zorbFunction with flag 104 directly, as
// the host's method call does without its guard, so its time per iteration
// is the block's own floor; step is the same call through
// Simulation::stepInPlace, the runner's side and the output copy
// included), Limit/muladd (the core's separate multiply+add limit) and
// Limit/addlatency (one chain of dependent adds), and Copy/<library|
// copyDoubles>/KiB:<n>/ahead:<b> (n KiB of doubles copied to b bytes past
// the source modulo 4 KiB, by the C library's memcpy or by the copy the
// block and the runner use for frames and outputs, host/copy_doubles.h;
// both arrays in the caches).
// items_per_second counts input samples of all channels; taps_per_second
// counts multiply-adds (input samples x N / D).
//
//   quenlatro_bench --dump W1 4096   prints the block's first output samples
//                                    of W1 (4096 input samples per channel)
//                                    for the peer comparison's check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/block_setup.h"
#include "bench/cpu_info.h"
#include "bench/muladd_limit.h"
#include "bench/workloads.h"
#include "host/copy_doubles.h"
#include "runner/simulation.h"

namespace {

using bench::Signal;
using bench::Workload;
using bench::blockParams;
using bench::blockSignal;

constexpr int32_t kFrame = 4096;

struct Block {
    runner::BlockParams params;
    std::unique_ptr<runner::Simulation> sim;
};

std::unique_ptr<Block> makeBlock(const runner::Plugin &plugin, const Workload &w, int32_t frame) {
    std::unique_ptr<Block> b(new Block);
    b->params = blockParams(w);
    runner::InputSpec in;
    in.width = w.channels * frame;
    in.complex = w.complexInput;
    in.sampleTime = 1.0;
    b->sim.reset(new runner::Simulation(plugin, b->params, in, runner::Tasking::Single));
    const std::string err = b->sim->configure();
    if (!err.empty()) {
        std::fprintf(stderr, "%s: configuration failed: %s\n", w.name, err.c_str());
        std::exit(2);
    }
    return b;
}

// How the host hands a frame to the block.
enum class Feed {
    InPlace,   // element pointers point into the signal (the upstream's buffer)
    PortCopy,  // each frame is first copied into the port's own storage
};

void runBlock(benchmark::State &state, const runner::Plugin *plugin, const Workload *w, int32_t frame,
              Feed feed) {
    std::unique_ptr<Block> b = makeBlock(*plugin, *w, frame);
    b->sim->setCollect(false);
    const std::unique_ptr<Signal> signal = blockSignal(*w, w->samples, frame);
    const Signal &x = *signal;
    const size_t frameDoubles = b->sim->inputDoubles();
    const int64_t frames = w->samples / frame;
    for (auto _ : state) {
        for (int64_t k = 0; k < frames; ++k) {
            const double *at = x.data() + k * frameDoubles;
            const runner::StepResult r =
                feed == Feed::InPlace ? b->sim->stepInPlace(at) : b->sim->step(at);
            if (!r.ok) {
                state.SkipWithError("step failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * w->samples * w->channels);
    state.counters["taps_per_second"] =
        benchmark::Counter(w->tapsPerRun(), benchmark::Counter::kIsIterationInvariantRate);
}

// The per-call floor's block: N = 4, D = 4, one channel of real input in
// frames of D samples, so each flag-104 call completes one output sample.
const Workload kFloor = {"Floor", false, false, 1, 4096, 4, 4};

// Entry: the flag-104 call alone, made as the host makes it (lhs[1] the
// record, rhs[3] the flag), without the runner's guard or bookkeeping; the
// input pointers stay on one frame and the hit flags on the last step's.
void runFloorEntry(benchmark::State &state, const runner::Plugin *plugin) {
    std::unique_ptr<Block> b = makeBlock(*plugin, kFloor, kFloor.decimation);
    b->sim->setCollect(false);
    const std::unique_ptr<Signal> signal = blockSignal(kFloor, kFloor.decimation, kFloor.decimation);
    if (!b->sim->stepInPlace(signal->data()).ok) {
        state.SkipWithError("step failed");
        return;
    }
    BlockRecord &record = b->sim->block().record();
    const runner::ArrayPtr flag = runner::makeScalar(104.0);
    const runner::ArrayPtr unused = runner::makeEmpty();
    void *lhs[2] = {nullptr, &record};
    HostArray *rhs[4] = {unused.get(), unused.get(), unused.get(), flag.get()};
    const ZorbFunctionPointer entry = plugin->entry();
    for (auto _ : state) {
        entry(-1, lhs, 4, rhs);
        benchmark::ClobberMemory();
    }
    if (record.rootRecord->errorMessage != nullptr) state.SkipWithError(record.rootRecord->errorMessage);
    state.SetItemsProcessed(state.iterations());
}

// Step: one clock step of the same block through Simulation::stepInPlace.
void runFloorStep(benchmark::State &state, const runner::Plugin *plugin) {
    std::unique_ptr<Block> b = makeBlock(*plugin, kFloor, kFloor.decimation);
    b->sim->setCollect(false);
    constexpr int64_t kFrames = 1024;
    const std::unique_ptr<Signal> signal =
        blockSignal(kFloor, kFrames * kFloor.decimation, kFloor.decimation);
    int64_t k = 0;
    for (auto _ : state) {
        if (!b->sim->stepInPlace(signal->data() + k * kFloor.decimation).ok) {
            state.SkipWithError("step failed");
            return;
        }
        k = k + 1 == kFrames ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void runCopy(benchmark::State &state, bool library, int32_t kib, int32_t ahead) {
    const size_t doubles = static_cast<size_t>(kib) * 1024 / sizeof(double);
    constexpr uintptr_t kPage = 4096;
    std::vector<double> source(doubles + kPage / sizeof(double));
    std::vector<double> target(doubles + 2 * kPage / sizeof(double));
    const auto pageAligned = [](double *p) {
        return reinterpret_cast<double *>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1));
    };
    double *from = pageAligned(source.data());
    double *to = pageAligned(target.data()) + ahead / static_cast<int32_t>(sizeof(double));
    for (size_t i = 0; i < doubles; ++i) from[i] = static_cast<double>(i);
    for (auto _ : state) {
        if (library) std::memcpy(to, from, doubles * sizeof(double));
        else quenlatro::copyDoubles(to, from, static_cast<ptrdiff_t>(doubles));
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(doubles * sizeof(double)));
}

// The block's first output samples for `samples` input samples per channel:
// one line "c m re im" per output sample.
int dump(const runner::Plugin &plugin, const char *name, int64_t samples) {
    const Workload *found = bench::findWorkload(name);
    if (found == nullptr) {
        std::fprintf(stderr, "unknown workload %s\n", name);
        return 2;
    }
    Workload w = *found;
    const int32_t frame = 256;
    samples = samples / frame * frame;
    w.samples = samples;
    std::unique_ptr<Block> b = makeBlock(plugin, w, frame);
    const std::unique_ptr<Signal> signal = blockSignal(w, samples, frame);
    const Signal &x = *signal;
    const size_t frameDoubles = b->sim->inputDoubles();
    const int32_t p = frame / w.decimation;
    const bool complexOut = w.complexInput || w.complexTaps;
    std::vector<std::vector<double>> perChannel(w.channels);
    for (int64_t k = 0; k < samples / frame; ++k) {
        runner::StepResult r = b->sim->stepInPlace(x.data() + k * frameDoubles);
        if (!r.ok) return 3;
        if (!r.outputHit) continue;
        const std::vector<double> &y = b->sim->output();
        for (int32_t c = 0; c < w.channels; ++c)
            for (int32_t i = 0; i < p * (complexOut ? 2 : 1); ++i)
                perChannel[c].push_back(y[static_cast<size_t>(c) * p * (complexOut ? 2 : 1) + i]);
    }
    for (int32_t c = 0; c < w.channels; ++c) {
        const size_t count = perChannel[c].size() / (complexOut ? 2 : 1);
        for (size_t m = 0; m < count; ++m) {
            const double re = perChannel[c][complexOut ? 2 * m : m];
            const double im = complexOut ? perChannel[c][2 * m + 1] : 0.0;
            std::printf("%d %zu %.17g %.17g\n", c, m, re, im);
        }
    }
    return 0;
}

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char **argv) {
    static runner::Plugin selected;  // the plug-in as built: path chosen at run time
    if (argc >= 3 && std::strcmp(argv[1], "--dump") == 0)
        return dump(selected, argv[2], argc >= 4 ? std::atoll(argv[3]) : 4096);

    static runner::Plugin sequential(QUENLATRO_BENCH_PLUGIN_SEQUENTIAL);
    static runner::Plugin sse2(QUENLATRO_BENCH_PLUGIN_SSE2);
    static runner::Plugin avx2(QUENLATRO_BENCH_PLUGIN_AVX2);

    for (const Workload &w : bench::workloads()) {
        const std::string name = w.name;
        benchmark::RegisterBenchmark((name + "/sequential").c_str(), runBlock, &sequential, &w, kFrame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/vectorized").c_str(), runBlock, &selected, &w, kFrame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/vectorized_sse2").c_str(), runBlock, &sse2, &w, kFrame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/vectorized_portcopy").c_str(), runBlock, &selected, &w,
                                     kFrame, Feed::PortCopy)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        if (cpuHasAvx2())
            benchmark::RegisterBenchmark((name + "/vectorized_avx2").c_str(), runBlock, &avx2, &w, kFrame, Feed::InPlace)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    const Workload *w1 = bench::findWorkload("W1");
    for (int32_t frame = 16; frame <= 65536; frame *= 4) {
        const std::string name = "W1/frame:" + std::to_string(frame);
        benchmark::RegisterBenchmark((name + "/sequential").c_str(), runBlock, &sequential, w1, frame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/vectorized").c_str(), runBlock, &selected, w1, frame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (const Workload &w : bench::sweepWorkloads())
        benchmark::RegisterBenchmark((std::string(w.name) + "/vectorized").c_str(), runBlock, &selected, &w,
                                     kFrame, Feed::InPlace)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Call/floor/entry", runFloorEntry, &selected)->UseRealTime();
    benchmark::RegisterBenchmark("Call/floor/step", runFloorStep, &selected)->UseRealTime();
    benchmark::RegisterBenchmark("Limit/muladd", bench::MulAddLimit)->UseRealTime();
    benchmark::RegisterBenchmark("Limit/addlatency", bench::AddLatency)->UseRealTime();
    for (const bool library : {true, false})
        for (const int32_t kib : {4, 128})
            for (const int32_t ahead : {0, 16, 64}) {
                const std::string name = std::string("Copy/") + (library ? "library" : "copyDoubles") +
                                         "/KiB:" + std::to_string(kib) + "/ahead:" + std::to_string(ahead);
                benchmark::RegisterBenchmark(name.c_str(), runCopy, library, kib, ahead);
            }

    // Which CPU and which of the plug-in's paths ran, in the run's context
    // (printed at the top, and in the JSON output's "context").
    benchmark::AddCustomContext("cpu_model", bench::cpuModel());
    benchmark::AddCustomContext("kernel_path", bench::kernelPathName());
    benchmark::AddCustomContext("limit_path", bench::limitPathName());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
