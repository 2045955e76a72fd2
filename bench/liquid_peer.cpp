// liquid_peer.cpp - liquid-dsp's firdecim (float32: firdecim_rrrf, _crcf,
// _cccf) on the benchmark workloads, for compare_peers.py: one object a
// channel, which keeps the filter's state, fed a frame at a time.
//
//   quenlatro_liquid_peer --dump W [samples] | --time W [reps] | --describe
#include <complex>
#include <string>
#include <vector>

#include <liquid/liquid.h>

#include "bench/stream_peer.h"

namespace {

using bench::Workload;
using cfloat = std::complex<float>;

struct LiquidPeer {
    using Sample = float;
    const Workload &w;
    std::vector<firdecim_rrrf> rr;
    std::vector<firdecim_crcf> cr;
    std::vector<firdecim_cccf> cc;

    explicit LiquidPeer(const Workload &workload) : w(workload) {
        bench::FloatTaps taps(w.taps);
        std::vector<float> &h = taps.re;
        std::vector<cfloat> &hc = taps.complex;
        for (int32_t c = 0; c < w.channels; ++c) {
            if (!w.complexInput)
                rr.push_back(firdecim_rrrf_create(w.decimation, h.data(), w.taps));
            else if (!w.complexTaps)
                cr.push_back(firdecim_crcf_create(w.decimation, h.data(), w.taps));
            else
                cc.push_back(firdecim_cccf_create(w.decimation, hc.data(), w.taps));
        }
    }
    ~LiquidPeer() {
        for (auto q : rr) firdecim_rrrf_destroy(q);
        for (auto q : cr) firdecim_crcf_destroy(q);
        for (auto q : cc) firdecim_cccf_destroy(q);
    }
    LiquidPeer(const LiquidPeer &) = delete;
    LiquidPeer &operator=(const LiquidPeer &) = delete;
    void reset() {
        for (auto q : rr) firdecim_rrrf_reset(q);
        for (auto q : cr) firdecim_crcf_reset(q);
        for (auto q : cc) firdecim_cccf_reset(q);
    }
    void frame(int32_t c, const float *x, int32_t samples, float *y) {
        const unsigned outputs = static_cast<unsigned>(samples / w.decimation);
        // liquid's block call takes its input as non-const; it does not write it.
        float *in = const_cast<float *>(x);
        if (!w.complexInput)
            firdecim_rrrf_execute_block(rr[c], in, outputs, y);
        else if (!w.complexTaps)
            firdecim_crcf_execute_block(cr[c], reinterpret_cast<cfloat *>(in), outputs,
                                        reinterpret_cast<cfloat *>(y));
        else
            firdecim_cccf_execute_block(cc[c], reinterpret_cast<cfloat *>(in), outputs,
                                        reinterpret_cast<cfloat *>(y));
    }
    static std::string describe() {
        return std::string("liquid-dsp ") + liquid_libversion() + " firdecim_rrrf/crcf/cccf (float32)";
    }
};

}  // namespace

int main(int argc, char **argv) { return bench::peerMain<LiquidPeer>(argc, argv); }
