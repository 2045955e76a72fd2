// design.cpp - lowpass design through liquid-dsp (Kaiser window or
// Parks-McClellan), measured on the taps, and the polyphase rearrangement of
// a prototype.
#include "design.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <new>
#include <stdexcept>

// liquid.h picks C++ std::complex for its complex types in C++.
#include <liquid/liquid.h>

namespace qsim {

namespace {

// Longest prototype the tool designs (the default for D = 4096 needs some
// 150 000 taps).
constexpr std::size_t kMaxTaps = 1u << 21;
// liquid-dsp's firdespm (single precision) stops converging to a usable
// filter between some 1100 and 1300 taps for the default bands.
constexpr std::size_t kMaxEquirippleTaps = 1536;

// Designs in float, as liquid-dsp does, then widens to double for scaling and measuring. A refusal
// throws and so ends the length search in designLowpass, whereas equirippleTaps reports failure
// with an empty vector and lets the search go on.
std::vector<double> kaiserTaps(std::size_t length, const DesignSpec &asked, double cutoff) {
    std::vector<float> taps(length);
    // The 0.0f is the fractional sample offset: none, so the taps stay symmetric about their
    // middle.
    if (liquid_firdes_kaiser(static_cast<unsigned>(length), static_cast<float>(cutoff),
                             static_cast<float>(asked.attenuation), 0.0f, taps.data()) != 0)
        throw std::runtime_error("liquid_firdes_kaiser refused the design");
    return std::vector<double>(taps.begin(), taps.end());
}

// Returns an empty vector when firdespm fails at this length; designLowpass then tries the next
// longer one.
std::vector<double> equirippleTaps(std::size_t length, const DesignSpec &asked) {
    std::vector<float> taps(length);
    // Edges come in pairs, one pair per band: pass band first, then stop band. The gap between
    // them is the transition band, which the optimiser leaves unconstrained.
    float bands[4] = {0.0f, static_cast<float>(asked.passband), static_cast<float>(asked.stopband),
                      0.5f};
    float desired[2] = {1.0f, 0.0f};
    // Equal weights give both bands the same peak deviation, which is the assumption behind
    // allowedRippleDb.
    float weights[2] = {1.0f, 1.0f};
    liquid_firdespm_wtype wtype[2] = {LIQUID_FIRDESPM_FLATWEIGHT, LIQUID_FIRDESPM_FLATWEIGHT};
    if (firdespm_run(static_cast<unsigned>(length), 2, bands, desired, weights, wtype,
                     LIQUID_FIRDESPM_BANDPASS, taps.data()) != 0)
        return {};
    return std::vector<double>(taps.begin(), taps.end());
}

// Scales taps to unit gain at DC: a decimator keeps a constant's level.
bool normalise(std::vector<double> &taps) {
    double sum = 0.0;
    for (double t : taps) sum += t;
    // Written as !(x > 0) so that a NaN sum is refused along with a zero one. The taps are left
    // unscaled on failure.
    if (!(std::fabs(sum) > 0.0) || !std::isfinite(sum)) return false;
    for (double &t : taps) t /= sum;
    return true;
}

// Sums the transform directly at one frequency, for points that lie between FFT bins. Cost is one
// complex exponential per tap, so it is kept for the two band edges.
double magnitudeAt(const std::vector<double> &taps, double f) {
    std::complex<double> sum = 0.0;
    const double w = -2.0 * 3.14159265358979323846 * f;
    for (std::size_t n = 0; n < taps.size(); ++n)
        sum += taps[n] * std::polar(1.0, w * static_cast<double>(n));
    return std::abs(sum);
}

bool meets(const MeasuredResponse &response, const DesignSpec &asked) {
    // A NaN in either figure fails its comparison, so a broken design counts as not meeting the
    // targets.
    return response.attenuationDb >= asked.attenuation &&
           response.rippleDb <= allowedRippleDb(asked.attenuation);
}

}  // namespace

DesignSpec defaultDesignSpec(int d) {
    DesignSpec asked;
    asked.passband = 0.4 / d;
    asked.stopband = 0.5 / d;
    asked.attenuation = 60.0;
    return asked;
}

double allowedRippleDb(double attenuation) {
    // e is the stop-band amplitude: 60 dB gives e = 0.001 and a ripple of 20 log10(1.001 / 0.999),
    // about 0.0174 dB. The attenuation must be above 0, or 1 - e is no longer positive.
    const double e = std::pow(10.0, -attenuation / 20.0);
    return 20.0 * std::log10((1.0 + e) / (1.0 - e));
}

MeasuredResponse measureLowpass(const std::vector<double> &taps, const DesignSpec &asked) {
    // The size stays a power of two: 3000 taps need 96000 points and get 131072. At
    // designLowpass's longest length, 2^21 taps, it reaches 2^26, which still fits the int that
    // FFTW takes.
    std::size_t n = 65536;
    while (n < 32 * taps.size()) n *= 2;
    double *in = fftw_alloc_real(n);
    fftw_complex *out = fftw_alloc_complex(n / 2 + 1);
    if (in == nullptr || out == nullptr) throw std::bad_alloc();
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    for (std::size_t i = 0; i < n; ++i) in[i] = i < taps.size() ? taps[i] : 0.0;
    fftw_execute(plan);
    double passMax = 0.0, passMin = HUGE_VAL, stopMax = 0.0;
    // A real input's spectrum is symmetric, so bins 0 to n/2 cover all frequencies up to 0.5. Bins
    // between the two edges count towards neither band.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(n);
        const double m = std::hypot(out[k][0], out[k][1]);
        if (f <= asked.passband) {
            passMax = std::max(passMax, m);
            passMin = std::min(passMin, m);
        }
        if (f >= asked.stopband) stopMax = std::max(stopMax, m);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    // The edges rarely fall on a bin: 0.04 of 65536 points is bin 2621.44. A lowpass is often at
    // its worst right at an edge, so leaving these out could pass a filter that misses its target.
    const double atPass = magnitudeAt(taps, asked.passband), atStop = magnitudeAt(taps, asked.stopband);
    passMax = std::max(passMax, atPass);
    passMin = std::min(passMin, atPass);
    stopMax = std::max(stopMax, atStop);
    MeasuredResponse response;
    response.rippleDb = 20.0 * std::log10(passMax / passMin);
    // Measured against a gain of 1, not against the pass-band peak, so the taps must have gone
    // through normalise first. A peak of 0.001 reads as 60 dB.
    response.attenuationDb = -20.0 * std::log10(stopMax);
    return response;
}

// Tries lengths in rising order and returns the first whose scaled taps measure within the
// targets. As lengths are stepped, that need not be the shortest possible filter.
LowpassDesign designLowpass(const DesignSpec &asked, int d) {
    if (d < 1) throw std::invalid_argument("decimation below 1");
    LowpassDesign design;
    design.asked = asked;
    design.attenuation = asked.attenuation;
    design.transition = asked.stopband - asked.passband;
    // Midway through the transition band, where a windowed design has half its amplitude. For d =
    // 10 by default, the edges 0.04 and 0.05 give 0.045.
    design.cutoff = 0.5 * (asked.passband + asked.stopband);
    const std::size_t dd = static_cast<std::size_t>(d);
    // liquid-dsp's estimate is Kaiser's formula; an equal-weight equiripple
    // design needs some 10-20% fewer taps, so it starts below and grows.
    double estimate = estimate_req_filter_len(static_cast<float>(design.transition),
                                              static_cast<float>(asked.attenuation));
    if (asked.method == DesignMethod::Equiripple) estimate *= 0.8;
    std::size_t length = std::max<std::size_t>(2, static_cast<std::size_t>(estimate));
    // Rounds up to a multiple of d so that each polyphase row is full: 365 taps with d = 10 become
    // 370. The growth step below adds whole rows and keeps this true.
    length = (length + dd - 1) / dd * dd;
    // Where twice the estimate does not do, more taps do not help: the
    // single-precision taps' rounding or the method's own limit stands.
    std::size_t longest = std::min(kMaxTaps, 2 * length + dd);
    // The cap is rounded down to whole rows, 1535 for d = 5, but is never less than one row. A
    // start already above it throws on the first pass without designing anything.
    if (asked.method == DesignMethod::Equiripple)
        longest = std::min(longest, std::max(kMaxEquirippleTaps / dd * dd, dd));
    for (;;) {
        if (length > longest) {
            char text[400];
            std::snprintf(text, sizeof text,
                          "no %s lowpass of up to %zu taps measures %.4g dB of attenuation with "
                          "a ripple of at most %.3g dB; ask for less attenuation or a wider "
                          "transition band%s",
                          methodName(asked.method), longest, asked.attenuation,
                          allowedRippleDb(asked.attenuation),
                          asked.method == DesignMethod::Equiripple
                              ? " (liquid-dsp's firdespm does not converge on longer filters), "
                                "or --method kaiser"
                              : "");
            throw std::runtime_error(text);
        }
        std::vector<double> taps = asked.method == DesignMethod::Kaiser
                                       ? kaiserTaps(length, asked, design.cutoff)
                                       : equirippleTaps(length, asked);
        // A failed design or a sum that cannot be scaled is treated like a missed target: the loop
        // moves on to a longer filter.
        if (!taps.empty() && normalise(taps)) {
            MeasuredResponse response = measureLowpass(taps, asked);
            if (meets(response, asked)) {
                design.taps = std::move(taps);
                design.achieved = response;
                return design;
            }
        }
        // Grow by about 4%, in whole rows.
        length += std::max<std::size_t>(1, length / (25 * dd)) * dd;
    }
}

LowpassDesign designDecimationLowpass(int d) {
    if (d < 1) throw std::invalid_argument("decimation below 1");
    if (d == 1) {
        // No band to protect: a two-tap pass-through keeps the signal as it is.
        LowpassDesign design;
        // Nothing is designed or measured here, so asked and achieved keep their zero defaults.
        // passThrough tells such a result from a measured one.
        design.taps = {1.0, 0.0};
        design.cutoff = 0.5;
        design.attenuation = 60.0;
        design.passThrough = true;
        return design;
    }
    return designLowpass(defaultDesignSpec(d), d);
}

const char *methodName(DesignMethod method) {
    return method == DesignMethod::Kaiser ? "kaiser" : "equiripple";
}

std::string describeDesign(const LowpassDesign &design) {
    char text[200];
    if (design.asked.method == DesignMethod::Kaiser)
        std::snprintf(text, sizeof text,
                      "Kaiser-window lowpass, %zu taps, cutoff %.4g, %.0f dB stop band",
                      design.taps.size(), design.cutoff, design.attenuation);
    else
        std::snprintf(text, sizeof text,
                      "equiripple lowpass (Parks-McClellan), %zu taps, %.4g dB stop band",
                      design.taps.size(), design.attenuation);
    return text;
}

std::vector<std::complex<double>> polyphaseMatrix(const std::vector<std::complex<double>> &h,
                                                  int d, int &rows) {
    const std::size_t dd = static_cast<std::size_t>(d);
    // Rounds up, so a last partial row is kept: 7 taps with d = 3 make 3 rows.
    const std::size_t m = (h.size() + dd - 1) / dd;
    rows = static_cast<int>(m);
    std::vector<std::complex<double>> matrix(m * dd, 0.0);
    for (std::size_t p = 0; p < dd; ++p)
        for (std::size_t r = 0; r < m; ++r) {
            // Columns run backwards through each group of d taps. With 7 taps and d = 3, column 0
            // holds h[2], h[5] and a zero for the missing h[8], while column 2 holds h[0], h[3],
            // h[6].
            std::size_t i = r * dd + dd - 1 - p;
            if (i < h.size()) matrix[p * m + r] = h[i];
        }
    return matrix;
}

std::vector<std::complex<double>> prototypeFromMatrix(
    const std::vector<std::complex<double>> &matrix, int rows, int d) {
    // Uses the same index mapping as polyphaseMatrix, so the two must change together. The matrix
    // must hold rows * d elements. The result has that many taps too, so zeros added as padding
    // come back as trailing taps.
    const std::size_t dd = static_cast<std::size_t>(d), m = static_cast<std::size_t>(rows);
    std::vector<std::complex<double>> h(m * dd, 0.0);
    for (std::size_t p = 0; p < dd; ++p)
        for (std::size_t r = 0; r < m; ++r) h[r * dd + dd - 1 - p] = matrix[p * m + r];
    return h;
}

}  // namespace qsim
