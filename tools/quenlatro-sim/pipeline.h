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
#include "spectrum.h"

namespace qsim {

struct Simulated {
    std::unique_ptr<runner::Plugin> plugin;
    BlockSetup setup;
    InputLayout layout;
    DriveResult result;
};

// The block's parameters and input layout for a signal of `columns`
// channels, and the plug-in loaded; refuses (exit 2) a frame beyond the
// tool's limits.
Simulated prepareSimulation(const BlockOptions &options, int columns, bool complex,
                            double sampleTime);

// Runs source through the block into sink. wavOutput refuses, before any
// sample is processed, a configuration whose output is complex.
void runSimulation(Simulated &run, const BlockOptions &options, FrameSource &source,
                   FrameSink &sink, bool wavOutput, const std::string &wavName);

// The whole signal in memory (the demo); the output is collected in
// result.output.
Simulated simulateSignal(const BlockOptions &options, const Signal &input, double sampleTime,
                         bool wavOutput, const std::string &wavName);

// The output's whole sample rate for a WAV file, from the input's rate.
int outputWavRate(const std::string &name, double inputRate, const BlockSetup &setup);

// Writes signal to file: WAV when target ends in .wav, CSV otherwise.
void writeSignalFile(OutputFile &file, const Signal &signal, int wavRate);

// Draws the plot of a simulation from the input's and the output's spectra
// and writes the PNG to file.
void writePlotFile(OutputFile &file, const BlockSetup &setup, const Spectrum &input,
                   const Spectrum &output, double inputRate);

}  // namespace qsim

#endif  // QUENLATRO_SIM_PIPELINE_H
