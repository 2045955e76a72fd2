// block_setup.h - the block's parameters and input signal for a workload,
// shared by the benchmark and the plug-in comparison tool.
#ifndef QUENLATRO_BENCH_BLOCK_SETUP_H
#define QUENLATRO_BENCH_BLOCK_SETUP_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "bench/workloads.h"
#include "runner/simulation.h"

namespace bench {

inline runner::BlockParams blockParams(const Workload &w) {
    const int32_t n = w.taps, d = w.decimation, m = n / d;
    // Column p, row r of FILTER holds h[r*D + D-1-p].
    std::vector<double> re(n), im(n);
    for (int32_t p = 0; p < d; ++p)
        for (int32_t r = 0; r < m; ++r) {
            re[p * m + r] = bench::tapRe(r * d + d - 1 - p);
            im[p * m + r] = bench::tapIm(r * d + d - 1 - p);
        }
    runner::BlockParams params;
    params.filter = w.complexTaps ? runner::makeComplexMatrix(m, d, re, im)
                                  : runner::makeMatrix(m, d, re);
    params.dfactor = runner::makeScalar(d);
    params.numChans = runner::makeScalar(w.channels);
    params.framing = runner::makeScalar(2);  // keep the frame rate: single rate
    params.ic = runner::makeEmpty();
    return params;
}

// Aligned storage; the Windows C runtime has no aligned_alloc.
inline void *alignedAlloc(size_t alignment, size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    return std::aligned_alloc(alignment, bytes);
#endif
}
inline void alignedFree(void *p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// The signal's storage. Large arrays are given transparent huge pages where
// the system offers them on request, as numpy does for the scipy peer's
// arrays (it asks for them on arrays of 4 MiB and more), so the block and
// scipy read their input through the same kind of pages.
class Signal {
public:
    explicit Signal(size_t doubles) : size_(doubles) {
        const size_t bytes = (doubles * sizeof(double) + kHuge - 1) / kHuge * kHuge;
        data_ = static_cast<double *>(alignedAlloc(kHuge, bytes > 0 ? bytes : kHuge));
        if (data_ == nullptr) {
            std::fprintf(stderr, "out of memory for the signal\n");
            std::exit(2);
        }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= (size_t(4) << 20)) madvise(data_, bytes, MADV_HUGEPAGE);
#endif
    }
    ~Signal() { alignedFree(data_); }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;
    double *data() { return data_; }
    const double *data() const { return data_; }
    size_t size() const { return size_; }
    double &operator[](size_t i) { return data_[i]; }

private:
    static constexpr size_t kHuge = size_t(2) << 20;
    double *data_ = nullptr;
    size_t size_ = 0;
};

// The whole signal, frame after frame; element c*F + s of frame k is
// sample k*F + s of channel c, as (re, im) pairs for a complex input.
inline std::unique_ptr<Signal> blockSignal(const Workload &w, int64_t samples, int32_t frame) {
    const int32_t per = w.complexInput ? 2 : 1;
    std::unique_ptr<Signal> signal(new Signal(static_cast<size_t>(samples) * w.channels * per));
    Signal &x = *signal;
    size_t i = 0;
    for (int64_t k = 0; k < samples / frame; ++k)
        for (int32_t c = 0; c < w.channels; ++c)
            for (int32_t s = 0; s < frame; ++s) {
                const int64_t t = k * frame + s;
                x[i++] = bench::sampleRe(c, t);
                if (per == 2) x[i++] = bench::sampleIm(c, t);
            }
    return signal;
}

}  // namespace bench

#endif  // QUENLATRO_BENCH_BLOCK_SETUP_H
