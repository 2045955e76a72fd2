// drive.h - runs a signal through the block, frame by frame, on the runner's
// Simulation: each input frame is read when the block's input has a hit and
// each output frame handed on as the output port delivers it, so that no
// more than one frame of the signal is held at a time.
#ifndef QUENLATRO_SIM_DRIVE_H
#define QUENLATRO_SIM_DRIVE_H

#include <cstdint>
#include <string>

#include "block_setup.h"
#include "runner/simulation.h"
#include "signal.h"

namespace qsim {

// Where the input frames come from.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Up to count samples per channel into frame (the input port's layout:
    // channel c at c*frameSize, pairs when complex); returns how many.
    virtual int64_t fill(double *frame, int64_t frameSize, int64_t count) = 0;
    virtual bool atEnd() = 0;
    // The fraction consumed, or negative when unknown (no progress bar).
    virtual double progress() const { return -1.0; }
};

// Where the output frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // One output frame: channels blocks of perChannel samples (pairs when complex).
    virtual void frame(const double *data, int channels, int perChannel, bool complex) = 0;
};

struct DriveResult {
    Signal output;                // filled by the demo's collecting sink only
    runner::SimulationSummary summary;
    int64_t inputFrames = 0;      // frames holding input samples
    int64_t paddedSamples = 0;    // zeros added per channel to complete the last frame
    int64_t flushFrames = 0;      // zero frames fed after the input to deliver the last output
    double seconds = 0.0;         // wall time of the stepping (reading and writing included)
    int64_t inputSamples = 0;     // samples per channel consumed from the signal
    int64_t outputSamples = 0;    // samples per channel emitted
};

// Configures the block (a refusal throws a block-refused error with the
// block's message), then feeds the source. When the block delays its output
// by an output frame, it keeps stepping with zero input until the frame
// that holds the end of the signal has been emitted. A progress bar is drawn
// on stderr when it is a terminal, the length is known and the run is long.
//
// beforeRun, when set, sees the configured simulation first and may throw
// (to refuse an output the configuration cannot be written as).
DriveResult drive(const runner::Plugin &plugin, const BlockSetup &setup,
                  const InputLayout &layout, FrameSource &source, FrameSink &sink,
                  runner::Tasking tasking,
                  void (*beforeRun)(const runner::Simulation &, void *) = nullptr,
                  void *context = nullptr);

// A signal in memory as a source, and a sink that collects into a signal.
class SignalSource : public FrameSource {
public:
    explicit SignalSource(const Signal &signal) : signal_(signal) {}
    int64_t fill(double *frame, int64_t frameSize, int64_t count) override;
    bool atEnd() override { return at_ >= signal_.length(); }

private:
    const Signal &signal_;
    std::size_t at_ = 0;
};

class SignalCollector : public FrameSink {
public:
    explicit SignalCollector(Signal &signal) : signal_(signal) {}
    void frame(const double *data, int channels, int perChannel, bool complex) override;

private:
    Signal &signal_;
};

}  // namespace qsim

#endif  // QUENLATRO_SIM_DRIVE_H
