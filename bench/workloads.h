// workloads.h - the benchmark workloads and their test signals, shared by
// the block's benchmark and the liquid-dsp comparison program. The Python
// comparison script (compare_peers.py) generates the same signals.
#ifndef QUENLATRO_BENCH_WORKLOADS_H
#define QUENLATRO_BENCH_WORKLOADS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

struct Workload {
    const char *name;
    bool complexInput;
    bool complexTaps;
    int32_t channels;
    int64_t samples;      // per channel
    int32_t taps;         // N, prototype filter length
    int32_t decimation;   // D
    // Multiply-add taps per input sample: N / D; taps of one run.
    double tapsPerRun() const {
        return static_cast<double>(samples) * channels * taps / decimation;
    }
};

inline const std::vector<Workload> &workloads() {
    static const std::vector<Workload> list = {
        {"W1", false, false, 1, int64_t(1) << 22, 64, 4},
        {"W2", false, false, 1, int64_t(1) << 22, 512, 8},
        {"W3", true, false, 1, int64_t(1) << 21, 64, 4},
        {"W4", false, false, 16, int64_t(1) << 18, 64, 4},
        {"W5", true, true, 1, int64_t(1) << 21, 64, 4},
    };
    return list;
}

inline const Workload *findWorkload(const char *name) {
    for (const Workload &w : workloads())
        if (std::strcmp(w.name, name) == 0) return &w;
    return nullptr;
}

// Prototype filter tap i (real and imaginary part).
inline double tapRe(int32_t i) { return std::sin(0.37 * (i + 1)) / (i + 1); }
inline double tapIm(int32_t i) { return std::cos(0.23 * (i + 1)) / (i + 1); }

// Sample s of channel c (real and imaginary part).
inline double sampleRe(int32_t c, int64_t s) {
    return std::sin(0.01 * static_cast<double>(s) + 0.5 * c) + 0.25 * std::cos(0.173 * static_cast<double>(s));
}
inline double sampleIm(int32_t c, int64_t s) {
    return std::cos(0.013 * static_cast<double>(s) - 0.3 * c) - 0.125 * std::sin(0.071 * static_cast<double>(s));
}

}  // namespace bench

#endif  // QUENLATRO_BENCH_WORKLOADS_H
