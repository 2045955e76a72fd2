// engine_support.h - what the engine tests share: block set-ups, signals,
// the direct-convolution reference, a plain per-sample model of the kernel,
// and the frames a host should see at the output port.
#ifndef QUENLATRO_TESTS_ENGINE_SUPPORT_H
#define QUENLATRO_TESTS_ENGINE_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runner/direct_convolution.h"
#include "runner/simulation.h"
#include "tests/plugin_fixture.h"

namespace engine_test {

using fixture::plugin;

// A value with both parts; the imaginary part is 0 for real data.
struct Value {
    double re = 0.0;
    double im = 0.0;
};

// One block set-up and the signal it is driven with.
struct Case {
    int32_t d = 2;              // DFACTOR, columns of FILTER
    int32_t m = 2;              // rows of FILTER
    int32_t nch = 1;            // NUM_CHANS; -1 sample-based
    int32_t frameSize = 2;      // samples per channel in one frame (1 when sample-based)
    int32_t channels = 1;       // K (the input width when sample-based)
    int32_t framing = 1;
    bool complexInput = false;
    bool complexCoeffs = false;
    runner::Tasking tasking = runner::Tasking::Single;

    int32_t inputWidth() const { return nch == -1 ? channels : nch * frameSize; }
    bool complexOutput() const { return complexInput || complexCoeffs; }
    int32_t effectiveFraming() const { return nch == -1 ? 1 : framing; }
    int32_t outputWidth() const {
        return effectiveFraming() == 2 ? inputWidth() / d : inputWidth();
    }
    int32_t perChannel() const { return outputWidth() / channels; }
    bool multiRate() const { return effectiveFraming() == 1 && d > 1; }
    // The output lags by one output period, the initial conditions first.
    bool delayed() const {
        return multiRate() &&
               (tasking == runner::Tasking::Multi || (nch != -1 && framing == 1));
    }
    std::string describe() const {
        std::ostringstream s;
        s << "D=" << d << " M=" << m << " nch=" << nch << " K=" << channels
          << " F=" << frameSize << " framing=" << framing << " cin=" << complexInput
          << " ccoef=" << complexCoeffs
          << (tasking == runner::Tasking::Multi ? " multi" : " single");
        return s.str();
    }
};

inline void PrintTo(const Case &cs, std::ostream *os) { *os << cs.describe(); }

// How large a random set-up may be.
struct CaseLimits {
    int maxD;             // decimation factor from 1
    int maxM;             // rows from 1 (2 when D is 1)
    int sampleBasedOdds;  // one set-up in sampleBasedOdds + 1 is sample-based
    int maxWholeFrames;   // framing 2: frame size D times 1..maxWholeFrames
    int maxFrame;         // framing 1: frame size 1..maxFrame
};

inline Case randomCase(std::mt19937 &rng, const CaseLimits &limits) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Case cs;
    cs.d = pick(1, limits.maxD);
    cs.m = pick(cs.d == 1 ? 2 : 1, limits.maxM);
    cs.nch = pick(0, limits.sampleBasedOdds) == 0 ? -1 : pick(1, 3);
    cs.channels = cs.nch == -1 ? pick(1, 4) : cs.nch;
    cs.framing = pick(1, 2);
    if (cs.nch == -1)
        cs.frameSize = 1;
    else if (cs.framing == 2)
        cs.frameSize = cs.d * pick(1, limits.maxWholeFrames);
    else
        cs.frameSize = pick(1, limits.maxFrame);
    cs.complexInput = pick(0, 1) == 1;
    cs.complexCoeffs = pick(0, 1) == 1;
    cs.tasking = pick(0, 1) == 1 ? runner::Tasking::Multi : runner::Tasking::Single;
    return cs;
}

// FILTER values, column-major: column p row r at p*M + r.
struct Coefficients {
    std::vector<double> re, im;  // im empty for a real filter
};

inline Coefficients randomCoefficients(std::mt19937 &rng, const Case &cs) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Coefficients c;
    const size_t n = static_cast<size_t>(cs.d) * cs.m;
    for (size_t i = 0; i < n; ++i) c.re.push_back(dist(rng));
    if (cs.complexCoeffs)
        for (size_t i = 0; i < n; ++i) c.im.push_back(dist(rng));
    return c;
}

// Small whole numbers: every product and sum is exact in double.
inline Coefficients integerCoefficients(const Case &cs) {
    Coefficients c;
    const int32_t n = cs.d * cs.m;
    for (int32_t i = 0; i < n; ++i) c.re.push_back(static_cast<double>((i * 7) % 11 - 5));
    if (cs.complexCoeffs)
        for (int32_t i = 0; i < n; ++i) c.im.push_back(static_cast<double>((i * 5) % 9 - 4));
    return c;
}

inline runner::BlockParams blockParams(const Case &cs, const Coefficients &c,
                                       const std::vector<double> &icRe = {},
                                       const std::vector<double> &icIm = {}) {
    runner::BlockParams p;
    p.filter = c.im.empty() ? runner::makeMatrix(cs.m, cs.d, c.re)
                            : runner::makeComplexMatrix(cs.m, cs.d, c.re, c.im);
    p.dfactor = runner::makeScalar(cs.d);
    p.numChans = runner::makeScalar(cs.nch);
    p.framing = runner::makeScalar(cs.framing);
    const int32_t nic = static_cast<int32_t>(icRe.size());
    if (nic == 0)
        p.ic = runner::makeEmpty();
    else if (icIm.empty())
        p.ic = runner::makeMatrix(nic, 1, icRe);
    else
        p.ic = runner::makeComplexMatrix(nic, 1, icRe, icIm);
    return p;
}

// signal[c][n]: sample n of channel c.
using Signal = std::vector<std::vector<Value>>;

inline Signal randomSignal(std::mt19937 &rng, const Case &cs, int32_t samples) {
    std::uniform_real_distribution<double> dist(-4.0, 4.0);
    Signal x(static_cast<size_t>(cs.channels));
    for (auto &channel : x)
        for (int32_t n = 0; n < samples; ++n)
            channel.push_back(Value{dist(rng), cs.complexInput ? dist(rng) : 0.0});
    return x;
}

inline Signal integerSignal(const Case &cs, int32_t samples) {
    Signal x(static_cast<size_t>(cs.channels));
    for (size_t c = 0; c < x.size(); ++c)
        for (int32_t n = 0; n < samples; ++n)
            x[c].push_back(Value{static_cast<double>((n * 3 + static_cast<int32_t>(c) * 5) % 13 - 6),
                                 cs.complexInput ? static_cast<double>((n + 2 * static_cast<int32_t>(c)) % 7 - 3)
                                                    : 0.0});
    return x;
}

// Input frames in port order: element c*F + s is sample s of channel c.
inline std::vector<std::vector<double>> inputFrames(const Case &cs, const Signal &x) {
    const int32_t f = cs.nch == -1 ? 1 : cs.frameSize;
    const size_t samples = x[0].size();
    std::vector<std::vector<double>> frames;
    for (size_t start = 0; start + f <= samples; start += f) {
        std::vector<double> frame;
        for (int32_t c = 0; c < cs.channels; ++c)
            for (int32_t s = 0; s < f; ++s) {
                const Value &v = x[c][start + s];
                frame.push_back(v.re);
                if (cs.complexInput) frame.push_back(v.im);
            }
        frames.push_back(frame);
    }
    return frames;
}

// The direct convolution y[m] = sum_i h[i] x[mD - i], where column p row r of
// FILTER holds h[r*D + D-1-p]. Each y is returned with the sum of the terms'
// magnitudes, which bounds the rounding error of any summation order.
struct Reference {
    std::vector<std::vector<Value>> y;      // [channel][m]
    std::vector<std::vector<double>> scale; // [channel][m]
};

inline Reference convolve(const Case &cs, const Coefficients &c, const Signal &x) {
    const std::vector<runner::Tap> h =
        runner::prototypeTaps(c.re.data(), c.im.empty() ? nullptr : c.im.data(), cs.m, cs.d);
    Reference ref;
    for (const auto &xc : x) {
        const int64_t samples = static_cast<int64_t>(xc.size());
        auto sample = [&xc](int64_t n) {
            const Value &v = xc[static_cast<size_t>(n)];
            return std::complex<double>(v.re, v.im);
        };
        std::vector<Value> yc;
        std::vector<double> sc;
        for (int64_t k = 0; k * cs.d < samples; ++k) {
            const runner::DirectSample s = runner::directSample(h, cs.d, k, samples, sample);
            yc.push_back(Value{s.y.real(), s.y.imag()});
            sc.push_back(s.magnitudes);
        }
        ref.y.push_back(yc);
        ref.scale.push_back(sc);
    }
    return ref;
}

// A deliberately plain model of the kernel's arithmetic: one sample at a
// time, the delay line indexed with modulo, taps 0..M-1 in order, each term
// formed the way its variant forms it and then added.
class PlainModel {
public:
    PlainModel(const Case &cs, const Coefficients &c)
        : setup_(cs), c_(c), l_(cs.d * cs.m - 1),
          lines_(static_cast<size_t>(cs.channels), std::vector<Value>(static_cast<size_t>(l_))),
          sums_(static_cast<size_t>(cs.channels)), y_(static_cast<size_t>(cs.channels)) {
        reinitialize();
    }

    // The starting state: the phase that completes an output sample with the
    // first input sample, empty delay lines and sums.
    void reinitialize() {
        phase_ = setup_.d - 1;
        tap_ = 0;
        for (auto &line : lines_) std::fill(line.begin(), line.end(), Value{});
        std::fill(sums_.begin(), sums_.end(), Value{});
    }

    void push(const std::vector<Value> &samplePerChannel) {
        for (size_t ch = 0; ch < lines_.size(); ++ch) accumulate(ch, samplePerChannel[ch]);
        if (++phase_ >= setup_.d) {
            for (size_t ch = 0; ch < lines_.size(); ++ch) {
                y_[ch].push_back(sums_[ch]);
                sums_[ch] = Value{};
            }
            phase_ = 0;
        }
        tap_ = (tap_ + 1) % l_;
        for (size_t ch = 0; ch < lines_.size(); ++ch) lines_[ch][static_cast<size_t>(tap_)] = samplePerChannel[ch];
    }

    void pushSignal(const Signal &x, size_t from, size_t to) {
        for (size_t n = from; n < to; ++n) {
            std::vector<Value> sample;
            for (const auto &xc : x) sample.push_back(xc[n]);
            push(sample);
        }
    }

    const std::vector<std::vector<Value>> &outputs() const { return y_; }
    void clearOutputs() {
        for (auto &yc : y_) yc.clear();
    }

private:
    void accumulate(size_t ch, const Value &u) {
        Value v = sums_[ch];
        for (int32_t j = 0; j < setup_.m; ++j) {
            Value x = u;
            if (j > 0) {
                int32_t at = ((tap_ + 1 - j * setup_.d) % l_ + l_) % l_;
                x = lines_[ch][static_cast<size_t>(at)];
            }
            const double a = c_.re[static_cast<size_t>(phase_ * setup_.m + j)];
            const double b = c_.im.empty() ? 0.0 : c_.im[static_cast<size_t>(phase_ * setup_.m + j)];
            if (setup_.complexInput && setup_.complexCoeffs) {
                double tr = a * x.re - b * x.im;
                double ti = a * x.im + b * x.re;
                v.re = v.re + tr;
                v.im = v.im + ti;
            } else if (setup_.complexInput) {
                v.re = v.re + a * x.re;
                v.im = v.im + a * x.im;
            } else if (setup_.complexCoeffs) {
                v.re = v.re + a * x.re;
                v.im = v.im + b * x.re;
            } else {
                v.re = v.re + a * x.re;
            }
        }
        sums_[ch] = v;
    }

    Case setup_;
    Coefficients c_;
    int32_t l_;
    std::vector<std::vector<Value>> lines_;
    std::vector<Value> sums_;
    std::vector<std::vector<Value>> y_;
    int32_t phase_ = 0;
    int32_t tap_ = 0;
};

// The frames the output port should show: output frame j carries, per
// channel, output samples j*P .. j*P+P-1 (or one period later, after the
// second half of the initial conditions, when the output is delayed).
// Frames whose samples are not all in y are not produced.
inline std::vector<std::vector<double>> expectedFrames(const Case &cs,
                                                       const std::vector<std::vector<Value>> &y,
                                                       size_t frames,
                                                       const std::vector<double> &icSecondHalf) {
    const int32_t p = cs.perChannel();
    std::vector<std::vector<double>> out;
    for (size_t j = 0; j < frames; ++j) {
        if (cs.delayed() && j == 0) {
            out.push_back(icSecondHalf);
            continue;
        }
        const size_t block = cs.delayed() ? j - 1 : j;
        if ((block + 1) * static_cast<size_t>(p) > y[0].size()) break;
        std::vector<double> frame;
        for (int32_t c = 0; c < cs.channels; ++c)
            for (int32_t k = 0; k < p; ++k) {
                const Value &v = y[c][block * p + k];
                frame.push_back(v.re);
                if (cs.complexOutput()) frame.push_back(v.im);
            }
        out.push_back(frame);
    }
    return out;
}

inline std::vector<double> zeroFrame(const Case &cs) {
    return std::vector<double>(static_cast<size_t>(cs.outputWidth()) * (cs.complexOutput() ? 2 : 1), 0.0);
}

}  // namespace engine_test

#endif  // QUENLATRO_TESTS_ENGINE_SUPPORT_H
