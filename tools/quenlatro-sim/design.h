// design.h - the prototype lowpass and its polyphase matrix.
#ifndef QUENLATRO_SIM_DESIGN_H
#define QUENLATRO_SIM_DESIGN_H

#include <complex>
#include <vector>

namespace qsim {

struct LowpassDesign {
    std::vector<double> taps;
    double cutoff = 0.0;        // -6 dB point, in cycles per input sample
    double transition = 0.0;    // transition width, in cycles per input sample
    double attenuation = 0.0;   // stop-band attenuation, dB
};

// A Kaiser-window lowpass (liquid-dsp) for decimation by d: pass band up to
// 0.4/d, stop band from 0.5/d (the output's Nyquist frequency) with 60 dB of
// attenuation. The length is liquid-dsp's estimate, rounded up to a whole
// number of polyphase rows.
LowpassDesign designDecimationLowpass(int d);

// The polyphase matrix of prototype h for decimation by d, column-major:
// column p, row r holds h[r*d + d-1-p]; h is padded with zeros to a whole
// number of rows. Returns rows (M) through the out parameter.
std::vector<std::complex<double>> polyphaseMatrix(const std::vector<std::complex<double>> &h,
                                                  int d, int &rows);

// The prototype back from a column-major polyphase matrix of d columns.
std::vector<std::complex<double>> prototypeFromMatrix(
    const std::vector<std::complex<double>> &matrix, int rows, int d);

}  // namespace qsim

#endif  // QUENLATRO_SIM_DESIGN_H
