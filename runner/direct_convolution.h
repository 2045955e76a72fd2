// direct_convolution.h - the decimation filter computed straight from its
// definition, y[m] = sum_i h[i] x[mD - i], to check the block from outside:
// the tests, the fuzz targets and the tool's demo share it.
#ifndef QUENLATRO_RUNNER_DIRECT_CONVOLUTION_H
#define QUENLATRO_RUNNER_DIRECT_CONVOLUTION_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace runner {

using Tap = std::complex<double>;

// The prototype filter h of a polyphase matrix of `rows` rows and d columns,
// stored column by column (im null for real coefficients): column p row r
// holds h[r*d + d-1-p].
inline std::vector<Tap> prototypeTaps(const double *re, const double *im, int32_t rows, int32_t d) {
    std::vector<Tap> h(static_cast<std::size_t>(rows) * static_cast<std::size_t>(d));
    for (int32_t p = 0; p < d; ++p)
        for (int32_t r = 0; r < rows; ++r) {
            const std::size_t at = static_cast<std::size_t>(p) * rows + r;
            h[static_cast<std::size_t>(r) * d + d - 1 - p] = Tap(re[at], im ? im[at] : 0.0);
        }
    return h;
}

// One output sample, with the sum of its terms' magnitudes, which bounds the
// rounding error of any summation order.
struct DirectSample {
    std::complex<double> y;
    double magnitudes = 0.0;
};

// Output sample m of one channel with decimation factor d. x(n) gives input
// sample n (a std::complex<double>) for 0 <= n < samples; later samples are
// not there and add nothing. The terms are formed and summed tap by tap in
// long double.
template <typename Input>
DirectSample directSample(const std::vector<Tap> &h, int32_t d, int64_t m, int64_t samples,
                          const Input &x) {
    long double re = 0, im = 0, magnitudes = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const int64_t at = m * d - static_cast<int64_t>(i);
        if (at < 0) break;
        if (at >= samples) continue;
        const std::complex<double> xv = x(at);
        const double hr = h[i].real(), hi = h[i].imag();
        re += static_cast<long double>(hr) * xv.real() - static_cast<long double>(hi) * xv.imag();
        im += static_cast<long double>(hr) * xv.imag() + static_cast<long double>(hi) * xv.real();
        magnitudes += std::fabs(hr) * (std::fabs(xv.real()) + std::fabs(xv.imag())) +
                      std::fabs(hi) * (std::fabs(xv.real()) + std::fabs(xv.imag()));
    }
    DirectSample out;
    out.y = std::complex<double>(static_cast<double>(re), static_cast<double>(im));
    out.magnitudes = static_cast<double>(magnitudes);
    return out;
}

}  // namespace runner

#endif  // QUENLATRO_RUNNER_DIRECT_CONVOLUTION_H
