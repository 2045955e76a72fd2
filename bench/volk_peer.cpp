// volk_peer.cpp - VOLK's dot products (float32: volk_32f_x2_dot_prod_32f,
// volk_32fc_32f_dot_prod_32fc, volk_32fc_x2_dot_prod_32fc), one call per
// output sample over its window of N input samples, on the benchmark
// workloads, for compare_peers.py. The taps are stored reversed, so that the
// window (oldest sample first) times them gives sum h[i] x[m*D - i]; each
// frame's windows reach N-1 samples back into the channel's array.
//
//   quenlatro_volk_peer --dump W [samples] | --time W [reps] | --describe
#include <complex>
#include <string>

#include <volk/constants.h>
#include <volk/volk.h>

#include "bench/stream_peer.h"

namespace {

using bench::Workload;

struct VolkPeer {
    using Sample = float;
    const Workload &w;
    float *taps = nullptr;          // reversed real taps
    lv_32fc_t *ctaps = nullptr;     // reversed complex taps

    explicit VolkPeer(const Workload &workload) : w(workload) {
        const size_t n = static_cast<size_t>(w.taps);
        taps = static_cast<float *>(volk_malloc(n * sizeof(float), volk_get_alignment()));
        ctaps = static_cast<lv_32fc_t *>(volk_malloc(n * sizeof(lv_32fc_t), volk_get_alignment()));
        for (int32_t i = 0; i < w.taps; ++i) {
            taps[n - 1 - i] = static_cast<float>(bench::tapRe(i));
            ctaps[n - 1 - i] = lv_32fc_t(static_cast<float>(bench::tapRe(i)), static_cast<float>(bench::tapIm(i)));
        }
    }
    ~VolkPeer() {
        volk_free(taps);
        volk_free(ctaps);
    }
    VolkPeer(const VolkPeer &) = delete;
    VolkPeer &operator=(const VolkPeer &) = delete;
    void reset() {}  // the history is in the array
    void frame(int32_t, const float *x, int32_t samples, float *y) {
        const int32_t outputs = samples / w.decimation;
        const unsigned n = static_cast<unsigned>(w.taps);
        const ptrdiff_t back = static_cast<ptrdiff_t>(w.taps - 1);
        if (!w.complexInput) {
            for (int32_t m = 0; m < outputs; ++m)
                volk_32f_x2_dot_prod_32f(y + m, x + static_cast<ptrdiff_t>(m) * w.decimation - back, taps, n);
            return;
        }
        const lv_32fc_t *cx = reinterpret_cast<const lv_32fc_t *>(x);
        lv_32fc_t *cy = reinterpret_cast<lv_32fc_t *>(y);
        for (int32_t m = 0; m < outputs; ++m) {
            const lv_32fc_t *win = cx + static_cast<ptrdiff_t>(m) * w.decimation - back;
            if (!w.complexTaps)
                volk_32fc_32f_dot_prod_32fc(cy + m, win, taps, n);
            else
                volk_32fc_x2_dot_prod_32fc(cy + m, win, ctaps, n);
        }
    }
    static std::string describe() {
        return std::string("VOLK ") + volk_version() + " dot products (float32), machine " + volk_get_machine();
    }
};

}  // namespace

int main(int argc, char **argv) { return bench::peerMain<VolkPeer>(argc, argv); }
