// block_setup.h - the block's five dialog parameters built from the block
// options, and the input port's layout for a signal.
#ifndef QUENLATRO_SIM_BLOCK_SETUP_H
#define QUENLATRO_SIM_BLOCK_SETUP_H

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "design.h"
#include "options.h"
#include "runner/simulation.h"

namespace qsim {

struct BlockSetup {
    runner::BlockParams params;              // the arrays handed to the block
    std::vector<std::complex<double>> prototype;  // h, the FIR the matrix realises
    bool filterComplex = false;
    int rows = 0, columns = 0;               // of the polyphase matrix
    std::string filterSource;                // where the matrix came from, for the summary
    std::optional<LowpassDesign> design;     // when the tool designed it
    std::complex<double> decimation, channels, framing;  // as handed over
    std::optional<int> d;                    // the decimation as a usable whole number
};

// Builds the parameters. defaultChannels fills in for --channels.
BlockSetup makeBlockSetup(const BlockOptions &options, int defaultChannels);

// The input port for a signal of `columns` channels (samples per channel in
// a frame, and the input port the simulation starts from).
struct InputLayout {
    runner::InputSpec port;
    bool sampleBased = false;
    int channels = 1;        // columns of the signal
    long long frameSize = 1; // samples per channel per input frame
    double sampleTime = 1.0; // seconds between samples
};

InputLayout makeInputLayout(const BlockOptions &options, const BlockSetup &setup, int columns,
                            bool complex, double sampleTime);

// Human-readable value of a number handed to the block.
std::string describe(const std::complex<double> &value);

}  // namespace qsim

#endif  // QUENLATRO_SIM_BLOCK_SETUP_H
