// plugin_ab.cpp - several builds of the plug-in on one workload, stepped in
// turn pass by pass, for before/after comparisons on a machine whose speed
// drifts: each round runs one whole pass of every build, so the builds see
// the same conditions, and each build's speed is given against the first's
// as the median of the rounds' ratios.
//
//   quenlatro_plugin_ab WORKLOAD FRAME ROUNDS PLUGIN [PLUGIN ...]
//   e.g. quenlatro_plugin_ab W1 4096 20 old/libquenlatro.so build/libquenlatro.so
//
// FRAME "sample" runs the workload sample-based: each step one sample of
// every channel (the input's width is the channels), the output D steps
// apart.
//
// The host steps the block in place, as the benchmark does (the signal is
// made first; the timed pass holds the host's pointer update, the flag-104
// calls and the runner's copy of each output frame).
//
// Where a simulation's memory lies moves its speed: in one process the
// first of several identical simulations ran some workloads up to 15%
// faster than the others, whichever order they were stepped in. So each
// round configures the builds' simulations anew, in an order rotated by
// one from the round before, and over as many rounds as builds every
// build is configured in every place once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/block_setup.h"
#include "bench/cpu_info.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s WORKLOAD FRAME ROUNDS PLUGIN [PLUGIN ...]\n", argv[0]);
        return 2;
    }
    const bench::Workload *w = bench::findWorkload(argv[1]);
    const bool sampleBased = std::string(argv[2]) == "sample";
    const int32_t frame = sampleBased ? 1 : std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    if (w == nullptr || frame < 1 || w->samples % frame != 0 || rounds < 1) {
        std::fprintf(stderr,
                     "%s: unknown workload, or a frame that does not divide its %lld samples, "
                     "or no rounds\n",
                     argv[0], static_cast<long long>(w != nullptr ? w->samples : 0));
        return 2;
    }
    const size_t builds = static_cast<size_t>(argc - 4);
    std::vector<std::unique_ptr<runner::Plugin>> plugins;
    std::vector<runner::BlockParams> params(builds);
    std::vector<std::unique_ptr<runner::Simulation>> sims(builds);
    for (size_t k = 0; k < builds; ++k) {
        plugins.emplace_back(new runner::Plugin(argv[4 + k]));
        params[k] = bench::blockParams(*w);
        if (sampleBased) params[k].numChans = runner::makeScalar(-1);
    }
    runner::InputSpec in;
    in.width = w->channels * frame;
    in.complex = w->complexInput;
    in.sampleTime = 1.0;
    // Every build's simulation configured anew, build `first` first.
    const auto configureAll = [&](size_t first) {
        for (std::unique_ptr<runner::Simulation> &sim : sims) sim.reset();
        for (size_t i = 0; i < builds; ++i) {
            const size_t k = (first + i) % builds;
            sims[k].reset(new runner::Simulation(*plugins[k], params[k], in, runner::Tasking::Single));
            const std::string err = sims[k]->configure();
            if (!err.empty()) {
                std::fprintf(stderr, "%s: configuration failed: %s\n", argv[4 + k], err.c_str());
                return false;
            }
            sims[k]->setCollect(false);
        }
        return true;
    };
    if (!configureAll(0)) return 2;
    const std::unique_ptr<bench::Signal> signal = bench::blockSignal(*w, w->samples, frame);
    const int64_t frames = w->samples / frame;
    std::vector<std::vector<double>> seconds(builds);
    for (int r = 0; r < rounds; ++r) {
        if (r > 0 && !configureAll(static_cast<size_t>(r) % builds)) return 2;
        for (size_t k = 0; k < builds; ++k) {
            const size_t frameDoubles = sims[k]->inputDoubles();
            const auto t0 = std::chrono::steady_clock::now();
            for (int64_t f = 0; f < frames; ++f)
                if (!sims[k]->stepInPlace(signal->data() + f * frameDoubles).ok) {
                    std::fprintf(stderr, "%s: step failed\n", argv[4 + k]);
                    return 3;
                }
            const auto t1 = std::chrono::steady_clock::now();
            seconds[k].push_back(std::chrono::duration<double>(t1 - t0).count());
        }
    }
    std::printf("%s, %s%d, %d rounds (G taps/s; ratio: median over rounds of the first "
                "build's time over this one's)\n",
                w->name, sampleBased ? "sample-based, frame " : "frame ", frame, rounds);
    std::printf("CPU: %s; the path a plug-in that chooses its own takes here: %s\n",
                bench::cpuModel().c_str(), bench::kernelPathName());
    for (size_t k = 0; k < builds; ++k) {
        std::vector<double> ratio(rounds);
        for (int r = 0; r < rounds; ++r) ratio[r] = seconds[0][r] / seconds[k][r];
        const double best = *std::min_element(seconds[k].begin(), seconds[k].end());
        std::printf("  %-40s best %6.2f  median %6.2f  ratio %.3f\n", argv[4 + k],
                    w->tapsPerRun() / best / 1e9, w->tapsPerRun() / median(seconds[k]) / 1e9,
                    median(ratio));
    }
    return 0;
}
