// drive.h - runs a whole signal through the block, frame by frame, on the
// runner's Simulation, and unpacks the emitted frames into a signal.
#ifndef QUENLATRO_SIM_DRIVE_H
#define QUENLATRO_SIM_DRIVE_H

#include <cstdint>
#include <string>

#include "block_setup.h"
#include "runner/simulation.h"
#include "signal.h"

namespace qsim {

struct DriveResult {
    Signal output;
    runner::SimulationSummary summary;
    int64_t inputFrames = 0;      // frames holding input samples
    int64_t paddedSamples = 0;    // zeros added per channel to complete the last frame
    int64_t flushFrames = 0;      // zero frames fed after the input to deliver the last output
    double seconds = 0.0;         // wall time of the stepping
    int64_t inputSamples = 0;     // samples per channel consumed from the signal
};

// Configures the block (a refusal throws a block-refused error with the
// block's message), then feeds the signal. When the block delays its output
// by an output frame, it keeps stepping with zero input until the frame
// that holds the end of the signal has been emitted. A progress bar is drawn
// on stderr when it is a terminal and the run is long.
//
// beforeRun, when set, sees the configured simulation first and may throw
// (to refuse an output the configuration cannot be written as).
DriveResult drive(const runner::Plugin &plugin, const BlockSetup &setup,
                  const InputLayout &layout, const Signal &input, runner::Tasking tasking,
                  void (*beforeRun)(const runner::Simulation &, void *) = nullptr,
                  void *context = nullptr);

}  // namespace qsim

#endif  // QUENLATRO_SIM_DRIVE_H
