// drive.cpp - the frame loop over runner::Simulation.
#include "drive.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "cli.h"

namespace qsim {

namespace {

// A one-line bar on stderr, drawn only on a terminal and only once a run has
// taken half a second, so short runs print nothing extra.
class Progress {
public:
    explicit Progress(int64_t total)
        : total_(total), started_(std::chrono::steady_clock::now()) {
        enabled_ = ::isatty(STDERR_FILENO) == 1 && total > 0;
    }
    void update(int64_t done) {
        if (!enabled_) return;
        int percent = static_cast<int>(done * 100 / total_);
        if (percent == shown_) return;
        if (shown_ < 0 && std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(500))
            return;
        shown_ = percent;
        char bar[41];
        int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    ~Progress() {
        if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    int64_t total_;
    std::chrono::steady_clock::time_point started_;
    bool enabled_ = false;
    int shown_ = -1;
};

void fillFrame(const Signal &input, const InputLayout &layout, int64_t frame,
               std::vector<double> &data) {
    const std::size_t f = static_cast<std::size_t>(layout.frameSize);
    const std::size_t length = input.length();
    const bool complex = input.complex;
    std::size_t at = 0;
    for (std::size_t c = 0; c < input.channels(); ++c) {
        for (std::size_t s = 0; s < f; ++s) {
            std::size_t n = static_cast<std::size_t>(frame) * f + s;
            bool inside = n < length;
            data[at++] = inside ? input.re[c][n] : 0.0;
            if (complex) data[at++] = inside ? input.im[c][n] : 0.0;
        }
    }
}

// Appends one output frame: K channel blocks of P samples each.
void unpackFrame(const std::vector<double> &frame, const runner::SimulationSummary &summary,
                 bool complex, Signal &output) {
    const std::size_t k = static_cast<std::size_t>(summary.channels);
    const std::size_t p = static_cast<std::size_t>(summary.outputPerChannel);
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t i = 0; i < p; ++i) {
            std::size_t element = c * p + i;
            if (complex) {
                output.re[c].push_back(frame[2 * element]);
                output.im[c].push_back(frame[2 * element + 1]);
            } else {
                output.re[c].push_back(frame[element]);
            }
        }
    }
}

}  // namespace

DriveResult drive(const runner::Plugin &plugin, const BlockSetup &setup,
                  const InputLayout &layout, const Signal &input, runner::Tasking tasking,
                  void (*beforeRun)(const runner::Simulation &, void *), void *context) {
    runner::Simulation sim(plugin, setup.params, layout.port, tasking);
    std::string refusal = sim.configure();
    if (!refusal.empty()) throw blockRefused(refusal);
    if (beforeRun != nullptr) beforeRun(sim, context);
    sim.setCollect(false);

    DriveResult result;
    const runner::SimulationSummary &summary = sim.summary();
    const bool outputComplex = summary.output.complexity == 1;
    result.output.resize(static_cast<std::size_t>(summary.channels), 0, outputComplex);
    result.output.sampleRate =
        input.sampleRate > 0.0 && setup.d ? input.sampleRate / *setup.d : 0.0;

    const int64_t f = layout.frameSize;
    const int64_t length = static_cast<int64_t>(input.length());
    result.inputFrames = (length + f - 1) / f;
    result.paddedSamples = result.inputFrames * f - length;
    result.inputSamples = length;

    std::vector<double> frame(sim.inputDoubles(), 0.0);
    Progress progress(result.inputFrames);
    const auto started = std::chrono::steady_clock::now();
    int64_t fed = 0;
    int64_t owed = 0;  // output hits still to come after the input has ended
    bool ended = result.inputFrames == 0;
    if (ended) owed = summary.latencyOutputFrames;
    while (!ended || owed > 0) {
        const bool inputHit = sim.inputHitNext();
        if (inputHit) {
            if (fed < result.inputFrames) {
                fillFrame(input, layout, fed, frame);
            } else {
                std::fill(frame.begin(), frame.end(), 0.0);
                ++result.flushFrames;
            }
        }
        runner::StepResult step = sim.step(frame.data());
        if (!step.ok) throw blockRefused(sim.error());
        if (step.outputHit) {
            if (ended) --owed;
            unpackFrame(sim.output(), summary, outputComplex, result.output);
        }
        if (inputHit && fed < result.inputFrames) {
            ++fed;
            progress.update(fed);
            if (fed == result.inputFrames) {
                ended = true;
                owed = summary.latencyOutputFrames;
            }
        }
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.summary = sim.summary();
    return result;
}

}  // namespace qsim
