// liquid_peer.cpp - liquid-dsp's firdecim (float32) on the benchmark
// workloads, for compare_peers.py.
//
//   quenlatro_liquid_peer --dump W1 4096   first output samples, "c m re im"
//   quenlatro_liquid_peer --time W1 [reps] best taps/s over reps runs
//   quenlatro_liquid_peer --describe       what runs
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <liquid/liquid.h>

#include "bench/workloads.h"

namespace {

using bench::Workload;
using cfloat = std::complex<float>;

// One decimator per channel, in the variant the workload needs.
struct Peer {
    const Workload &w;
    std::vector<firdecim_rrrf> rr;
    std::vector<firdecim_crcf> cr;
    std::vector<firdecim_cccf> cc;

    explicit Peer(const Workload &workload) : w(workload) {
        std::vector<float> h(w.taps);
        std::vector<cfloat> hc(w.taps);
        for (int32_t i = 0; i < w.taps; ++i) {
            h[i] = static_cast<float>(bench::tapRe(i));
            hc[i] = cfloat(static_cast<float>(bench::tapRe(i)), static_cast<float>(bench::tapIm(i)));
        }
        for (int32_t c = 0; c < w.channels; ++c) {
            if (!w.complexInput)
                rr.push_back(firdecim_rrrf_create(w.decimation, h.data(), w.taps));
            else if (!w.complexTaps)
                cr.push_back(firdecim_crcf_create(w.decimation, h.data(), w.taps));
            else
                cc.push_back(firdecim_cccf_create(w.decimation, hc.data(), w.taps));
        }
    }
    ~Peer() {
        for (auto q : rr) firdecim_rrrf_destroy(q);
        for (auto q : cr) firdecim_crcf_destroy(q);
        for (auto q : cc) firdecim_cccf_destroy(q);
    }
    void reset() {
        for (auto q : rr) firdecim_rrrf_reset(q);
        for (auto q : cr) firdecim_crcf_reset(q);
        for (auto q : cc) firdecim_cccf_reset(q);
    }
    // Channel c's whole signal (samples values; pairs for complex) into
    // samples / D outputs.
    void run(int32_t c, int64_t samples, float *x, float *y) {
        const unsigned outputs = static_cast<unsigned>(samples / w.decimation);
        if (!w.complexInput)
            firdecim_rrrf_execute_block(rr[c], x, outputs, y);
        else if (!w.complexTaps)
            firdecim_crcf_execute_block(cr[c], reinterpret_cast<cfloat *>(x), outputs,
                                        reinterpret_cast<cfloat *>(y));
        else
            firdecim_cccf_execute_block(cc[c], reinterpret_cast<cfloat *>(x), outputs,
                                        reinterpret_cast<cfloat *>(y));
    }
};

struct Signal {
    std::vector<std::vector<float>> x, y;
    Signal(const Workload &w, int64_t samples) {
        const int per = w.complexInput ? 2 : 1;
        const int outPer = w.complexInput || w.complexTaps ? 2 : 1;
        for (int32_t c = 0; c < w.channels; ++c) {
            std::vector<float> xc(static_cast<size_t>(samples) * per);
            for (int64_t s = 0; s < samples; ++s) {
                xc[s * per] = static_cast<float>(bench::sampleRe(c, s));
                if (per == 2) xc[s * per + 1] = static_cast<float>(bench::sampleIm(c, s));
            }
            x.push_back(xc);
            y.push_back(std::vector<float>(static_cast<size_t>(samples / w.decimation) * outPer));
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--describe") == 0) {
        std::printf("liquid-dsp %s firdecim_rrrf/crcf/cccf (float32)\n", liquid_libversion());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --dump|--time W [samples|reps]\n", argv[0]);
        return 2;
    }
    const Workload *w = bench::findWorkload(argv[2]);
    if (w == nullptr) return 2;
    Peer peer(*w);
    if (std::strcmp(argv[1], "--dump") == 0) {
        const int64_t samples = argc >= 4 ? std::atoll(argv[3]) : 4096;
        Signal sig(*w, samples);
        const bool complexOut = w->complexInput || w->complexTaps;
        for (int32_t c = 0; c < w->channels; ++c) {
            peer.run(c, samples, sig.x[c].data(), sig.y[c].data());
            for (int64_t m = 0; m < samples / w->decimation; ++m) {
                const double re = complexOut ? sig.y[c][2 * m] : sig.y[c][m];
                const double im = complexOut ? sig.y[c][2 * m + 1] : 0.0;
                std::printf("%d %lld %.9g %.9g\n", c, static_cast<long long>(m), re, im);
            }
        }
        return 0;
    }
    const int reps = argc >= 4 ? std::atoi(argv[3]) : 5;
    Signal sig(*w, w->samples);
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        peer.reset();
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t c = 0; c < w->channels; ++c)
            peer.run(c, w->samples, sig.x[c].data(), sig.y[c].data());
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (dt < best) best = dt;
    }
    std::printf("taps_per_second %.6g\n", w->tapsPerRun() / best);
    return 0;
}
