// design.cpp - Kaiser-window design through liquid-dsp, and the polyphase
// rearrangement of a prototype.
#include "design.h"

#include <complex>
#include <stdexcept>

// liquid.h picks C++ std::complex for its complex types in C++.
#include <liquid/liquid.h>

namespace qsim {

LowpassDesign designDecimationLowpass(int d) {
    if (d < 1) throw std::invalid_argument("decimation below 1");
    LowpassDesign design;
    design.attenuation = 60.0;
    if (d == 1) {
        // No band to protect: a two-tap pass-through keeps the signal as it is.
        design.taps = {1.0, 0.0};
        design.cutoff = 0.5;
        return design;
    }
    const double passEdge = 0.4 / d;
    const double stopEdge = 0.5 / d;
    design.transition = stopEdge - passEdge;
    design.cutoff = 0.5 * (passEdge + stopEdge);
    unsigned length = estimate_req_filter_len(static_cast<float>(design.transition),
                                              static_cast<float>(design.attenuation));
    if (length < 2) length = 2;
    length = (length + static_cast<unsigned>(d) - 1) / static_cast<unsigned>(d) *
             static_cast<unsigned>(d);
    std::vector<float> taps(length);
    if (liquid_firdes_kaiser(length, static_cast<float>(design.cutoff),
                             static_cast<float>(design.attenuation), 0.0f, taps.data()) != 0)
        throw std::runtime_error("liquid_firdes_kaiser refused the design");
    // liquid-dsp scales the pass band to 1/(2 fc); unit gain at DC suits a decimator.
    double sum = 0.0;
    for (float t : taps) sum += t;
    design.taps.resize(length);
    for (unsigned i = 0; i < length; ++i) design.taps[i] = static_cast<double>(taps[i]) / sum;
    return design;
}

std::vector<std::complex<double>> polyphaseMatrix(const std::vector<std::complex<double>> &h,
                                                  int d, int &rows) {
    const std::size_t dd = static_cast<std::size_t>(d);
    const std::size_t m = (h.size() + dd - 1) / dd;
    rows = static_cast<int>(m);
    std::vector<std::complex<double>> matrix(m * dd, 0.0);
    for (std::size_t p = 0; p < dd; ++p)
        for (std::size_t r = 0; r < m; ++r) {
            std::size_t i = r * dd + dd - 1 - p;
            if (i < h.size()) matrix[p * m + r] = h[i];
        }
    return matrix;
}

std::vector<std::complex<double>> prototypeFromMatrix(
    const std::vector<std::complex<double>> &matrix, int rows, int d) {
    const std::size_t dd = static_cast<std::size_t>(d), m = static_cast<std::size_t>(rows);
    std::vector<std::complex<double>> h(m * dd, 0.0);
    for (std::size_t p = 0; p < dd; ++p)
        for (std::size_t r = 0; r < m; ++r) h[r * dd + dd - 1 - p] = matrix[p * m + r];
    return h;
}

}  // namespace qsim
