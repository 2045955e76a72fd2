// spectrum.h - magnitude spectra through FFTW.
#ifndef QUENLATRO_SIM_SPECTRUM_H
#define QUENLATRO_SIM_SPECTRUM_H

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "signal.h"

namespace qsim {

struct Spectrum {
    std::vector<double> frequency;            // Hz, or cycles per sample without a rate
    std::vector<std::vector<double>> levelDb; // one curve per channel
};

// The power spectrum of each channel (up to maxChannels) of a signal that
// arrives a block at a time, Welch-averaged over Hann-windowed segments
// overlapping by half, in dB. The segment is maxSegment samples, or the
// largest power of two (at least 16) within a quarter of the signal when the
// signal is shorter than 4 * maxSegment samples, so that the average covers
// all of it even under the window's tapered ends. Memory stays within
// 4 * maxSegment samples per channel, whatever the signal's length.
class WelchEstimate {
public:
    WelchEstimate(int channels, bool complex, std::size_t maxSegment = 4096,
                  std::size_t maxChannels = 4);
    ~WelchEstimate();
    WelchEstimate(const WelchEstimate &) = delete;
    WelchEstimate &operator=(const WelchEstimate &) = delete;
    // count samples per channel; channel c's at frame + c*stride (pairs
    // re, im when complex, stride counted in samples).
    void add(const double *frame, int64_t stride, int64_t count);
    // The estimate, once the signal has ended. Real signals give 0 .. rate/2, complex signals
    // -rate/2 .. rate/2.
    Spectrum result(double rate);

private:
    void startSegments(std::size_t n);
    void segment(std::size_t channel, const double *re, const double *im);
    void addChannel(std::size_t channel, const double *samples, int64_t count);
    struct Fft;

    std::size_t channels_;
    bool complex_;
    std::size_t maxSegment_;
    int64_t length_ = 0;
    // Before the segment size is known: the first samples of each channel.
    std::vector<std::vector<double>> prefixRe_, prefixIm_;
    // Once it is: the samples from the next segment's start on.
    std::size_t n_ = 0;
    std::vector<std::vector<double>> pendingRe_, pendingIm_;
    std::vector<std::vector<double>> power_;
    std::vector<double> window_;
    double windowPower_ = 0.0;
    std::size_t segments_ = 0;
    std::unique_ptr<Fft> fft_;  // the plan and buffers for segments of n_ samples
};

// The same for a whole signal in memory.
Spectrum powerSpectrum(const Signal &signal, double rate, std::size_t segment = 4096,
                       std::size_t maxChannels = 4);

// |H(f)| in dB of an FIR prototype, on points frequency bins.
Spectrum firResponse(const std::vector<std::complex<double>> &taps, bool complex, double rate,
                     std::size_t points = 8192);

}  // namespace qsim

#endif  // QUENLATRO_SIM_SPECTRUM_H
