// spectrum.h - magnitude spectra through FFTW.
#ifndef QUENLATRO_SIM_SPECTRUM_H
#define QUENLATRO_SIM_SPECTRUM_H

#include <complex>
#include <vector>

#include "signal.h"

namespace qsim {

struct Spectrum {
    std::vector<double> frequency;            // Hz, or cycles per sample without a rate
    std::vector<std::vector<double>> levelDb; // one curve per channel
};

// Power spectrum of each channel (up to maxChannels), Welch-averaged over
// Hann-windowed segments of up to segment samples, in dB. Real signals give
// 0 .. rate/2, complex signals -rate/2 .. rate/2.
Spectrum powerSpectrum(const Signal &signal, double rate, std::size_t segment = 4096,
                       std::size_t maxChannels = 4);

// |H(f)| in dB of an FIR prototype, on points frequency bins.
Spectrum firResponse(const std::vector<std::complex<double>> &taps, bool complex, double rate,
                     std::size_t points = 8192);

}  // namespace qsim

#endif  // QUENLATRO_SIM_SPECTRUM_H
