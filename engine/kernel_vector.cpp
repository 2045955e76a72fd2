// kernel_vector.cpp - the vectorized kernel's driver and the path dispatch.
//
// Per channel, a call splits into three parts:
//   head  the samples that finish the output sample carried in from the last
//         call (its partial sum in Sums), run by the plain kernel;
//   bulk  whole output samples, computed by a lane core from polyphase
//         streams that hold a linear copy of the needed history and frame;
//   tail  the samples of an output sample left unfinished at the end of the
//         call, again run by the plain kernel.
// The plain kernel runs on a one-channel view with local positions, so the
// head and tail are exactly its steps. The bulk leaves the delay line, the
// positions, Sums and OutBuff as the plain kernel's steps over the same
// samples would. When a channel's element pointers point at one array,
// sample after sample (every pointer is checked, each call), the bulk reads
// that array directly; otherwise it reads through the pointers one by one,
// so any arrangement of the input elements is fine.
//
// All scratch memory is a bounded area on the stack; nothing is allocated.
#include "engine/kernel_vector.h"

#include <string.h>

namespace quenlatro {

namespace {

// Scratch for the polyphase streams (doubles), and the largest number of
// output samples one lane block computes.
constexpr int32_t kStreamDoubles = 6144;
constexpr int32_t kMaxBlockOutputs = 1024;
constexpr int32_t kPad = 8;          // lanes a last group may run past the block
constexpr int32_t kMinBlockOutputs = 16;

using LaneBlockFunction = void (*)(LaneVariant, const LaneBlock &);

LaneBlockFunction laneCore(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Sse2: return laneBlockSse2;
    case KernelPath::Avx2: return laneBlockAvx2;
    case KernelPath::Avx512: return laneBlockAvx512;
#endif
    default: return nullptr;
    }
}

#if !defined(_WIN32)
struct CpuPaths {
    bool avx2 = false;
    bool avx512 = false;
};

// Constant for the life of the process: what the CPU (and the operating
// system's register saving) supports.
const CpuPaths &cpuPaths() {
    static const CpuPaths paths = [] {
        CpuPaths p;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        p.avx2 = __builtin_cpu_supports("avx2") != 0;
        p.avx512 = __builtin_cpu_supports("avx512f") != 0;
#endif
        return p;
    }();
    return paths;
}
#endif

// Reads sample i of the channel's linear signal: i < L is history (oldest
// first) from the circular delay line, i >= L is frame sample i - L.
struct ChannelSignal {
    const double *line;              // the channel's delay line
    const void *const *frame;        // the frame samples the bulk consumes
    const double *contiguous;        // their storage when it is one array, else null
    int32_t lineLength;              // L
    int32_t oldest;                  // line position of history sample 0
    bool complex;
};

// The storage of count samples when their element pointers point at one
// array, sample after sample (stride doubles apart), else null. Every
// pointer is compared: the host may arrange elements in any way. The
// differences from the expected addresses are ORed together, several
// pointers per vector operation, so the loop has no branch.
const double *contiguousStorage(const void *const *in, int32_t count, int32_t stride) {
    if (count < 1) return nullptr;
    typedef uintptr_t Addresses __attribute__((vector_size(16)));
    constexpr int32_t kPer = static_cast<int32_t>(sizeof(Addresses) / sizeof(uintptr_t));
    const double *base = static_cast<const double *>(in[0]);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t step = static_cast<uintptr_t>(stride) * sizeof(double);
    Addresses expected, advance, diff;
    for (int32_t i = 0; i < kPer; ++i) {
        expected[i] = start + static_cast<uintptr_t>(i) * step;
        advance[i] = static_cast<uintptr_t>(kPer) * step;
        diff[i] = 0;
    }
    int32_t s = 0;
    for (; s + kPer <= count; s += kPer) {
        Addresses got;
        memcpy(&got, in + s, sizeof got);
        diff |= got - expected;
        expected += advance;
    }
    uintptr_t any = 0;
    for (int32_t i = 0; i < kPer; ++i) any |= diff[i];
    for (; s < count; ++s)
        any |= reinterpret_cast<uintptr_t>(in[s]) - (start + static_cast<uintptr_t>(s) * step);
    return any == 0 ? base : nullptr;
}

// How far ahead (doubles) the fill asks for the input array: the frame
// usually comes from memory, and single-double loads alone keep too few
// cache-line fetches in flight.
constexpr int32_t kPrefetchAhead = 512;

// Whole groups of D consecutive samples of one array (ID doubles each) into
// D streams: sample q of group g goes to element g of stream q. DF is D when
// known here (the group is then unrolled), else 0 and d is used.
template <int ID, int DF>
void fillGroups(const double *x, int32_t d, int32_t groups, int32_t stride, double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    // One request per cache line of input (8 doubles), or per group.
    const int32_t every = DF > 0 && DF * ID < 8 ? 8 / (DF * ID) : 1;
    for (int32_t g = 0; g < groups; ++g, x += dd * ID) {
        if (every == 1 || g % every == 0) __builtin_prefetch(x + kPrefetchAhead);
        #pragma GCC unroll 8
        for (int32_t q = 0; q < dd; ++q) {
            re[q * stride + g] = x[q * ID];
            if (ID == 2) im[q * stride + g] = x[q * ID + 1];
        }
    }
}

// Fills D polyphase streams with the linear samples first .. first + D*T - 1:
// sample first + t*D + p goes to element t of stream p. Pads each stream
// with zeros up to the stride.
void fillStreams(const ChannelSignal &sig, int32_t first, int32_t d, int32_t t, int32_t stride,
                 double *re, double *im) {
    const int32_t count = d * t;
    int32_t i = first;
    int32_t k = 0;
    // History part: walk the circular line from the right position.
    if (i < sig.lineLength) {
        int32_t pos = sig.oldest + i;
        if (pos >= sig.lineLength) pos -= sig.lineLength;
        int32_t p = 0, e = 0;  // stream and element of linear sample i
        for (; i < sig.lineLength && k < count; ++i, ++k) {
            const int32_t at = p * stride + e;
            if (sig.complex) {
                re[at] = sig.line[2 * pos];
                im[at] = sig.line[2 * pos + 1];
            } else {
                re[at] = sig.line[pos];
            }
            if (++pos == sig.lineLength) pos = 0;
            if (++p == d) {
                p = 0;
                ++e;
            }
        }
    }
    // Frame part. Stored as one array: read in arrival order, a whole
    // group of D samples (one per stream) at a time.
    const int32_t rest = count - k;
    if (sig.contiguous != nullptr && rest > 0) {
        const int32_t id = sig.complex ? 2 : 1;
        const double *x = sig.contiguous + static_cast<ptrdiff_t>(i - sig.lineLength) * id;
        int32_t j = 0, q = k % d, e = k / d;
        for (; j < rest && q != 0; ++j, x += id) {  // up to the next group
            re[q * stride + e] = x[0];
            if (sig.complex) im[q * stride + e] = x[1];
            if (++q == d) {
                q = 0;
                ++e;
            }
        }
        const int32_t groups = (rest - j) / d;
        double *r = re + e, *m = im + e;
        if (sig.complex) {
            if (d == 2) fillGroups<2, 2>(x, d, groups, stride, r, m);
            else if (d == 4) fillGroups<2, 4>(x, d, groups, stride, r, m);
            else if (d == 8) fillGroups<2, 8>(x, d, groups, stride, r, m);
            else fillGroups<2, 0>(x, d, groups, stride, r, m);
        } else {
            if (d == 2) fillGroups<1, 2>(x, d, groups, stride, r, m);
            else if (d == 4) fillGroups<1, 4>(x, d, groups, stride, r, m);
            else if (d == 8) fillGroups<1, 8>(x, d, groups, stride, r, m);
            else fillGroups<1, 0>(x, d, groups, stride, r, m);
        }
        x += static_cast<ptrdiff_t>(groups) * d * id;
        j += groups * d;
        e += groups;
        for (; j < rest; ++j, x += id) {  // the last, partial group
            re[q * stride + e] = x[0];
            if (sig.complex) im[q * stride + e] = x[1];
            ++q;
        }
    } else {
        // Otherwise in arrival order, through the element pointers: each
        // sample goes to the next stream.
        const void *const *in = sig.frame + (i - sig.lineLength);
        int32_t p = k % d, e = k / d;
        if (sig.complex) {
            for (int32_t j = 0; j < rest; ++j) {
                const double *x = static_cast<const double *>(in[j]);
                re[p * stride + e] = x[0];
                im[p * stride + e] = x[1];
                if (++p == d) {
                    p = 0;
                    ++e;
                }
            }
        } else {
            for (int32_t j = 0; j < rest; ++j) {
                re[p * stride + e] = *static_cast<const double *>(in[j]);
                if (++p == d) {
                    p = 0;
                    ++e;
                }
            }
        }
    }
    for (int32_t p = 0; p < d; ++p) {
        for (int32_t e = t; e < stride; ++e) {
            re[p * stride + e] = 0.0;
            if (sig.complex) im[p * stride + e] = 0.0;
        }
    }
}

}  // namespace

bool kernelPathAvailable(KernelPath path) {
    switch (path) {
    case KernelPath::Sequential: return true;
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Sse2: return true;
#if !defined(_WIN32)
    // The Windows toolchain cannot align the stack beyond 16 bytes for
    // spilled wide registers; the wide paths are left to the other systems.
    case KernelPath::Avx2: return cpuPaths().avx2;
    case KernelPath::Avx512: return cpuPaths().avx512;
#endif
#endif
    default: return false;
    }
}

KernelPath selectedKernelPath() {
#if defined(QUENLATRO_KERNEL_PATH)
    const KernelPath forced = static_cast<KernelPath>(QUENLATRO_KERNEL_PATH);
    if (kernelPathAvailable(forced)) return forced;
#endif
    if (kernelPathAvailable(KernelPath::Avx512)) return KernelPath::Avx512;
    if (kernelPathAvailable(KernelPath::Avx2)) return KernelPath::Avx2;
    if (kernelPathAvailable(KernelPath::Sse2)) return KernelPath::Sse2;
    return KernelPath::Sequential;
}

bool runVectorKernel(const KernelCall &call, KernelPath path) {
    const LaneBlockFunction core = kernelPathAvailable(path) ? laneCore(path) : nullptr;
    if (core == nullptr) return false;

    const int32_t d = call.decimation;
    const int32_t m = call.rows;
    const int32_t l = call.lineLength;
    const int32_t f = call.frameSize;
    const int32_t p = call.outputPerChannel;
    const int32_t w = call.outputWidth;
    const KernelCursor start = loadCursor(call);

    // Positions outside their ranges, or coefficient pointers that are not at
    // the start of the current column: leave the call to the plain kernel.
    if (d < 1 || m < 1 || l < 1 || f < 1 || p < 1) return false;
    if (start.phase < 0 || start.phase >= d || start.tap < 0 || start.tap >= l ||
        start.out < 0 || start.out >= p)
        return false;
    if (start.realCoeff != call.realCoeffs + static_cast<ptrdiff_t>(start.phase) * m) return false;
    if (call.complexCoeffs &&
        start.imagCoeff != call.imagCoeffs + static_cast<ptrdiff_t>(start.phase) * m)
        return false;

    // How many output samples fit the scratch area at once.
    const int32_t parts = call.complexInput ? 2 : 1;
    int32_t blockOutputs = kStreamDoubles / parts / d - (m - 1) - kPad;
    if (blockOutputs > kMaxBlockOutputs) blockOutputs = kMaxBlockOutputs;
    if (blockOutputs < kMinBlockOutputs) return false;

    const LaneVariant variant = static_cast<LaneVariant>((call.complexInput ? 2 : 0) +
                                                         (call.complexCoeffs ? 1 : 0));
    const int32_t sd = call.complexOutput ? 2 : 1;   // doubles per Sums/OutBuff element
    const int32_t id = call.complexInput ? 2 : 1;    // doubles per input element

    alignas(64) double streams[kStreamDoubles];
    alignas(64) double results[2 * (kMaxBlockOutputs + kPad)];

    // Samples of the carried output sample still to come, then whole output
    // samples, then the start of the next one.
    const int32_t head = start.phase == 0 ? 0 : (d - start.phase < f ? d - start.phase : f);
    const int32_t bulkOutputs = (f - head) / d;
    const int32_t bulkSamples = bulkOutputs * d;
    const int32_t tail = f - head - bulkSamples;

    KernelCursor end = start;
    for (int32_t c = 0; c < call.channels; ++c) {
        // A one-channel view for the plain kernel, with local positions.
        int32_t phase = start.phase, tap = start.tap, out = start.out;
        uint8_t half = start.half ? 1 : 0;
        void *pointers[2] = {call.pointerWork[0], call.pointerWork[1]};
        KernelCall one = call;
        one.channels = 1;
        one.input = call.input + static_cast<ptrdiff_t>(c) * f;
        one.sums = call.sums + static_cast<ptrdiff_t>(c) * sd;
        one.tapDelayBuff = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * l * id;
        one.outBuff = call.outBuff + static_cast<ptrdiff_t>(c) * p * sd;
        one.phaseIdx = &phase;
        one.tapDelayIndex = &tap;
        one.outIdx = &out;
        one.inBuff1 = &half;
        one.pointerWork = pointers;

        if (head > 0) {
            one.frameSize = head;
            runSequentialKernel(one);
        }

        if (bulkOutputs > 0) {
            ChannelSignal sig;
            sig.line = one.tapDelayBuff;
            sig.frame = one.input + head;
            sig.contiguous = contiguousStorage(sig.frame, bulkSamples, id);
            sig.lineLength = l;
            sig.oldest = tap + 1 == l ? 0 : tap + 1;
            sig.complex = call.complexInput;

            LaneBlock block;
            block.decimation = d;
            block.rows = m;
            block.coeffRe = call.realCoeffs;
            block.coeffIm = call.imagCoeffs;
            block.resultRe = results;
            block.resultIm = results + kMaxBlockOutputs + kPad;
            block.firstRe = one.sums[0];
            block.firstIm = sd == 2 ? one.sums[1] : 0.0;

            for (int32_t done = 0; done < bulkOutputs; done += block.outputs) {
                const int32_t n = bulkOutputs - done < blockOutputs ? bulkOutputs - done : blockOutputs;
                const int32_t t = m - 1 + n;
                block.outputs = n;
                block.streamStride = t + kPad;
                block.streamRe = streams;
                block.streamIm = streams + static_cast<ptrdiff_t>(d) * block.streamStride;
                // Output `done` starts at linear sample L + done*D; its
                // oldest tap reads (M-1)*D samples before that.
                fillStreams(sig, l + done * d - (m - 1) * d, d, t, block.streamStride,
                            streams, streams + static_cast<ptrdiff_t>(d) * block.streamStride);
                core(variant, block);
                block.firstRe = 0.0;
                block.firstIm = 0.0;

                // Into the current half, in runs that end where a half fills.
                for (int32_t k = 0; k < n;) {
                    const int32_t run = n - k < p - out ? n - k : p - out;
                    double *dst = one.outBuff + (static_cast<ptrdiff_t>(half ? w : 0) + out) * sd;
                    if (sd == 2) {
                        for (int32_t i = 0; i < run; ++i) {
                            dst[2 * i] = block.resultRe[k + i];
                            dst[2 * i + 1] = block.resultIm[k + i];
                        }
                    } else {
                        for (int32_t i = 0; i < run; ++i) dst[i] = block.resultRe[k + i];
                    }
                    k += run;
                    out += run;
                    if (out == p) {
                        out = 0;
                        half = half ? 0 : 1;
                    }
                }
            }
            one.sums[0] = 0.0;
            if (sd == 2) one.sums[1] = 0.0;

            // The delay line as the plain steps leave it: the newest L samples.
            const int32_t from = bulkSamples > l ? bulkSamples - l : 0;
            int32_t pos = static_cast<int32_t>((static_cast<int64_t>(tap) + 1 + from) % l);
            for (int32_t i = from; i < bulkSamples; ++i) {
                const double *x = sig.contiguous != nullptr
                                      ? sig.contiguous + static_cast<ptrdiff_t>(i) * id
                                      : static_cast<const double *>(sig.frame[i]);
                double *slot = one.tapDelayBuff + static_cast<ptrdiff_t>(pos) * id;
                slot[0] = x[0];
                if (id == 2) slot[1] = x[1];
                if (++pos == l) pos = 0;
            }
            tap = static_cast<int32_t>((static_cast<int64_t>(tap) + bulkSamples) % l);
            phase = 0;
            pointers[0] = const_cast<double *>(call.realCoeffs);
            if (call.complexCoeffs) pointers[1] = const_cast<double *>(call.imagCoeffs);
        }

        if (tail > 0) {
            one.input += head + bulkSamples;
            one.frameSize = tail;
            runSequentialKernel(one);
        }

        one.frameSize = f;
        end = loadCursor(one);
    }
    storeCursor(call, end);
    return true;
}

void runKernel(const KernelCall &call) {
    const KernelPath path = selectedKernelPath();
    if (path == KernelPath::Sequential || !runVectorKernel(call, path)) runSequentialKernel(call);
}

}  // namespace quenlatro
