// gnuradio_peer.cpp - GNU Radio's decimating FIR kernels (float32:
// gr::filter::kernel::fir_filter_fff, _ccf, _ccc, filterNdec), called
// directly, without a flowgraph, on the benchmark workloads, for
// compare_peers.py. Each frame's call reads its N-1 samples of history just
// before the frame in the channel's array, as a stream buffer holds them.
//
//   quenlatro_gnuradio_peer --dump W [samples] | --time W [reps] | --describe
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gnuradio/constants.h>
#include <gnuradio/filter/fir_filter.h>
#include <volk/volk.h>

#include "bench/stream_peer.h"

namespace {

using bench::Workload;
using cfloat = std::complex<float>;
namespace kernel = gr::filter::kernel;

struct GnuRadioPeer {
    using Sample = float;
    const Workload &w;
    std::vector<std::unique_ptr<kernel::fir_filter_fff>> rr;
    std::vector<std::unique_ptr<kernel::fir_filter_ccf>> cr;
    std::vector<std::unique_ptr<kernel::fir_filter_ccc>> cc;

    explicit GnuRadioPeer(const Workload &workload) : w(workload) {
        bench::FloatTaps taps(w.taps);
        std::vector<float> &h = taps.re;
        std::vector<cfloat> &hc = taps.complex;
        for (int32_t c = 0; c < w.channels; ++c) {
            if (!w.complexInput)
                rr.emplace_back(new kernel::fir_filter_fff(h));
            else if (!w.complexTaps)
                cr.emplace_back(new kernel::fir_filter_ccf(h));
            else
                cc.emplace_back(new kernel::fir_filter_ccc(hc));
        }
    }
    void reset() {}  // the kernels keep no state: the history is in the array
    void frame(int32_t c, const float *x, int32_t samples, float *y) {
        const unsigned long outputs = static_cast<unsigned long>(samples / w.decimation);
        const unsigned d = static_cast<unsigned>(w.decimation);
        // The kernel's window for output m starts N-1 samples before sample m*D.
        const ptrdiff_t back = static_cast<ptrdiff_t>(w.taps - 1);
        if (!w.complexInput)
            rr[c]->filterNdec(y, x - back, outputs, d);
        else if (!w.complexTaps)
            cr[c]->filterNdec(reinterpret_cast<cfloat *>(y), reinterpret_cast<const cfloat *>(x) - back,
                              outputs, d);
        else
            cc[c]->filterNdec(reinterpret_cast<cfloat *>(y), reinterpret_cast<const cfloat *>(x) - back,
                              outputs, d);
    }
    static std::string describe() {
        return "GNU Radio " + gr::version() +
               " gr::filter::kernel::fir_filter_fff/ccf/ccc::filterNdec (float32), VOLK machine " +
               volk_get_machine();
    }
};

}  // namespace

int main(int argc, char **argv) { return bench::peerMain<GnuRadioPeer>(argc, argv); }
