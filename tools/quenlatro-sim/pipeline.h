// pipeline.h - one simulation of a signal, shared by "run" and "demo":
// parameters, input layout, the frame loop, and the files it writes.
#ifndef QUENLATRO_SIM_PIPELINE_H
#define QUENLATRO_SIM_PIPELINE_H

#include <memory>
#include <string>

#include "block_setup.h"
#include "drive.h"
#include "files.h"
#include "options.h"
#include "signal.h"

namespace qsim {

struct Simulated {
    std::unique_ptr<runner::Plugin> plugin;
    BlockSetup setup;
    InputLayout layout;
    DriveResult result;
};

// Runs the signal through the block. wavOutput refuses, before any sample
// is processed, a configuration whose output is complex.
Simulated simulateSignal(const BlockOptions &options, const Signal &input, double sampleTime,
                         bool wavOutput, const std::string &wavName);

// The output's whole sample rate for a WAV file, from the input's rate.
int outputWavRate(const std::string &name, double inputRate, const BlockSetup &setup);

// Adds the output signal as target to files: WAV when target ends in .wav,
// CSV otherwise.
void addSignalFile(OutputSet &files, const std::string &target, const Signal &signal,
                   int wavRate);

// Adds the plot of a simulation as target.
void addPlotFile(OutputSet &files, const std::string &target, const Simulated &run,
                 const Signal &input, double inputRate);

}  // namespace qsim

#endif  // QUENLATRO_SIM_PIPELINE_H
