// stream_peer.h - the frame loop shared by the peer programs that are fed
// like the block: frames of 4096 input samples a channel, in order, the
// filter state carried from one frame to the next.
//
// A peer is a class with
//   using Sample = float or double;          its arithmetic type
//   Peer(const Workload &w);                 taps from workloads.h
//   void reset();                            state back to zero
//   void frame(int32_t c, const Sample *x, int32_t samples, Sample *y);
//                                            channel c's next frame of
//                                            `samples` inputs into its
//                                            samples / D outputs
//   static std::string describe();           what runs (library, version,
//                                            implementation picked)
// where x and y hold (re, im) pairs for complex values, and x[-1],
// x[-2], ... are the channel's earlier samples (the signal is one array a
// channel, led by N-1 zeros: a stream buffer's history), which the FIR
// kernels read as their state.
//
//   PROGRAM --dump W [samples]   the first output samples, "c m re im",
//                                fed in frames of 256
//   PROGRAM --time W [reps]      "taps_per_second X": the best of reps runs
//                                over the workload's whole signal
//   PROGRAM --describe           what runs
#ifndef QUENLATRO_BENCH_STREAM_PEER_H
#define QUENLATRO_BENCH_STREAM_PEER_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <complex>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "bench/workloads.h"

namespace bench {

constexpr int32_t kPeerFrame = 4096;

// The workload's filter in float32 for the float32 peers: its real part, and
// the filter with its imaginary part.
struct FloatTaps {
    std::vector<float> re;
    std::vector<std::complex<float>> complex;
    explicit FloatTaps(int32_t taps) : re(static_cast<size_t>(taps)), complex(re.size()) {
        for (int32_t i = 0; i < taps; ++i) {
            re[i] = static_cast<float>(tapRe(i));
            complex[i] = {static_cast<float>(tapRe(i)), static_cast<float>(tapIm(i))};
        }
    }
};

// One channel's input (led by `lead` zero samples) and output, on
// transparent huge pages where the system gives them, as the block's
// signal is (block_setup.h).
template <typename T>
class PeerArray {
public:
    explicit PeerArray(size_t count) {
        const size_t bytes = (count * sizeof(T) + kHuge - 1) / kHuge * kHuge;
        data_ = static_cast<T *>(std::aligned_alloc(kHuge, bytes > 0 ? bytes : kHuge));
        if (data_ == nullptr) {
            std::fprintf(stderr, "out of memory\n");
            std::exit(2);
        }
        std::memset(data_, 0, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= (size_t(4) << 20)) madvise(data_, bytes, MADV_HUGEPAGE);
#endif
    }
    ~PeerArray() { std::free(data_); }
    PeerArray(const PeerArray &) = delete;
    PeerArray &operator=(const PeerArray &) = delete;
    T *data() { return data_; }

private:
    static constexpr size_t kHuge = size_t(2) << 20;
    T *data_ = nullptr;
};

template <typename T>
struct PeerSignal {
    std::vector<PeerArray<T> *> in, out;
    size_t lead;  // elements before sample 0: N-1 samples of zeros
    int32_t per, outPer;
    PeerSignal(const Workload &w, int64_t samples)
        : lead(static_cast<size_t>(w.taps - 1) * (w.complexInput ? 2 : 1)),
          per(w.complexInput ? 2 : 1),
          outPer(w.complexInput || w.complexTaps ? 2 : 1) {
        for (int32_t c = 0; c < w.channels; ++c) {
            in.push_back(new PeerArray<T>(lead + static_cast<size_t>(samples) * per));
            out.push_back(new PeerArray<T>(static_cast<size_t>(samples / w.decimation + 1) * outPer));
            T *x = input(c);
            for (int64_t s = 0; s < samples; ++s) {
                x[s * per] = static_cast<T>(sampleRe(c, s));
                if (per == 2) x[s * per + 1] = static_cast<T>(sampleIm(c, s));
            }
        }
    }
    ~PeerSignal() {
        for (auto *a : in) delete a;
        for (auto *a : out) delete a;
    }
    T *input(int32_t c) { return in[static_cast<size_t>(c)]->data() + lead; }
    T *output(int32_t c) { return out[static_cast<size_t>(c)]->data(); }
};

// The whole signal through the peer, frame after frame, every channel's
// frame k before frame k + 1.
template <typename Peer>
void runFrames(Peer &peer, const Workload &w, PeerSignal<typename Peer::Sample> &sig, int64_t samples,
               int32_t frame) {
    for (int64_t k = 0; k < samples / frame; ++k)
        for (int32_t c = 0; c < w.channels; ++c)
            peer.frame(c, sig.input(c) + k * frame * sig.per, frame,
                       sig.output(c) + k * (frame / w.decimation) * sig.outPer);
}

template <typename Peer>
int peerMain(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--describe") == 0) {
        std::printf("%s\n", Peer::describe().c_str());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --dump|--time W [samples|reps] | --describe\n", argv[0]);
        return 2;
    }
    const Workload *found = findWorkload(argv[2]);
    if (found == nullptr) {
        std::fprintf(stderr, "unknown workload %s\n", argv[2]);
        return 2;
    }
    Workload w = *found;
    Peer peer(w);
    if (std::strcmp(argv[1], "--dump") == 0) {
        const int32_t frame = 256;
        const int64_t samples = (argc >= 4 ? std::atoll(argv[3]) : 4096) / frame * frame;
        PeerSignal<typename Peer::Sample> sig(w, samples);
        runFrames(peer, w, sig, samples, frame);
        for (int32_t c = 0; c < w.channels; ++c) {
            const typename Peer::Sample *y = sig.output(c);
            for (int64_t m = 0; m < samples / w.decimation; ++m) {
                const double re = static_cast<double>(sig.outPer == 2 ? y[2 * m] : y[m]);
                const double im = sig.outPer == 2 ? static_cast<double>(y[2 * m + 1]) : 0.0;
                std::printf("%d %lld %.17g %.17g\n", c, static_cast<long long>(m), re, im);
            }
        }
        return 0;
    }
    if (std::strcmp(argv[1], "--time") != 0) return 2;
    const int reps = argc >= 4 ? std::atoi(argv[3]) : 5;
    PeerSignal<typename Peer::Sample> sig(w, w.samples);
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        peer.reset();
        const auto t0 = std::chrono::steady_clock::now();
        runFrames(peer, w, sig, w.samples, kPeerFrame);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (dt < best) best = dt;
    }
    std::printf("taps_per_second %.6g\n", w.tapsPerRun() / best);
    return 0;
}

}  // namespace bench

#endif  // QUENLATRO_BENCH_STREAM_PEER_H
