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
        // A total of 0 means the length is unknown; disabling the bar then also keeps update()
        // from dividing by zero.
        enabled_ = ::isatty(STDERR_FILENO) == 1 && total > 0;
    }
    void update(int64_t done) {
        if (!enabled_) return;
        int percent = static_cast<int>(done * 100 / total_);
        // Redraws only when the whole percentage changes, so calling this once per frame writes
        // little.
        if (percent == shown_) return;
        // The delay applies only before the first drawing; after that shown_ is no longer negative
        // and the clock is not read.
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
        // Blanks the line and returns the cursor to its start. The 60 spaces cover the bar's 47
        // characters, so widening the bar beyond 60 needs a wider blank.
        if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    int64_t total_;
    std::chrono::steady_clock::time_point started_;
    bool enabled_ = false;
    // Last percentage drawn; -1 until the first drawing, which also tells the destructor there is
    // nothing to erase.
    int shown_ = -1;
};

}  // namespace

DriveResult drive(const runner::Plugin &plugin, const BlockSetup &setup,
                  const InputLayout &layout, FrameSource &source, FrameSink &sink,
                  runner::Tasking tasking,
                  void (*beforeRun)(const runner::Simulation &, void *), void *context) {
    runner::Simulation sim(plugin, setup.params, layout.port, tasking);
    std::string refusal = sim.configure();
    if (!refusal.empty()) throw blockRefused(refusal);
    // Runs after a successful configure() and before any input is read, so a throw from here
    // leaves the source untouched by the loop.
    if (beforeRun != nullptr) beforeRun(sim, context);
    sim.setCollect(false);

    DriveResult result;
    const runner::SimulationSummary &summary = sim.summary();
    const bool inputComplex = layout.port.complex;
    const bool outputComplex = summary.output.complexity == 1;
    const int channels = summary.channels;
    const int perChannel = summary.outputPerChannel;
    const int64_t f = layout.frameSize;
    // Doubles per sample: complex samples are stored as real and imaginary pairs.
    const std::size_t width = inputComplex ? 2 : 1;

    std::vector<double> frame(sim.inputDoubles(), 0.0);
    // Progress counts in thousandths, matching the scaling of source.progress() in the loop; a
    // negative fraction turns the bar off.
    Progress progress(source.progress() >= 0.0 ? 1000 : 0);
    const auto started = std::chrono::steady_clock::now();
    bool ended = source.atEnd();   // the last input frame has been fed
    // An empty source skips straight to flushing. If the block also has no latency, the loop does
    // not run at all.
    int64_t owed = ended ? summary.latencyOutputFrames : 0;  // output hits still to come
    while (!ended || owed > 0) {
        const bool inputHit = sim.inputHitNext();
        bool last = false;
        if (inputHit) {
            if (!ended) {
                const int64_t got = source.fill(frame.data(), f, f);
                // fill() wrote only the first samples of each channel, so the rest still holds the
                // previous frame. For complex input with f = 4 and got = 3, channel 1 clears
                // doubles 14 and 15.
                if (got < f) {
                    // The end of the signal: the rest of the frame is zeros.
                    for (int c = 0; c < layout.channels; ++c)
                        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(width * (c * f + got)),
                                  frame.begin() + static_cast<std::ptrdiff_t>(width * (c * f + f)), 0.0);
                    result.paddedSamples = f - got;
                }
                result.inputSamples += got;
                ++result.inputFrames;
                // The atEnd() test catches a signal that ends exactly on a frame boundary; without
                // it, an extra frame of pure padding would be fed as input.
                last = got < f || source.atEnd();
            } else {
                // The buffer still holds the last input frame, which would otherwise be fed again.
                std::fill(frame.begin(), frame.end(), 0.0);
                ++result.flushFrames;
            }
        }
        runner::StepResult step = sim.step(frame.data());
        if (!step.ok) throw blockRefused(sim.error());
        if (step.outputHit) {
            // Only hits in steps after the one that took the last input count. That step's own
            // output does not, because ended is set further down, after this test.
            if (ended) --owed;
            sink.frame(sim.output().data(), channels, perChannel, outputComplex);
            result.outputSamples += perChannel;
        }
        if (last) {
            ended = true;
            owed = summary.latencyOutputFrames;
        }
        if (inputHit && !ended) {
            const double done = source.progress();
            if (done >= 0.0) progress.update(static_cast<int64_t>(done * 1000.0));
        }
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.summary = sim.summary();
    return result;
}

int64_t SignalSource::fill(double *frame, int64_t frameSize, int64_t count) {
    const std::size_t f = static_cast<std::size_t>(frameSize);
    // at_ advances by no more than the samples left, so it never passes the length and the
    // unsigned subtraction cannot wrap.
    const std::size_t n = std::min(static_cast<std::size_t>(count), signal_.length() - at_);
    for (std::size_t c = 0; c < signal_.channels(); ++c)
        for (std::size_t s = 0; s < n; ++s) {
            if (signal_.complex) {
                // Channels are spaced by frameSize, not by the count copied, so a short last frame
                // still puts each channel at its proper offset.
                frame[2 * (c * f + s)] = signal_.re[c][at_ + s];
                frame[2 * (c * f + s) + 1] = signal_.im[c][at_ + s];
            } else {
                frame[c * f + s] = signal_.re[c][at_ + s];
            }
        }
    at_ += n;
    return static_cast<int64_t>(n);
}

void SignalCollector::frame(const double *data, int channels, int perChannel, bool complex) {
    // The first frame sets the channel count and complexity; if no frame arrives, the signal stays
    // as the caller passed it.
    if (signal_.channels() == 0) signal_.resize(static_cast<std::size_t>(channels), 0, complex);
    const std::size_t p = static_cast<std::size_t>(perChannel);
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
        for (std::size_t i = 0; i < p; ++i) {
            // Channels lie one after another: with 4 samples per channel, sample 2 of channel 1 is
            // element 6, found at data[6] when real and at data[12] and data[13] when complex.
            const std::size_t element = c * p + i;
            if (complex) {
                signal_.re[c].push_back(data[2 * element]);
                signal_.im[c].push_back(data[2 * element + 1]);
            } else {
                signal_.re[c].push_back(data[element]);
            }
        }
}

}  // namespace qsim
