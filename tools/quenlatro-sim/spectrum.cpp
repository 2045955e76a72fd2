// spectrum.cpp - FFTW transforms for the plot.
#include "spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qsim {

namespace {

// Estimates power spectra and filter responses in dB with FFTW. WelchEstimate::add first holds
// samples in a prefix; once 4 * maxSegment_ have come, startSegments fixes the segment size and
// addChannel cuts overlapping segments, whose power segment() sums per channel. result() does the
// segmenting itself when the signal ended before that, then scales the sums to dB. powerSpectrum
// feeds a signal in memory through the same class, while firResponse makes a single transform
// without a window or averaging.
constexpr double kPi = 3.14159265358979323846;

// Memory from fftw_malloc has to go back through fftw_free, so the default delete[] of unique_ptr
// would be wrong here.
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

// The floor of 1e-30 keeps log10 away from zero: an empty bin reads -300 dB instead of minus
// infinity.
double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// Frequencies of the bins kept: 0..n/2 for real data, centred for complex.
std::vector<double> binFrequencies(std::size_t n, bool complex, double rate) {
    // Without a rate the scale is 1/n, which gives cycles per sample.
    const double scale = (rate > 0.0 ? rate : 1.0) / static_cast<double>(n);
    std::vector<double> f;
    if (!complex) {
        for (std::size_t k = 0; k <= n / 2; ++k) f.push_back(scale * static_cast<double>(k));
    } else {
        // With n = 8 and a rate of 8000 this runs from -4000 to 3000 in steps of 1000; the real
        // case above runs from 0 to 4000.
        for (std::size_t i = 0; i < n; ++i)
            f.push_back(scale * (static_cast<double>(i) - static_cast<double>(n / 2)));
    }
    return f;
}

// Index of the transform bin shown at position i.
std::size_t binAt(std::size_t i, std::size_t n, bool complex) {
    // FFTW puts the negative frequencies in the upper half. For n = 8, position 0 takes bin 4 (the
    // lowest frequency) and position 4 takes bin 0 (DC). Adding n before subtracting n / 2 keeps
    // the unsigned sum from wrapping.
    return complex ? (i + n - n / 2) % n : i;
}

}  // namespace

struct WelchEstimate::Fft {
    explicit Fft(std::size_t n)
        : in(complexBuffer(n)),
          out(complexBuffer(n)),
          plan(fftw_plan_dft_1d(static_cast<int>(n), in.get(), out.get(), FFTW_FORWARD,
                                FFTW_ESTIMATE)) {}
    // The buffers must be declared before the plan: members are built in this order, and the plan
    // is made for these two addresses. It is also destroyed first.
    ComplexBuffer in, out;
    Plan plan;
};

// Defined here because unique_ptr needs the complete Fft to delete it, and the header only
// declares that type.
WelchEstimate::~WelchEstimate() = default;

// A negative channel count is taken as 0, and channels past maxChannels are ignored by all later
// steps.
WelchEstimate::WelchEstimate(int channels, bool complex, std::size_t maxSegment,
                             std::size_t maxChannels)
    : channels_(std::min<std::size_t>(static_cast<std::size_t>(std::max(channels, 0)), maxChannels)),
      complex_(complex),
      maxSegment_(maxSegment),
      prefixRe_(channels_),
      prefixIm_(complex ? channels_ : 0) {}

// Setting n_ also ends the prefix phase, since add() and result() both test it for 0. The sums and
// the segment count start from zero here.
void WelchEstimate::startSegments(std::size_t n) {
    n_ = n;
    window_.assign(n, 0.0);
    windowPower_ = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, gives the periodic Hann window. For n = 4 it is 0, 0.5, 1,
        // 0.5, and windowPower_ becomes 1.5.
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        windowPower_ += window_[i] * window_[i];
    }
    const std::size_t bins = complex_ ? n : n / 2 + 1;
    power_.assign(channels_, std::vector<double>(bins, 0.0));
    segments_ = 0;
    fft_ = std::make_unique<Fft>(n);
}

namespace {

// The largest power of two, at least 16, within min(maxSegment, length / 4).
std::size_t segmentFor(std::size_t maxSegment, int64_t length) {
    std::size_t n = 16;
    // A length of 1000 gives a quarter of 250 and so a segment of 128. A length of 40 has its
    // quarter raised from 10 to 16, the smallest segment.
    const std::size_t quarter = static_cast<std::size_t>(std::max<int64_t>(length / 4, 16));
    while (n * 2 <= std::min(maxSegment, quarter)) n *= 2;
    return n;
}

}  // namespace

// Adds the power of one windowed segment to the channel's sums; re and im must each hold n_
// samples, and a null im means a real signal.
void WelchEstimate::segment(std::size_t channel, const double *re, const double *im) {
    const std::size_t n = n_;
    fftw_complex *in = fft_->in.get();
    const fftw_complex *out = fft_->out.get();
    for (std::size_t i = 0; i < n; ++i) {
        in[i][0] = re[i] * window_[i];
        in[i][1] = im != nullptr ? im[i] * window_[i] : 0.0;
    }
    fftw_execute(fft_->plan.get());
    std::vector<double> &power = power_[channel];
    // For real input power holds n / 2 + 1 bins, so the mirrored upper half of the transform is
    // left out.
    for (std::size_t i = 0; i < power.size(); ++i) {
        std::size_t k = binAt(i, n, complex_);
        power[i] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    // Counted on channel 0 alone, because the channels receive equal numbers of samples and
    // therefore equal numbers of segments.
    if (channel == 0) ++segments_;
}

void WelchEstimate::add(const double *frame, int64_t stride, int64_t count) {
    const std::size_t width = complex_ ? 2 : 1;
    for (int64_t s = 0; s < count; ++s) {
        // While n_ is 0 the signal may still turn out short, and the segment size depends on its
        // final length, so samples are only collected.
        if (n_ == 0) {
            for (std::size_t c = 0; c < channels_; ++c) {
                const double *x = frame + width * (c * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s));
                prefixRe_[c].push_back(x[0]);
                if (complex_) prefixIm_[c].push_back(x[1]);
            }
            ++length_;
            if (length_ < static_cast<int64_t>(4 * maxSegment_)) continue;
            // Long enough for the full segment: stream the prefix through it.
            startSegments(segmentFor(maxSegment_, length_));
            pendingRe_.assign(channels_, {});
            pendingIm_.assign(complex_ ? channels_ : 0, {});
            for (std::size_t c = 0; c < channels_; ++c) {
                std::vector<double> samples;
                // The prefix is interleaved again because addChannel expects the layout of a
                // frame. With the default segment of 4096 it holds 16384 samples, which make 7
                // segments at a hop of 2048.
                samples.reserve(width * prefixRe_[c].size());
                for (std::size_t i = 0; i < prefixRe_[c].size(); ++i) {
                    samples.push_back(prefixRe_[c][i]);
                    if (complex_) samples.push_back(prefixIm_[c][i]);
                }
                addChannel(c, samples.data(), static_cast<int64_t>(prefixRe_[c].size()));
            }
            prefixRe_.assign(channels_, {});
            prefixIm_.assign(complex_ ? channels_ : 0, {});
            continue;
        }
        for (std::size_t c = 0; c < channels_; ++c) {
            const double *x = frame + width * (c * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s));
            addChannel(c, x, 1);
        }
        ++length_;
    }
}

void WelchEstimate::addChannel(std::size_t c, const double *x, int64_t count) {
    const std::size_t width = complex_ ? 2 : 1;
    const std::size_t hop = n_ / 2;
    std::vector<double> &re = pendingRe_[c];
    for (int64_t s = 0; s < count; ++s) {
        re.push_back(x[width * static_cast<std::size_t>(s)]);
        if (complex_) pendingIm_[c].push_back(x[width * static_cast<std::size_t>(s) + 1]);
        if (re.size() < n_) continue;
        segment(c, re.data(), complex_ ? pendingIm_[c].data() : nullptr);
        // Dropping only the first half leaves the overlap for the next segment: with n_ = 4,
        // samples 0..3 are followed by 2..5. Both parts must be cut alike to stay aligned.
        re.erase(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(hop));
        if (complex_)
            pendingIm_[c].erase(pendingIm_[c].begin(),
                                pendingIm_[c].begin() + static_cast<std::ptrdiff_t>(hop));
    }
}

Spectrum WelchEstimate::result(double rate) {
    Spectrum result;
    // This path moves the prefix out and leaves the pending buffers unsized, so add() must not be
    // called afterwards.
    if (n_ == 0) {
        // A short signal: every segment from the samples held, the first one
        // zero padded when the signal is shorter than a segment.
        const int64_t length = length_;
        const std::size_t n = segmentFor(maxSegment_, length);
        std::vector<std::vector<double>> re, im;
        re.swap(prefixRe_);
        im.swap(prefixIm_);
        startSegments(n);
        const std::size_t hop = n / 2;
        std::vector<double> segRe(n), segIm(n);
        const std::size_t total = static_cast<std::size_t>(length);
        for (std::size_t c = 0; c < channels_; ++c) {
            // The first segment is taken whatever the length, later ones only when they fit whole.
            // With 45 samples and n = 16 the starts are 0, 8, 16 and 24; the last 5 samples enter
            // no segment.
            for (std::size_t start = 0; start == 0 || start + n <= total; start += hop) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t at = start + i;
                    segRe[i] = at < total ? re[c][at] : 0.0;
                    segIm[i] = at < total && complex_ ? im[c][at] : 0.0;
                }
                segment(c, segRe.data(), complex_ ? segIm.data() : nullptr);
                if (start + n >= total) break;
            }
        }
    }
    const std::size_t n = window_.size();
    result.frequency = binFrequencies(n, complex_, rate);
    for (std::size_t c = 0; c < channels_; ++c) {
        std::vector<double> db(power_[c].size());
        for (std::size_t i = 0; i < db.size(); ++i) {
            // One-sided spectra of real signals double every bin but DC and Nyquist.
            double scale = complex_ || i == 0 || i == n / 2 ? 1.0 : 2.0;
            // Dividing by the segment count and the window's power keeps the level of white noise
            // independent of both the segment size and the signal's length.
            db[i] = toDb(scale * power_[c][i] / (static_cast<double>(segments_) * windowPower_));
        }
        result.levelDb.push_back(std::move(db));
    }
    return result;
}

// Repacks the signal into blocks of at most 1024 samples per channel. The stride passed to add()
// is the block's own length, so a shorter last block is packed more tightly: 2500 samples go as
// 1024, 1024 and 452.
Spectrum powerSpectrum(const Signal &signal, double rate, std::size_t segment,
                       std::size_t maxChannels) {
    WelchEstimate estimate(static_cast<int>(signal.channels()), signal.complex, segment,
                           maxChannels);
    const std::size_t channels = std::min(signal.channels(), maxChannels);
    const std::size_t width = signal.complex ? 2 : 1;
    constexpr std::size_t kBlock = 1024;
    std::vector<double> block(channels * kBlock * width);
    for (std::size_t start = 0; start < signal.length(); start += kBlock) {
        const std::size_t n = std::min(kBlock, signal.length() - start);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i) {
                block[width * (c * n + i)] = signal.re[c][start + i];
                if (signal.complex) block[width * (c * n + i) + 1] = signal.im[c][start + i];
            }
        estimate.add(block.data(), static_cast<int64_t>(n), static_cast<int64_t>(n));
    }
    return estimate.result(rate);
}

// Doubles the transform until the taps fit, so 10000 taps with 8192 points use 16384. The zeros
// after the taps only sample the response more finely. points must be at least 1, as doubling 0
// gets nowhere.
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
