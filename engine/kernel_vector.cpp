// kernel_vector.cpp - the vectorized kernel's driver and the path dispatch.
//
// Per channel, a lane core computes every output sample the call touches
// from polyphase streams that hold a linear copy of the needed history and
// frame (or, for a core that says so, from those samples in order:
// readsLinear): the sample carried in from the last call (its lane takes the
// partial sum from Sums at the stored phase), the whole ones, and the one
// the call leaves unfinished (its partial sum after its last phase present
// goes back to Sums). The driver then leaves the delay line, the positions,
// Sums and OutBuff as the plain kernel's steps over the same samples would.
// When a channel's element pointers point at one array, sample after sample
// (every pointer is checked, each call), the fill reads that array directly;
// otherwise it reads through the pointers one by one, so any arrangement of
// the input elements is fine. A channel's outputs go in blocks of a few
// hundred, so the streams stay in the first-level cache, and while the lanes
// compute one block the next block's frame samples are asked for: the frame
// usually comes from memory. Calls that complete no output sample go to the
// plain kernel.
//
// All scratch memory is a bounded area on the stack; nothing is allocated.
#include "engine/kernel_vector.h"

#include <string.h>

namespace quenlatro {

namespace {

// Scratch for the polyphase streams (doubles), and the largest number of
// output samples one lane block computes. The streams, the staged copy, the
// results and a lane core's own copies keep the output method within 64 KiB
// of stack (tests/check_stack_usage.py checks every build).
constexpr int32_t kStreamDoubles = 3584;
constexpr int32_t kMaxBlockOutputs = 256;
constexpr int32_t kPad = 8;          // lanes a last group may run past the block
// Streams start 8 doubles apart (64 bytes), so a split writes whole vectors
// of rows up to the stride and no further.
constexpr int32_t kStrideAlign = 8;
// Linear copy of a block's samples for the staged fill (doubles).
constexpr int32_t kStageDoubles = 1536;
constexpr int32_t kMinBlockOutputs = 16;
// Calls that complete fewer output samples per channel than this are run by
// the plain kernel: the lanes need the carried sample finished. (runKernel
// also leaves calls to it that are too small for the lanes to pay.)
constexpr int32_t kMinLaneOutputs = 1;

const LaneCore *laneCore(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Sse2: return &kLaneCoreSse2;
    case KernelPath::Avx2: return &kLaneCoreAvx2;
    case KernelPath::Avx512: return &kLaneCoreAvx512;
#endif
    default: return nullptr;
    }
}

struct CpuPaths {
    bool avx2 = false;
    bool avx512 = false;
};

// What the CPU (and the operating system's register saving) supports, read
// from the runtime's CPU model, which its start-up code fills when the
// library is loaded; asked on every call, so the library keeps no cache of
// its own and takes no lock for one.
CpuPaths cpuPaths() {
    CpuPaths p;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    p.avx2 = __builtin_cpu_supports("avx2") != 0;
    p.avx512 = __builtin_cpu_supports("avx512f") != 0;
#endif
    return p;
}

// Reads sample i of the channel's linear signal: i < L is history (oldest
// first) from the circular delay line, i >= L is frame sample i - L.
struct ChannelSignal {
    const double *line;              // the channel's delay line
    const void *const *frame;        // the call's frame samples
    const double *contiguous;        // their storage when it is one array, else null
    int32_t lineLength;              // L
    int32_t oldest;                  // line position of history sample 0
    bool complex;
};

// The history part of the linear samples first .. first + count - 1 (those
// below L), in order: the circular line holds it in at most two straight
// segments, from the right position to the end and from the start. Calls
// visit(segment, samples) for each.
template <typename Visit>
void forHistory(const ChannelSignal &sig, int32_t first, int32_t count, Visit visit) {
    if (first >= sig.lineLength) return;
    const int32_t id = sig.complex ? 2 : 1;
    int32_t pos = sig.oldest + first;
    if (pos >= sig.lineLength) pos -= sig.lineLength;
    int32_t want = sig.lineLength - first < count ? sig.lineLength - first : count;
    while (want > 0) {
        const int32_t run = sig.lineLength - pos < want ? sig.lineLength - pos : want;
        visit(sig.line + static_cast<ptrdiff_t>(pos) * id, run);
        want -= run;
        pos = 0;
    }
}

// How far ahead (doubles) the fill asks for the input array: the frame
// usually comes from memory, and single-double loads alone keep too few
// cache-line fetches in flight.
constexpr int32_t kPrefetchAhead = 512;

// Whole groups of D consecutive samples of one array (ID doubles each) into
// D streams: sample q of group g goes to element g of stream q. The core
// splits whole vectors of groups (a group is a row of D*ID doubles, each
// double going to its own column); the rest go one by one. DF is D when
// known here (the group is then unrolled), else 0 and d is used.
template <int ID, int DF>
void fillGroups(const LaneCore &core, const double *x, int32_t d, int32_t groups, int32_t stride,
                double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    int32_t g = 0;
    if (dd * ID <= 8) {
        double *columns[8];
        for (int32_t q = 0; q < dd; ++q) {
            columns[q * ID] = re + static_cast<ptrdiff_t>(q) * stride;
            if (ID == 2) columns[q * ID + 1] = im + static_cast<ptrdiff_t>(q) * stride;
        }
        g = core.splitColumns(x, dd * ID, groups, columns);
        x += static_cast<ptrdiff_t>(g) * dd * ID;
    }
    // One request per cache line of input (8 doubles), or per group.
    const int32_t every = DF > 0 && DF * ID < 8 ? 8 / (DF * ID) : 1;
    for (; g < groups; ++g, x += dd * ID) {
        if (every == 1 || g % every == 0) __builtin_prefetch(x + kPrefetchAhead);
        #pragma GCC unroll 8
        for (int32_t q = 0; q < dd; ++q) {
            re[q * stride + g] = x[q * ID];
            if (ID == 2) im[q * stride + g] = x[q * ID + 1];
        }
    }
}

// Samples of one array (ID doubles each) into the streams at linear
// offsets k .. k + count - 1 (offset k is element k / D of stream k % D):
// up to the next whole group one by one, then whole groups, then the rest.
// DF is D when known here (the divisions are then shifts), else 0.
template <int ID, int DF>
void fillRun(const LaneCore &core, const double *x, int32_t k, int32_t count, int32_t d,
             int32_t stride, double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    int32_t j = 0, q = k % dd, e = k / dd;
    for (; j < count && q != 0; ++j, x += ID) {
        re[q * stride + e] = x[0];
        if (ID == 2) im[q * stride + e] = x[1];
        if (++q == dd) {
            q = 0;
            ++e;
        }
    }
    const int32_t groups = (count - j) / dd;
    fillGroups<ID, DF>(core, x, dd, groups, stride, re + e, im + e);
    x += static_cast<ptrdiff_t>(groups) * dd * ID;
    j += groups * dd;
    e += groups;
    for (; j < count; ++j, x += ID) {  // the last, partial group
        re[q * stride + e] = x[0];
        if (ID == 2) im[q * stride + e] = x[1];
        ++q;
    }
}

// Fills D polyphase streams with the linear samples first .. first + D*T - 1
// (those below first + available; the rest are zero): sample first + t*D + p
// goes to element t of stream p. Pads each stream with zeros up to the
// stride.
template <int ID, int DF>
void fillStreams(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                 int32_t t, int32_t available, int32_t stride, double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    const int32_t count = dd * t < available ? dd * t : available;
    int32_t k = 0;
    forHistory(sig, first, count, [&](const double *segment, int32_t run) {
        fillRun<ID, DF>(core, segment, k, run, dd, stride, re, im);
        k += run;
    });
    const int32_t i = first + k;
    // Frame part. Stored as one array: read in arrival order, a whole
    // group of D samples (one per stream) at a time.
    const int32_t rest = count - k;
    if (sig.contiguous != nullptr && rest > 0) {
        fillRun<ID, DF>(core, sig.contiguous + static_cast<ptrdiff_t>(i - sig.lineLength) * ID, k,
                        rest, dd, stride, re, im);
    } else {
        // Otherwise in arrival order, through the element pointers: each
        // sample goes to the next stream.
        const void *const *in = sig.frame + (i - sig.lineLength);
        int32_t p = k % dd, e = k / dd;
        for (int32_t j = 0; j < rest; ++j) {
            const double *x = static_cast<const double *>(in[j]);
            re[p * stride + e] = x[0];
            if (ID == 2) im[p * stride + e] = x[1];
            if (++p == dd) {
                p = 0;
                ++e;
            }
        }
    }
    for (int32_t off = count; off < dd * t; ++off) {  // past the frame's end
        re[(off % dd) * stride + off / dd] = 0.0;
        if (ID == 2) im[(off % dd) * stride + off / dd] = 0.0;
    }
    const int32_t padding = stride - t;
    for (int32_t p = 0; p < dd; ++p) {
        memset(re + static_cast<ptrdiff_t>(p) * stride + t, 0, sizeof(double) * padding);
        if (ID == 2) memset(im + static_cast<ptrdiff_t>(p) * stride + t, 0, sizeof(double) * padding);
    }
}

using FillFunction = void (*)(const LaneCore &, const ChannelSignal &, int32_t, int32_t, int32_t,
                              int32_t, int32_t, double *, double *);

FillFunction fillFunction(bool complex, int32_t d) {
    if (complex) {
        if (d == 2) return fillStreams<2, 2>;
        if (d == 4) return fillStreams<2, 4>;
        if (d == 8) return fillStreams<2, 8>;
        return fillStreams<2, 0>;
    }
    if (d == 2) return fillStreams<1, 2>;
    if (d == 4) return fillStreams<1, 4>;
    if (d == 8) return fillStreams<1, 8>;
    return fillStreams<1, 0>;
}

// Copies the linear samples first .. first + count - 1 into `to`, in order:
// history from the circular line (at most two straight segments), then the
// frame, read as one array or through the element pointers.
void stageSamples(const ChannelSignal &sig, int32_t first, int32_t count, double *to) {
    const int32_t id = sig.complex ? 2 : 1;
    int32_t k = 0;
    forHistory(sig, first, count, [&](const double *segment, int32_t run) {
        memcpy(to, segment, sizeof(double) * id * run);
        to += static_cast<ptrdiff_t>(run) * id;
        k += run;
    });
    const int32_t i = first + k;
    const int32_t rest = count - k;
    if (rest > 0 && sig.contiguous != nullptr) {
        memcpy(to, sig.contiguous + static_cast<ptrdiff_t>(i - sig.lineLength) * id,
               sizeof(double) * id * rest);
    } else if (rest > 0) {
        const void *const *in = sig.frame + (i - sig.lineLength);
        for (int32_t j = 0; j < rest; ++j) {
            const double *x = static_cast<const double *>(in[j]);
            to[j * id] = x[0];
            if (id == 2) to[j * id + 1] = x[1];
        }
    }
}

// The staged fill, for blocks that read the delay line or a frame stored
// element by element: the block's samples are first copied in order into
// one linear array, with zeros up to D streams of `stride` elements, which
// is then split into the streams in whole vectors of rows, with no partial
// groups at the seams. The copy must fit `stage`: D * stride samples.
void fillStaged(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                int32_t t, int32_t available, int32_t stride, double *re, double *im,
                double *stage) {
    const int32_t id = sig.complex ? 2 : 1;
    const int32_t total = d * stride;                 // samples the streams hold
    const int32_t count = d * t < available ? d * t : available;
    stageSamples(sig, first, count, stage);
    memset(stage + static_cast<ptrdiff_t>(count) * id, 0, sizeof(double) * id * (total - count));

    // Row g of the copy (D samples) is element g of every stream.
    const int32_t width = d * id;
    int32_t g = 0;
    if (width <= 8) {
        double *columns[8];
        for (int32_t q = 0; q < d; ++q) {
            columns[q * id] = re + static_cast<ptrdiff_t>(q) * stride;
            if (id == 2) columns[q * id + 1] = im + static_cast<ptrdiff_t>(q) * stride;
        }
        g = core.splitColumns(stage, width, stride, columns);
    }
    for (; g < stride; ++g) {
        const double *row = stage + static_cast<ptrdiff_t>(g) * width;
        for (int32_t q = 0; q < d; ++q) {
            re[q * stride + g] = row[q * id];
            if (id == 2) im[q * stride + g] = row[q * id + 1];
        }
    }
}

}  // namespace

bool kernelPathAvailable(KernelPath path) {
    switch (path) {
    case KernelPath::Sequential: return true;
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Sse2: return true;
    case KernelPath::Avx2: return cpuPaths().avx2;
    case KernelPath::Avx512: return cpuPaths().avx512;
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

namespace {

// Position mod l, for a position >= 0; frames shorter than the delay line
// need no division.
inline int32_t wrapPosition(int64_t position, int32_t l) {
    if (position < l) return static_cast<int32_t>(position);
    if (position < 2 * static_cast<int64_t>(l)) return static_cast<int32_t>(position - l);
    return static_cast<int32_t>(position % l);
}

// How the blocks of a filter too long for the scratch area are split into
// passes: a pass takes `phases` phases with all their rows, or, when one
// phase's stream does not fit, `rows` rows of one phase. Both are spread
// evenly over the passes.
struct PassPlan {
    int32_t phases;
    int32_t rows;
};

inline int32_t alignStride(int32_t elements) {
    return (elements + kStrideAlign - 1) / kStrideAlign * kStrideAlign;
}

PassPlan planPasses(int32_t d, int32_t m, int32_t parts) {
    const int32_t budget = kStreamDoubles / parts;  // doubles of each part's streams
    const int32_t whole = alignStride(m - 1 + kMaxBlockOutputs + kPad);
    if (whole <= budget) {
        const int32_t most = budget / whole;
        const int32_t count = (d + most - 1) / most;
        return PassPlan{(d + count - 1) / count, m};
    }
    const int32_t most = budget - kMaxBlockOutputs - kPad - (kStrideAlign - 1) + 1;
    const int32_t count = (m + most - 1) / most;
    return PassPlan{1, (m + count - 1) / count};
}

// One stream of a pass: the linear samples s0, s0 + D, ... (count of them;
// those from `end` on read as zero), then zeros up to the stride.
template <int ID>
void gatherPhase(const ChannelSignal &sig, int32_t s0, int32_t d, int32_t count, int32_t end,
                 int32_t stride, double *re, double *im) {
    const int32_t l = sig.lineLength;
    int32_t t = 0;
    int64_t s = s0;
    if (s < l) {
        int64_t pos = sig.oldest + s;
        if (pos >= l) pos -= l;
        for (; t < count && s < l; ++t, s += d) {
            const double *x = sig.line + pos * ID;
            re[t] = x[0];
            if (ID == 2) im[t] = x[1];
            pos += d;
            while (pos >= l) pos -= l;
        }
    }
    const int32_t stop = static_cast<int64_t>(s) + static_cast<int64_t>(count - t) * d <= end
                             ? count
                             : t + static_cast<int32_t>((end - s + d - 1) / d);
    if (t < stop && sig.contiguous != nullptr) {
        const double *x = sig.contiguous + (s - l) * ID;
        for (; t < stop; ++t, x += static_cast<ptrdiff_t>(d) * ID) {
            re[t] = x[0];
            if (ID == 2) im[t] = x[1];
        }
    } else if (t < stop) {
        const void *const *in = sig.frame + (s - l);
        for (; t < stop; ++t, in += d) {
            const double *x = static_cast<const double *>(*in);
            re[t] = x[0];
            if (ID == 2) im[t] = x[1];
        }
    }
    for (; t < stride; ++t) {
        re[t] = 0.0;
        if (ID == 2) im[t] = 0.0;
    }
}

// A block of outputs in the plan's passes, in the plain kernel's order: the
// phases in turn and, within a phase, its rows in turn. The block's first
// linear sample is `first`; samples from `end` on read as zero. Only the
// first pass asks for the block's prefetch.
void runPasses(const LaneCore &core, LaneVariant variant, const ChannelSignal &sig, int32_t first,
               int32_t end, const PassPlan &plan, LaneBlock &block, double *streams) {
    const int32_t d = block.decimation, m = block.rows, n = block.outputs;
    for (int32_t p0 = 0; p0 < d; p0 += plan.phases) {
        const int32_t p1 = d - p0 < plan.phases ? d : p0 + plan.phases;
        for (int32_t r0 = 0; r0 < m; r0 += plan.rows) {
            const int32_t r1 = m - r0 < plan.rows ? m : r0 + plan.rows;
            const int32_t t = r1 - r0 - 1 + n;
            const int32_t stride = alignStride(t + kPad);
            // Element 0 of phase q's stream: output 0's row r1-1.
            const int32_t passFirst = first + (m - r1) * d;
            double *im = streams + static_cast<ptrdiff_t>(p1 - p0) * stride;
            for (int32_t q = p0; q < p1; ++q) {
                double *re = streams + static_cast<ptrdiff_t>(q - p0) * stride;
                if (sig.complex)
                    gatherPhase<2>(sig, passFirst + q, d, t, end, stride, re, im + (re - streams));
                else
                    gatherPhase<1>(sig, passFirst + q, d, t, end, stride, re, nullptr);
            }
            block.phaseBegin = p0;
            block.phaseEnd = p1;
            block.rowBegin = r0;
            block.rowEnd = r1;
            block.streamStride = stride;
            block.streamRe = streams;
            block.streamIm = im;
            core.block(variant, block);
            block.resume = true;
            block.prefetch = nullptr;
            block.prefetchCount = 0;
        }
    }
}

// The vectorized kernel on one width's core; runVectorKernel without the
// check that the CPU has the path.
bool runLanes(const KernelCall &call, const LaneCore *core) {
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

    // How many output samples fit the scratch area at once. Filters whose
    // streams leave too few go in passes over blocks of the largest size.
    const int32_t parts = call.complexInput ? 2 : 1;
    // (Most filters take the largest block; the division is left to the rest.)
    const int32_t overhead = kPad + kStrideAlign - 1;  // a stream's elements past M-1 + n
    int32_t blockOutputs = kMaxBlockOutputs;
    PassPlan passes{d, m};
    if (static_cast<int64_t>(m - 1 + kMaxBlockOutputs + overhead) * d * parts > kStreamDoubles) {
        blockOutputs = kStreamDoubles / parts / d - (m - 1) - overhead;
        if (blockOutputs < kMinBlockOutputs) {
            blockOutputs = kMaxBlockOutputs;
            passes = planPasses(d, m, parts);
        }
    }
    const bool onePass = passes.phases == d && passes.rows == m;

    const LaneVariant variant = static_cast<LaneVariant>((call.complexInput ? 2 : 0) +
                                                         (call.complexCoeffs ? 1 : 0));
    const int32_t sd = call.complexOutput ? 2 : 1;   // doubles per Sums/OutBuff element
    const int32_t id = call.complexInput ? 2 : 1;    // doubles per input element

    alignas(64) double streams[kStreamDoubles];
    alignas(64) double linear[kStageDoubles];
    alignas(64) double results[2 * (kMaxBlockOutputs + kPad)];
    KernelCursor end = start;

    // The call's samples finish the output sample carried in (when the phase
    // is not 0), then make whole output samples, and may start one more that
    // stays unfinished. The lanes compute all of them: the carried sample's
    // lane takes the carried sum at its phase, and the unfinished sample's
    // partial sum is kept after its last phase present.
    const int32_t spanned = start.phase + f;   // phases from the carried sample's phase 0
    const int32_t complete = spanned / d;
    const int32_t tailPhases = spanned % d;
    const int32_t outputs = complete + (tailPhases > 0 ? 1 : 0);
    if (complete < kMinLaneOutputs) {
        runSequentialKernel(call);
        return true;
    }

    const FillFunction fill = fillFunction(call.complexInput, d);
    // Where the newest L samples go in each delay line, and the position
    // after the call: the same for every channel.
    const int32_t from = f > l ? f - l : 0;
    const int32_t firstSlot = wrapPosition(static_cast<int64_t>(start.tap) + 1 + from, l);
    end.tap = wrapPosition(static_cast<int64_t>(start.tap) + f, l);

    // The frame samples up to which a block of n outputs from output done
    // reads (its last output's newest sample, frame index, at most F).
    const auto frameEnd = [&](int32_t done, int32_t n) {
        const int64_t end = static_cast<int64_t>(done + n) * d - start.phase;
        return static_cast<int32_t>(end < f ? (end > 0 ? end : 0) : f);
    };

    // The first block's frame samples are asked for before the pointer
    // check and the history copy, which then run while they arrive.
    {
        const int32_t firstEnd = frameEnd(0, outputs < blockOutputs ? outputs : blockOutputs);
        for (int32_t s = 0; s < firstEnd; s += 8 / id) __builtin_prefetch(call.input[s]);
    }

    for (int32_t c = 0; c < call.channels; ++c) {
        const void *const *in = call.input + static_cast<ptrdiff_t>(c) * f;
        double *sums = call.sums + static_cast<ptrdiff_t>(c) * sd;
        double *line = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * l * id;
        double *channelOut = call.outBuff + static_cast<ptrdiff_t>(c) * p * sd;
        int32_t out = start.out;
        bool half = start.half;

        ChannelSignal sig;
        sig.line = line;
        sig.frame = in;
        sig.contiguous = core->evenlySpaced(in, f, sizeof(double) * static_cast<uintptr_t>(id))
                             ? static_cast<const double *>(in[0])
                             : nullptr;
        sig.lineLength = l;
        sig.oldest = start.tap + 1 == l ? 0 : start.tap + 1;
        sig.complex = call.complexInput;

        double tailRe = 0.0, tailIm = 0.0;
        LaneBlock block;
        block.prefetchStep = 8 / id;  // one request per cache line
        block.decimation = d;
        block.rows = m;
        block.coeffRe = call.realCoeffs;
        block.coeffIm = call.imagCoeffs;
        block.resultRe = results;
        block.resultIm = results + kMaxBlockOutputs + kPad;
        block.tailRe = &tailRe;
        block.tailIm = &tailIm;
        block.firstRe = sums[0];
        block.firstIm = sd == 2 ? sums[1] : 0.0;
        block.firstPhase = start.phase;

        for (int32_t done = 0; done < outputs; done += block.outputs) {
            const int32_t n = outputs - done < blockOutputs ? outputs - done : blockOutputs;
            // While the lanes compute, the frame samples the next block
            // adds (or the next channel's first block) are asked for.
            const int32_t reach = frameEnd(done, n);
            if (done + n < outputs) {
                const int32_t left = outputs - done - n;
                const int32_t next = left < blockOutputs ? left : blockOutputs;
                block.prefetch = in + reach;
                block.prefetchCount = frameEnd(done + n, next) - reach;
            } else if (c + 1 < call.channels) {
                block.prefetch = in + f;
                block.prefetchCount = frameEnd(0, outputs < blockOutputs ? outputs : blockOutputs);
            } else {
                block.prefetch = nullptr;
                block.prefetchCount = 0;
            }
            const bool last = done + n == outputs;
            const int32_t t = m - 1 + n;
            block.outputs = n;
            block.tailPhases = last ? tailPhases : 0;
            // Output k's phase 0 is linear sample L - phase + k*D (history
            // first, then the frame); its oldest tap reads (M-1)*D before.
            const int32_t first = l - start.phase + (done - (m - 1)) * d;
            const int32_t available = l + f - first;
            const int32_t count = d * t < available ? d * t : available;
            block.phaseBegin = 0;
            block.phaseEnd = d;
            block.rowBegin = 0;
            block.rowEnd = m;
            block.resume = false;
            block.linear = nullptr;
            block.linearCount = 0;
            if (!onePass) {
                runPasses(*core, variant, sig, first, l + f, passes, block, streams);
            } else {
                // A core that takes the block from its linear samples reads the
                // frame itself, or a copy of them where the block starts in the
                // delay line or the frame is stored element by element.
                if (core->readsLinear(variant, block)) {
                    if (first >= l && sig.contiguous != nullptr) {
                        block.linear = sig.contiguous + static_cast<ptrdiff_t>(first - l) * id;
                        block.linearCount = count;
                    } else if (static_cast<int64_t>(count) * id <= kStageDoubles) {
                        stageSamples(sig, first, count, linear);
                        block.linear = linear;
                        block.linearCount = count;
                    }
                }
                // Otherwise the streams: blocks that read the delay line, or a
                // frame stored element by element, go through the staged fill
                // (whole rows of vectors, streams 64 bytes apart); the others
                // split the frame directly, as do blocks too large for the copy.
                const int32_t alignedStride = alignStride(t + kPad);
                const bool stage = (first < l || sig.contiguous == nullptr) &&
                                   static_cast<int64_t>(d) * alignedStride * id <= kStageDoubles;
                block.streamStride = stage ? alignedStride : t + kPad;
                block.streamRe = streams;
                double *streamIm = streams + static_cast<ptrdiff_t>(d) * block.streamStride;
                block.streamIm = streamIm;
                if (block.linear == nullptr) {
                    if (stage)
                        fillStaged(*core, sig, first, d, t, available, block.streamStride, streams,
                                   streamIm, linear);
                    else
                        fill(*core, sig, first, d, t, available, block.streamStride, streams,
                             streamIm);
                }
                core->block(variant, block);
            }
            block.firstRe = 0.0;
            block.firstIm = 0.0;
            block.firstPhase = 0;

            // Into the current half, in runs that end where a half fills.
            const int32_t finished = last && tailPhases > 0 ? n - 1 : n;
            for (int32_t k = 0; k < finished;) {
                const int32_t run = finished - k < p - out ? finished - k : p - out;
                double *dst = channelOut + (static_cast<ptrdiff_t>(half ? w : 0) + out) * sd;
                if (sd == 2) {
                    for (int32_t i = 0; i < run; ++i) {
                        dst[2 * i] = block.resultRe[k + i];
                        dst[2 * i + 1] = block.resultIm[k + i];
                    }
                } else {
                    memcpy(dst, block.resultRe + k, sizeof(double) * run);
                }
                k += run;
                out += run;
                if (out == p) {
                    out = 0;
                    half = !half;
                }
            }
        }
        sums[0] = tailRe;
        if (sd == 2) sums[1] = tailIm;

        // The delay line as the plain steps leave it: the newest L samples,
        // in at most two straight segments of the circular line.
        int32_t pos = firstSlot;
        for (int32_t i = from; i < f;) {
            const int32_t run = f - i < l - pos ? f - i : l - pos;
            double *slot = line + static_cast<ptrdiff_t>(pos) * id;
            if (sig.contiguous != nullptr) {
                memcpy(slot, sig.contiguous + static_cast<ptrdiff_t>(i) * id, sizeof(double) * id * run);
            } else {
                for (int32_t j = 0; j < run; ++j) {
                    const double *x = static_cast<const double *>(in[i + j]);
                    slot[j * id] = x[0];
                    if (id == 2) slot[j * id + 1] = x[1];
                }
            }
            i += run;
            pos = 0;
        }
        end.out = out;
        end.half = half;
    }
    end.phase = tailPhases;
    end.realCoeff = call.realCoeffs + static_cast<ptrdiff_t>(tailPhases) * m;
    if (call.complexCoeffs) end.imagCoeff = call.imagCoeffs + static_cast<ptrdiff_t>(tailPhases) * m;
    storeCursor(call, end);
    return true;
}

// True for calls too small for the lanes to pay: the plain kernel's chain of
// additions is short, while the lanes first copy the history and the frame
// into streams (docs/kernel.md gives the measured crossing).
bool plainKernelPays(const KernelCall &call) {
    const int64_t phase = *call.phaseIdx;
    if (call.decimation < 1 || phase < 0 || phase >= call.decimation) return false;
    const int64_t complete = (phase + call.frameSize) / call.decimation;  // per channel
    const int64_t taps = complete * call.rows * call.decimation;           // their multiply-adds
    return complete < 2 || taps < 256;
}

}  // namespace

bool runLaneKernel(const KernelCall &call, const LaneCore &core) { return runLanes(call, &core); }

bool runVectorKernel(const KernelCall &call, KernelPath path) {
    const LaneCore *core = kernelPathAvailable(path) ? laneCore(path) : nullptr;
    return core != nullptr && runLanes(call, core);
}

void runKernel(const KernelCall &call) {
    // selectedKernelPath only returns paths this build has and the CPU runs.
    const LaneCore *core = laneCore(selectedKernelPath());
    if (core == nullptr || plainKernelPays(call) || !runLanes(call, core)) runSequentialKernel(call);
}

}  // namespace quenlatro
