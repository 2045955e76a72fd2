// soxr_peer.cpp - the SoX resampler (libsoxr) decimating by D on the
// benchmark workloads, for compare_peers.py: what a user might pick to
// resample audio. It designs its own lowpass (very high quality, 28-bit,
// double precision throughout, float64 in and out, one thread), so its
// output is not the block's: the comparison checks it against the signal's
// components below the output's band edge, and its taps/s are the
// workload's taps over soxr's time (the rate at which it does the
// workload's job). One resampler per channel; complex input is two
// interleaved channels (real, imaginary); complex taps have no soxr form.
//
//   quenlatro_soxr_peer --dump W [samples] | --time W [reps] | --describe
#include <string>
#include <vector>

#include <soxr.h>

#include "bench/stream_peer.h"

namespace {

using bench::Workload;

struct SoxrPeer {
    using Sample = double;
    const Workload &w;
    std::vector<soxr_t> resamplers;
    std::vector<int64_t> lag;  // outputs a channel has not been given yet

    explicit SoxrPeer(const Workload &workload) : w(workload) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_DOUBLE_PRECISION);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        for (int32_t c = 0; c < w.channels; ++c) {
            soxr_error_t err = nullptr;
            soxr_t s = soxr_create(static_cast<double>(w.decimation), 1.0, w.complexInput ? 2 : 1, &err, &io,
                                   &quality, &runtime);
            if (err != nullptr) {
                std::fprintf(stderr, "soxr_create: %s\n", err);
                std::exit(3);
            }
            resamplers.push_back(s);
            lag.push_back(0);
        }
    }
    ~SoxrPeer() {
        for (soxr_t s : resamplers) soxr_delete(s);
    }
    SoxrPeer(const SoxrPeer &) = delete;
    SoxrPeer &operator=(const SoxrPeer &) = delete;
    void reset() {
        for (size_t c = 0; c < resamplers.size(); ++c) {
            soxr_clear(resamplers[c]);
            lag[c] = 0;
        }
    }
    // soxr holds back its first outputs (its filter's delay), so the
    // channel's outputs so far end lag[c] samples before y.
    void frame(int32_t c, const double *x, int32_t samples, double *y) {
        const int32_t per = w.complexInput ? 2 : 1;
        const int64_t want = samples / w.decimation + lag[c];
        size_t used = 0, made = 0;
        soxr_process(resamplers[c], x, static_cast<size_t>(samples), &used, y - lag[c] * per,
                     static_cast<size_t>(want), &made);
        lag[c] = want - static_cast<int64_t>(made);
    }
    static std::string describe() {
        return std::string("soxr ") + soxr_version() +
               " VHQ (28-bit, double precision, its own lowpass; float64 in and out, one thread)";
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3) {
        const Workload *w = bench::findWorkload(argv[2]);
        if (w != nullptr && w->complexTaps) {
            std::fprintf(stderr, "soxr has no filter with complex taps (%s)\n", argv[2]);
            return 4;
        }
    }
    return bench::peerMain<SoxrPeer>(argc, argv);
}
