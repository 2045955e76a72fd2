// spectrum.cpp - FFTW transforms for the plot.
#include "spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qsim {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct FftwFree {
    void operator()(void *p) const { fftw_free(p); }
};
struct PlanFree {
    void operator()(fftw_plan_s *p) const { fftw_destroy_plan(p); }
};
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;
using Plan = std::unique_ptr<fftw_plan_s, PlanFree>;

ComplexBuffer complexBuffer(std::size_t n) {
    return ComplexBuffer(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * n)));
}

double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// Frequencies of the bins kept: 0..n/2 for real data, centred for complex.
std::vector<double> binFrequencies(std::size_t n, bool complex, double rate) {
    const double scale = (rate > 0.0 ? rate : 1.0) / static_cast<double>(n);
    std::vector<double> f;
    if (!complex) {
        for (std::size_t k = 0; k <= n / 2; ++k) f.push_back(scale * static_cast<double>(k));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            f.push_back(scale * (static_cast<double>(i) - static_cast<double>(n / 2)));
    }
    return f;
}

// Index of the transform bin shown at position i.
std::size_t binAt(std::size_t i, std::size_t n, bool complex) {
    return complex ? (i + n - n / 2) % n : i;
}

}  // namespace

Spectrum powerSpectrum(const Signal &signal, double rate, std::size_t segment,
                       std::size_t maxChannels) {
    Spectrum result;
    const std::size_t length = signal.length();
    // Segments of at most a quarter of the signal, so that the average
    // covers all of it even under the window's tapered ends.
    std::size_t n = 16;
    while (n * 2 <= std::min(segment, std::max<std::size_t>(length / 4, 16))) n *= 2;
    result.frequency = binFrequencies(n, signal.complex, rate);
    const std::size_t bins = result.frequency.size();

    std::vector<double> window(n);
    double windowPower = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        windowPower += window[i] * window[i];
    }
    ComplexBuffer in = complexBuffer(n), out = complexBuffer(n);
    Plan plan(fftw_plan_dft_1d(static_cast<int>(n), in.get(), out.get(), FFTW_FORWARD,
                               FFTW_ESTIMATE));
    const std::size_t hop = n / 2;
    for (std::size_t c = 0; c < signal.channels() && c < maxChannels; ++c) {
        std::vector<double> power(bins, 0.0);
        std::size_t segments = 0;
        for (std::size_t start = 0; start == 0 || start + n <= length; start += hop) {
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t at = start + i;
                double re = at < length ? signal.re[c][at] : 0.0;
                double im = at < length && signal.complex ? signal.im[c][at] : 0.0;
                in[i][0] = re * window[i];
                in[i][1] = im * window[i];
            }
            fftw_execute(plan.get());
            for (std::size_t i = 0; i < bins; ++i) {
                std::size_t k = binAt(i, n, signal.complex);
                power[i] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
            }
            ++segments;
            if (start + n >= length) break;
        }
        std::vector<double> db(bins);
        for (std::size_t i = 0; i < bins; ++i) {
            // One-sided spectra of real signals double every bin but DC and Nyquist.
            double scale = signal.complex || i == 0 || i == n / 2 ? 1.0 : 2.0;
            db[i] = toDb(scale * power[i] / (static_cast<double>(segments) * windowPower));
        }
        result.levelDb.push_back(std::move(db));
    }
    return result;
}

Spectrum firResponse(const std::vector<std::complex<double>> &taps, bool complex, double rate,
                     std::size_t points) {
    Spectrum result;
    std::size_t n = points;
    while (n < taps.size()) n *= 2;
    result.frequency = binFrequencies(n, complex, rate);
    ComplexBuffer in = complexBuffer(n), out = complexBuffer(n);
    Plan plan(fftw_plan_dft_1d(static_cast<int>(n), in.get(), out.get(), FFTW_FORWARD,
                               FFTW_ESTIMATE));
    for (std::size_t i = 0; i < n; ++i) {
        in[i][0] = i < taps.size() ? taps[i].real() : 0.0;
        in[i][1] = i < taps.size() ? taps[i].imag() : 0.0;
    }
    fftw_execute(plan.get());
    std::vector<double> db;
    for (std::size_t i = 0; i < result.frequency.size(); ++i) {
        std::size_t k = binAt(i, n, complex);
        db.push_back(toDb(out[k][0] * out[k][0] + out[k][1] * out[k][1]));
    }
    result.levelDb.push_back(std::move(db));
    return result;
}

}  // namespace qsim
