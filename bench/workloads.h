// workloads.h - the benchmark workloads and their test signals, shared by
// the block's benchmark and the peer programs of the comparison. The Python
// comparison script (compare_peers.py) generates the same signals.
#ifndef QUENLATRO_BENCH_WORKLOADS_H
#define QUENLATRO_BENCH_WORKLOADS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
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
        {"W6", false, false, 1, int64_t(1) << 19, 16384, 8},
        {"W7", false, false, 1, int64_t(1) << 22, 512, 64},
    };
    return list;
}

// The taps sweep: real input, one channel, D = 8, N = 16, 32, ..., 65536,
// named "Taps/N:<N>". Each has about 2^30 taps a run (2^17 to 2^22 samples),
// so that every point takes a similar time.
inline const std::vector<Workload> &sweepWorkloads() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int32_t n = 16; n <= 65536; n *= 2) v.push_back("Taps/N:" + std::to_string(n));
        return v;
    }();
    static const std::vector<Workload> list = [] {
        std::vector<Workload> v;
        int32_t i = 0;
        for (int32_t n = 16; n <= 65536; n *= 2, ++i) {
            int64_t samples = (int64_t(1) << 30) / (n / 8);
            if (samples > (int64_t(1) << 22)) samples = int64_t(1) << 22;
            if (samples < (int64_t(1) << 17)) samples = int64_t(1) << 17;
            v.push_back({names[static_cast<size_t>(i)].c_str(), false, false, 1, samples, n, 8});
        }
        return v;
    }();
    return list;
}

// W1's shape with real input and complex taps, the one combination W1-W7
// lack; bench/crossing.sh measures each combination's small calls on it.
inline const std::vector<Workload> &extraWorkloads() {
    static const std::vector<Workload> list = {
        {"W1C", false, true, 1, int64_t(1) << 21, 64, 4},
    };
    return list;
}

// Any other shape, named "S:<in><taps>:<N>:<D>:<K>[:<samples>]" with r
// (real) or c (complex) for the input and the taps, e.g. "S:cr:1000:5:3":
// N = 1000 taps, D = 5, 3 channels. N must be a multiple of D. Without a
// count of samples a channel, a run has at most 2^28 taps and 2^22 samples
// a channel, in D times a power of two of samples, so that frames of D
// times a power of two divide it; a small count keeps the signal in the
// caches.
inline const Workload *shapeWorkload(const char *name) {
    char in = 0, taps = 0;
    int n = 0, d = 0, k = 0, used = 0;
    long long given = 0;
    if (std::sscanf(name, "S:%c%c:%d:%d:%d%n", &in, &taps, &n, &d, &k, &used) != 5) return nullptr;
    if (name[used] == ':') {
        int more = 0;
        if (std::sscanf(name + used, ":%lld%n", &given, &more) != 1 || given < 1) return nullptr;
        used += more;
    }
    if (name[used] != '\0' || (in != 'r' && in != 'c') || (taps != 'r' && taps != 'c') || n < 1 ||
        d < 1 || k < 1 || n % d != 0)
        return nullptr;
    static std::vector<std::unique_ptr<std::string>> names;
    static std::vector<std::unique_ptr<Workload>> shapes;
    int64_t samples = int64_t(1) << 22;
    while (samples > 1 && (samples * d > (int64_t(1) << 22) ||
                           static_cast<double>(samples) * k * n > 0x1p28))
        samples /= 2;
    samples = given > 0 ? given : samples * d;
    names.emplace_back(new std::string(name));
    shapes.emplace_back(new Workload{names.back()->c_str(), in == 'c', taps == 'c', k, samples, n, d});
    return shapes.back().get();
}

inline const Workload *findWorkload(const char *name) {
    for (const auto *list : {&workloads(), &sweepWorkloads(), &extraWorkloads()})
        for (const Workload &w : *list)
            if (std::strcmp(w.name, name) == 0) return &w;
    return shapeWorkload(name);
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
