// design.h - the prototype lowpass (liquid-dsp), its response measured on
// the taps, and its polyphase matrix.
#ifndef QUENLATRO_SIM_DESIGN_H
#define QUENLATRO_SIM_DESIGN_H

#include <complex>
#include <string>
#include <vector>

namespace qsim {

enum class DesignMethod { Kaiser, Equiripple };

// What a lowpass must meet. Frequencies in cycles per input sample.
struct DesignSpec {
    double passband = 0.0;     // pass band [0, passband]
    double stopband = 0.0;     // stop band [stopband, 0.5]
    double attenuation = 0.0;  // least stop-band attenuation, dB
    DesignMethod method = DesignMethod::Kaiser;
};

// The response of taps (scaled to unit gain at DC) on the bands of a design's targets.
struct MeasuredResponse {
    double rippleDb = 0.0;       // pass band: 20 log10(max |H| / min |H|)
    double attenuationDb = 0.0;  // stop band: -20 log10(max |H|)
};

struct LowpassDesign {
    std::vector<double> taps;   // unit gain at DC
    DesignSpec asked;           // the bands, attenuation and method asked for
    double cutoff = 0.0;        // -6 dB point, cycles per input sample
    double transition = 0.0;    // stopband - passband
    double attenuation = 0.0;   // the attenuation asked for, dB
    bool passThrough = false;   // D = 1 without design options: taps {1, 0}
    MeasuredResponse achieved;  // measured on the taps
};

// The default for decimation by d: pass band to 0.4/d, stop band from 0.5/d
// (the output's Nyquist frequency), 60 dB, Kaiser window.
DesignSpec defaultDesignSpec(int d);

// The pass-band ripple that a design meeting `attenuation` may have: the
// peak-to-peak ripple of an equal-weight design whose pass-band deviation
// equals its stop-band deviation, 20 log10((1 + e) / (1 - e)) with
// e = 10^(-attenuation / 20).
double allowedRippleDb(double attenuation);

// A lowpass meeting the targets asked, its length a whole number of d polyphase rows:
// liquid-dsp's length estimate, grown by rows until the taps measure at
// least the attenuation and at most the allowed ripple. Throws
// std::runtime_error when no length up to the limit meets them.
LowpassDesign designLowpass(const DesignSpec &asked, int d);

// The default design for decimation by d; d = 1 gives the pass-through {1, 0}.
LowpassDesign designDecimationLowpass(int d);

// The response of taps on the bands asked: an FFT of the taps zero-padded to at
// least 32 points per tap (and 65536), and the band edges evaluated exactly.
MeasuredResponse measureLowpass(const std::vector<double> &taps, const DesignSpec &asked);

const char *methodName(DesignMethod method);   // "kaiser", "equiripple"
std::string describeDesign(const LowpassDesign &design);  // the summary's filter line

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
