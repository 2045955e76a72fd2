// plot.h - the filter's magnitude response and the input and output
// spectra as a PNG, drawn by gnuplot run as a separate process.
#ifndef QUENLATRO_SIM_PLOT_H
#define QUENLATRO_SIM_PLOT_H

#include <complex>
#include <string>
#include <vector>

#include "spectrum.h"

namespace qsim {

struct PlotInput {
    std::vector<std::complex<double>> taps;  // the prototype
    bool filterComplex = false;
    Spectrum input, output;   // Welch estimates at the input's and the output's rate
    double inputRate = 0.0;   // Hz; 0 plots in cycles per input sample
    int decimation = 1;
};

// The names of the files renderPlot makes in its scratch directory.
extern const std::vector<std::string> kPlotScratchFiles;

// Writes the data files and the script into scratchDir, runs gnuplot there
// (argument vector, no shell) and returns the path of the PNG it made.
// A missing or failing gnuplot is a CliError with exit code 2.
std::string renderPlot(const PlotInput &plot, const std::string &scratchDir);

}  // namespace qsim

#endif  // QUENLATRO_SIM_PLOT_H
