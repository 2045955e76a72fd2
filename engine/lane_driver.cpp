// lane_driver.cpp - the vectorized kernel's driver (lane_driver.h): a call
// planned once, then per channel its blocks filled, computed and emitted,
// and the channel's history stored.
#include "engine/lane_driver.h"

#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/kernel_terms.h"
#include "engine/lane_fill.h"
#include "host/copy_doubles.h"

namespace quenlatro {

namespace {

// Scratch for the polyphase streams (doubles), and the largest number of
// output samples one lane block computes. The streams, the staged copy, the
// results and a lane core's own copies keep the output method within 64 KiB
// of stack (tests/check_stack_usage.py checks every build).
constexpr int32_t kStreamDoubles = 3584;
constexpr int32_t kMaxBlockOutputs = 256;
constexpr int32_t kPad = 8;          // lanes a last group may run past the block
// Each part (real, imaginary) of the lanes' results.
constexpr int32_t kResultDoubles = kMaxBlockOutputs + kMaxTailOutputs + kPad;
// Streams start 8 doubles apart (64 bytes), so a split writes whole vectors
// of rows up to the stride and no further.
constexpr int32_t kStrideAlign = 8;
// A stream's elements past the M-1 + n a block of n outputs reads: the
// padding, and the most an aligned stride adds.
constexpr int32_t kStreamOverhead = kPad + kStrideAlign - 1;
// Linear copy of a block's samples for the staged fill (doubles).
constexpr int32_t kStageDoubles = 1536;
constexpr int32_t kMinBlockOutputs = 16;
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

// Stream elements a block of n outputs reads past each stream's last: the
// lanes of its last vector beyond the outputs, consecutive or transposed
// (n rounded up to whole vectors either way). They are zeroed; the rest of
// the padding is never read.
inline int32_t lanesPastOutputs(const LaneCore &core, int32_t n) {
    return (n + core.lanes - 1) / core.lanes * core.lanes - n;
}

// `outputs` is the most a block computes.
PassPlan planPasses(int32_t d, int32_t m, int32_t parts, int32_t outputs) {
    const int32_t budget = kStreamDoubles / parts;  // doubles of each part's streams
    const int32_t whole = alignStride(m - 1 + outputs + kPad);
    if (whole <= budget) {
        const int32_t most = budget / whole;
        const int32_t count = (d + most - 1) / most;
        return PassPlan{(d + count - 1) / count, m};
    }
    const int32_t most = budget - outputs - kStreamOverhead + 1;
    const int32_t count = (m + most - 1) / most;
    return PassPlan{1, (m + count - 1) / count};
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
            gatherPass(core, sig, passFirst + p0, d, p1 - p0, t, end, stride,
                       lanesPastOutputs(core, n), streams, im);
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
            block.prefetchSamples = nullptr;
            block.prefetchCount = 0;
        }
    }
}

// What a call shares across its channels, worked out once. The call's
// samples finish the output sample carried in (when the phase is not 0),
// then make whole output samples, and may start one more that stays
// unfinished; the lanes compute all of them.
struct CallPlan {
    int32_t d, m, l, f, p, w;      // the call's quantities (KernelCall)
    int32_t sd;                    // doubles per Sums/OutBuff element
    int32_t id;                    // doubles per input element
    LaneVariant variant;
    KernelCursor start;            // the stored positions
    int32_t blockOutputs;          // output samples a block computes at most
    PassPlan passes;               // how a block's phases and rows are split
    bool onePass;                  // the whole block in one pass
    bool shortPhases;              // the core takes every block from its linear samples,
    int32_t stagedOutputs;         //   at most this many outputs a block where they are staged
    int32_t tailPhases;            // phases of the unfinished sample present (0: none)
    int32_t outputs;               // output samples each channel computes
    bool carriedAlone;             // the carried one is finished ahead of the lanes (finishCarried)
    int32_t from;                  // the first frame sample the delay line keeps,
    int32_t firstSlot;             //   its position there,
    int32_t endTap;                //   and the newest sample's position after the call
};

// How many output samples fit the scratch area at once. Filters whose
// streams leave too few go in passes over blocks of the largest size, or
// of all the call's outputs when they are fewer: a call of few outputs
// then takes more phases a pass. (Most filters take the largest block; the
// division is left to the rest.)
// Filters of few taps a phase that the core reads from their linear samples
// need no streams: their blocks take the largest size where they read the
// frame in place, and where they are staged (in the streams' area) as many
// outputs as the copy holds.
void planBlocks(CallPlan &plan, const LaneCore &core) {
    const int32_t parts = plan.id;  // streams of real parts, and of imaginary parts
    plan.blockOutputs = kMaxBlockOutputs;
    plan.passes = PassPlan{plan.d, plan.m};
    plan.shortPhases = false;
    plan.stagedOutputs = 0;
    if (shortPhaseRows(plan.m, plan.d, core.lanes)) {
        const int32_t staged = kStreamDoubles / (plan.d * parts) - (plan.m - 1);
        if (staged >= 1) {
            plan.shortPhases = true;
            plan.stagedOutputs = staged < kMaxBlockOutputs ? staged : kMaxBlockOutputs;
            plan.onePass = true;
            return;
        }
    }
    const int32_t wanted = plan.outputs < kMaxBlockOutputs ? plan.outputs : kMaxBlockOutputs;
    if (static_cast<int64_t>(plan.m - 1 + wanted + kStreamOverhead) * plan.d * parts > kStreamDoubles) {
        plan.blockOutputs = kStreamDoubles / parts / plan.d - (plan.m - 1) - kStreamOverhead;
        // Whole vectors of lanes: with the carried sample alone, a frame of
        // 4096 at D = 64 then goes as 32 and 32 outputs, not 34 and 31.
        if (plan.blockOutputs > core.lanes) plan.blockOutputs -= plan.blockOutputs % core.lanes;
        if (plan.blockOutputs < kMinBlockOutputs) {
            // The passes hold a last block that the channel's last few
            // outputs join (joinsTail).
            plan.blockOutputs = kMaxBlockOutputs;
            const int32_t most =
                plan.outputs > kMaxBlockOutputs ? kMaxBlockOutputs + core.tailOutputs : wanted;
            plan.passes = planPasses(plan.d, plan.m, parts, most);
        }
    }
    plan.onePass = plan.passes.phases == plan.d && plan.passes.rows == plan.m;
}

// Whether each channel's carried output sample is finished on its own
// before the lanes take the rest: where the streams' area limits the
// blocks (filters of many phases), so that the rest go in blocks of whole
// vectors, and the carried sample would add a vector of lanes (the
// outputs are one past a multiple of the lanes, as from the starting
// phase D-1 in every frame of a multiple of lanes x D samples), and where
// its remaining phases are few enough that their one chain of additions
// costs less than that vector's rows. Elsewhere the vector saved did not
// pay for the chain (docs/kernel.md).
bool carriedAlone(const LaneCore &core, const CallPlan &plan) {
    const int32_t s = plan.start.phase;
    return s > 0 && plan.onePass && plan.blockOutputs < kMaxBlockOutputs &&
           plan.outputs % core.lanes == 1 && 3 * (plan.d - s) <= 2 * plan.d;
}

CallPlan planCall(const KernelCall &call, const LaneCore &core) {
    CallPlan plan;
    plan.d = call.decimation;
    plan.m = call.rows;
    plan.l = call.lineLength;
    plan.f = call.frameSize;
    plan.p = call.outputPerChannel;
    plan.w = call.outputWidth;
    plan.sd = call.complexOutput ? 2 : 1;
    plan.id = call.complexInput ? 2 : 1;
    plan.variant = laneVariant(call);
    plan.start = loadCursor(call);
    const int32_t spanned = plan.start.phase + plan.f;  // phases from the carried sample's phase 0
    plan.tailPhases = spanned % plan.d;
    plan.outputs = spanned / plan.d + (plan.tailPhases > 0 ? 1 : 0);
    planBlocks(plan, core);
    plan.carriedAlone = carriedAlone(core, plan);
    // Where the newest L samples go in each delay line, and the position
    // after the call: the same for every channel.
    plan.from = plan.f > plan.l ? plan.f - plan.l : 0;
    plan.firstSlot = wrapPosition(static_cast<int64_t>(plan.start.tap) + 1 + plan.from, plan.l);
    plan.endTap = wrapPosition(static_cast<int64_t>(plan.start.tap) + plan.f, plan.l);
    return plan;
}

// The frame samples up to which a block of n outputs from output `done`
// reads (its last output's newest sample, as a frame index, at most F).
int32_t frameEnd(const CallPlan &plan, int32_t done, int32_t n) {
    const int64_t end = static_cast<int64_t>(done + n) * plan.d - plan.start.phase;
    return static_cast<int32_t>(end < plan.f ? (end > 0 ? end : 0) : plan.f);
}

// The outputs of a channel's first block.
int32_t firstBlockOutputs(const CallPlan &plan) {
    return plan.outputs < plan.blockOutputs ? plan.outputs : plan.blockOutputs;
}

// The driver's scratch, on runLanes' stack: the streams, the linear copy of
// a block's samples, and the lanes' results (real parts, then imaginary).
struct Scratch {
    double *streams;  // kStreamDoubles
    double *linear;   // kStageDoubles
    double *results;  // 2 * kResultDoubles
};

// Channel c's signal; its frame is read as one array when every element
// pointer says it is one. The check asks for the first channel's first
// block of frame samples, which then arrive while it and the history's copy
// run; each later channel's were asked for by the block before it
// (planPrefetch).
ChannelSignal channelSignal(const KernelCall &call, const LaneCore &core, const CallPlan &plan,
                            int32_t c) {
    const void *const *in = call.input + static_cast<ptrdiff_t>(c) * plan.f;
    ChannelSignal sig;
    sig.line = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * plan.l * plan.id;
    sig.frame = in;
    const int32_t ask = c == 0 ? frameEnd(plan, 0, firstBlockOutputs(plan)) : 0;
    sig.contiguous =
        core.evenlySpaced(in, plan.f, sizeof(double) * static_cast<uintptr_t>(plan.id), ask)
            ? static_cast<const double *>(in[0])
            : nullptr;
    sig.lineLength = plan.l;
    sig.oldest = plan.start.tap + 1 == plan.l ? 0 : plan.start.tap + 1;
    sig.complex = call.complexInput;
    return sig;
}

// A channel's block description before its first block: the filter, the
// results, and the carried sum its output 0 starts from.
LaneBlock channelBlock(const KernelCall &call, const CallPlan &plan, const double *sums,
                       Scratch &scratch, double *tailRe, double *tailIm) {
    LaneBlock block;
    block.prefetchStep = 8 / plan.id;  // one request per cache line
    block.decimation = plan.d;
    block.rows = plan.m;
    block.coeffRe = call.realCoeffs;
    block.coeffIm = call.imagCoeffs;
    block.resultRe = scratch.results;
    block.resultIm = scratch.results + kResultDoubles;
    block.tailRe = tailRe;
    block.tailIm = tailIm;
    block.firstRe = sums[0];
    block.firstIm = plan.sd == 2 ? sums[1] : 0.0;
    block.firstPhase = plan.start.phase;
    return block;
}

// While the lanes compute the block of n outputs from `done`, the frame
// samples the next block adds (or the next channel's first block) are
// asked for.
void planPrefetch(const CallPlan &plan, const ChannelSignal &sig, int32_t done, int32_t n,
                  bool lastChannel, LaneBlock &block) {
    const void *const *in = sig.frame;
    const int32_t reach = frameEnd(plan, done, n);
    block.prefetchSamples = nullptr;
    if (done + n < plan.outputs) {
        const int32_t left = plan.outputs - done - n;
        const int32_t next = left < plan.blockOutputs ? left : plan.blockOutputs;
        block.prefetch = in + reach;
        block.prefetchCount = frameEnd(plan, done + n, next) - reach;
        if (sig.contiguous != nullptr)
            block.prefetchSamples = sig.contiguous + static_cast<ptrdiff_t>(reach) * plan.id;
    } else if (!lastChannel) {
        // The next channel's frame is checked only when its turn comes.
        block.prefetch = in + plan.f;
        block.prefetchCount = frameEnd(plan, 0, firstBlockOutputs(plan));
    } else {
        block.prefetch = nullptr;
        block.prefetchCount = 0;
    }
}

// Moves the block's samples to the core and runs it. A core that takes the
// block from its linear samples reads the frame itself, or a copy of them
// where the block starts in the delay line or the frame is stored element
// by element. Otherwise the streams: blocks that read the delay line, or a
// frame stored element by element, go through the staged fill (whole rows
// of vectors, streams 64 bytes apart); the others split the frame
// directly, as do blocks too large for the copy. A block too large for the
// scratch area goes in passes.
void computeBlock(const LaneCore &core, const CallPlan &plan, const ChannelSignal &sig,
                  int32_t done, LaneBlock &block, Scratch &scratch) {
    const int32_t d = plan.d, l = plan.l, id = plan.id;
    const int32_t t = plan.m - 1 + block.outputs;
    // Output k's phase 0 is linear sample L - phase + k*D (history first,
    // then the frame); its oldest tap reads (M-1)*D before.
    const int32_t first = l - plan.start.phase + (done - (plan.m - 1)) * d;
    const int32_t available = l + plan.f - first;
    const int32_t count = d * t < available ? d * t : available;
    block.phaseBegin = 0;
    block.phaseEnd = d;
    block.rowBegin = 0;
    block.rowEnd = plan.m;
    block.resume = false;
    block.linear = nullptr;
    block.linearCount = 0;
    if (!plan.onePass) {
        runPasses(core, plan.variant, sig, first, l + plan.f, plan.passes, block, scratch.streams);
        return;
    }
    if (core.readsLinear(plan.variant, block)) {
        if (first >= l && sig.contiguous != nullptr) {
            block.linear = sig.contiguous + static_cast<ptrdiff_t>(first - l) * id;
            block.linearCount = count;
        } else if (plan.shortPhases) {
            // runChannel keeps such blocks within the streams' area.
            stageSamples(sig, first, count, scratch.streams);
            block.linear = scratch.streams;
            block.linearCount = count;
            core.block(plan.variant, block);
            return;
        } else if (static_cast<int64_t>(count) * id <= kStageDoubles) {
            stageSamples(sig, first, count, scratch.linear);
            block.linear = scratch.linear;
            block.linearCount = count;
        }
    }
    const int32_t alignedStride = alignStride(t + kPad);
    const bool stage = (first < l || sig.contiguous == nullptr) &&
                       static_cast<int64_t>(d) * alignedStride * id <= kStageDoubles;
    block.streamStride = stage ? alignedStride : t + kPad;
    block.streamRe = scratch.streams;
    double *streamIm = scratch.streams + static_cast<ptrdiff_t>(d) * block.streamStride;
    block.streamIm = streamIm;
    if (block.linear == nullptr) {
        if (stage)
            fillStaged(core, sig, first, d, t, available, block.streamStride, scratch.streams,
                       streamIm, scratch.linear);
        else
            fillStreams(core, sig, first, d, t, available, block.streamStride,
                        lanesPastOutputs(core, block.outputs), scratch.streams, streamIm);
    }
    core.block(plan.variant, block);
}

// The first `finished` results (real parts at resultRe, imaginary at
// resultIm) into the channel's current OutBuff half, in runs that end
// where a half fills.
void emitOutputs(const CallPlan &plan, const double *resultRe, const double *resultIm,
                 int32_t finished, double *channelOut, int32_t &out, bool &half) {
    for (int32_t k = 0; k < finished;) {
        const int32_t run = finished - k < plan.p - out ? finished - k : plan.p - out;
        double *dst = channelOut + (static_cast<ptrdiff_t>(half ? plan.w : 0) + out) * plan.sd;
        if (plan.sd == 2) {
            const double *__restrict re = resultRe + k;
            const double *__restrict im = resultIm + k;
            double *__restrict to = dst;
            int32_t i = 0;
#if defined(__SSE2__)
            // Two outputs at a time, paired in registers: half the loads
            // and stores of a double at a time.
            for (; i + 2 <= run; i += 2) {
                const __m128d r = _mm_loadu_pd(re + i), m = _mm_loadu_pd(im + i);
                _mm_storeu_pd(to + 2 * i, _mm_unpacklo_pd(r, m));
                _mm_storeu_pd(to + 2 * i + 2, _mm_unpackhi_pd(r, m));
            }
#endif
            for (; i < run; ++i) {
                to[2 * i] = re[i];
                to[2 * i + 1] = im[i];
            }
        } else {
            copyDoubles(dst, resultRe + k, run);
        }
        k += run;
        out += run;
        if (out == plan.p) {
            out = 0;
            half = !half;
        }
    }
}

// The delay line as the plain steps leave it: frame samples from .. F-1
// (those it keeps) into the circular line from position firstSlot, in at
// most two straight segments, from the frame's array (contiguous) or
// through its element pointers.
void keepFrameTail(const void *const *frame, const double *contiguous, int32_t id, int32_t l,
                   int32_t f, int32_t from, int32_t firstSlot, double *line) {
    int32_t pos = firstSlot;
    for (int32_t i = from; i < f;) {
        const int32_t run = f - i < l - pos ? f - i : l - pos;
        double *slot = line + static_cast<ptrdiff_t>(pos) * id;
        if (contiguous != nullptr) {
            copyDoubles(slot, contiguous + static_cast<ptrdiff_t>(i) * id,
                        static_cast<ptrdiff_t>(id) * run);
        } else {
            for (int32_t j = 0; j < run; ++j) {
                const double *x = static_cast<const double *>(frame[i + j]);
                slot[j * id] = x[0];
                if (id == 2) slot[j * id + 1] = x[1];
            }
        }
        i += run;
        pos = 0;
    }
}

// The channel's newest L samples into its delay line.
void storeHistory(const CallPlan &plan, const ChannelSignal &sig, double *line) {
    keepFrameTail(sig.frame, sig.contiguous, plan.id, plan.l, plan.f, plan.from, plan.firstSlot,
                  line);
}

// The most outputs a channel's block from output `done` may take. With few
// taps a phase, a block that reads a frame stored element by element is
// staged and takes no more than the copy holds; in a frame stored as one
// array, only the outputs that read the delay line are staged (the first
// M-1, and the carried one), and the rest read the frame in place.
int32_t blockLimit(const CallPlan &plan, const ChannelSignal &sig, int32_t done) {
    if (!plan.shortPhases) return plan.blockOutputs;
    if (sig.contiguous == nullptr) return plan.stagedOutputs;
    const int32_t inLine = plan.m - 1 + (plan.start.phase > 0 ? 1 : 0) - done;
    if (inLine <= 0) return plan.blockOutputs;
    return inLine < plan.stagedOutputs ? inLine : plan.stagedOutputs;
}

// Whether the channel's `left` last outputs go in one block although they
// are more than `most`: a few outputs past a full block would be a block of
// their own, whose one or two vectors of lanes wait on their chains of
// additions (a frame of 4096 samples at D = 4 has 1024 outputs and its
// unfinished one, the 1025th), where joined they take a few more lanes. A
// joined block keeps within the results and the streams' area (blocks in
// passes are planned to hold it); those read from linear samples keep
// their limits.
bool joinsTail(const LaneCore &core, const CallPlan &plan, int32_t left, int32_t most) {
    if (left - most > core.tailOutputs || plan.shortPhases) return false;
    if (!plan.onePass) return true;
    return static_cast<int64_t>(plan.m - 1 + left + kStreamOverhead) * plan.d * plan.id <=
           kStreamDoubles;
}

// Output 0, the sample carried in, finished alone: from its carried sum
// (re, im), its phases from the stored one on, each phase's rows in turn,
// the order and the terms of the lanes and the plain kernel. Row r of
// phase p reads linear sample L - phase + p - r*D, all of them before the
// frame's end, since the call completes this output.
template <bool CI, bool CC>
void finishCarriedOf(const KernelCall &call, const CallPlan &plan, const ChannelSignal &sig,
                     double &re, double &im) {
    constexpr int ID = CI ? 2 : 1;
    const int32_t d = plan.d, m = plan.m, end = plan.l + plan.f;
    for (int32_t p = plan.start.phase; p < d; ++p) {
        const double *a = call.realCoeffs + static_cast<ptrdiff_t>(p) * m;
        const double *b = CC ? call.imagCoeffs + static_cast<ptrdiff_t>(p) * m : a;
        const int64_t newest = static_cast<int64_t>(plan.l) - plan.start.phase + p;
        for (int32_t r = 0; r < m; ++r) {
            const double *x = sampleAt<ID>(sig, newest - static_cast<int64_t>(r) * d, end);
            Term<CI, CC>::add(re, im, a[r], b[r], x[0], x[ID - 1]);
        }
    }
}

void finishCarried(const KernelCall &call, const CallPlan &plan, const ChannelSignal &sig,
                   double &re, double &im) {
    switch (plan.variant) {
    case LANES_REAL_REAL: return finishCarriedOf<false, false>(call, plan, sig, re, im);
    case LANES_REAL_COMPLEX: return finishCarriedOf<false, true>(call, plan, sig, re, im);
    case LANES_COMPLEX_REAL: return finishCarriedOf<true, false>(call, plan, sig, re, im);
    default: return finishCarriedOf<true, true>(call, plan, sig, re, im);
    }
}

// One channel: its blocks in turn, the unfinished sample's partial sum back
// to Sums, the history to the delay line. out and half start at the stored
// positions and end where this channel leaves them.
void runChannel(const KernelCall &call, const LaneCore &core, const CallPlan &plan, int32_t c,
                Scratch &scratch, int32_t &out, bool &half) {
    const ChannelSignal sig = channelSignal(call, core, plan, c);
    double *sums = call.sums + static_cast<ptrdiff_t>(c) * plan.sd;
    double *channelOut = call.outBuff + static_cast<ptrdiff_t>(c) * plan.p * plan.sd;
    double tailRe = 0.0, tailIm = 0.0;
    LaneBlock block = channelBlock(call, plan, sums, scratch, &tailRe, &tailIm);
    const bool lastChannel = c + 1 == call.channels;
    int32_t done = 0;
    if (plan.carriedAlone) {
        double re = block.firstRe, im = block.firstIm;
        finishCarried(call, plan, sig, re, im);
        emitOutputs(plan, &re, &im, 1, channelOut, out, half);
        block.firstRe = 0.0;
        block.firstIm = 0.0;
        block.firstPhase = 0;
        done = 1;
    }
    for (; done < plan.outputs; done += block.outputs) {
        const int32_t left = plan.outputs - done;
        const int32_t most = blockLimit(plan, sig, done);
        const int32_t n = left <= most || joinsTail(core, plan, left, most) ? left : most;
        const bool last = done + n == plan.outputs;
        planPrefetch(plan, sig, done, n, lastChannel, block);
        block.outputs = n;
        block.tailPhases = last ? plan.tailPhases : 0;
        computeBlock(core, plan, sig, done, block, scratch);
        block.firstRe = 0.0;
        block.firstIm = 0.0;
        block.firstPhase = 0;
        emitOutputs(plan, block.resultRe, block.resultIm, last && plan.tailPhases > 0 ? n - 1 : n,
                    channelOut, out, half);
    }
    sums[0] = tailRe;
    if (plan.sd == 2) sums[1] = tailIm;
    storeHistory(plan, sig, call.tapDelayBuff + static_cast<ptrdiff_t>(c) * plan.l * plan.id);
}

}  // namespace

bool lanePositionsValid(const KernelCall &call) {
    const int32_t d = call.decimation, m = call.rows, l = call.lineLength;
    if (d < 1 || m < 1 || l < 1 || call.frameSize < 1 || call.outputPerChannel < 1) return false;
    const KernelCursor start = loadCursor(call);
    if (start.phase < 0 || start.phase >= d || start.tap < 0 || start.tap >= l || start.out < 0 ||
        start.out >= call.outputPerChannel)
        return false;
    if (start.realCoeff != call.realCoeffs + static_cast<ptrdiff_t>(start.phase) * m) return false;
    return !call.complexCoeffs ||
           start.imagCoeff == call.imagCoeffs + static_cast<ptrdiff_t>(start.phase) * m;
}

// The copy of a group's samples for the channels side by side: 32 KiB,
// within the output method's stack (runLanes' area is larger).
constexpr int32_t kChannelCopyDoubles = 4096;

bool runChannelLanes(const KernelCall &call, const LaneCore &core) {
    const int32_t id = call.complexInput ? 2 : 1, l = call.lineLength, f = call.frameSize;
    const int64_t row = static_cast<int64_t>(l + f) * core.lanes * id;
    const int64_t fit = kChannelCopyDoubles / row;
    if (fit < 1) return false;
    // Where the whole input is one array (as a host's port usually is), so is
    // every channel's frame; otherwise each is checked on its own.
    const uintptr_t step = sizeof(double) * static_cast<uintptr_t>(id);
    const double *port = core.evenlySpaced(call.input, call.channels * f, step, 0)
                             ? static_cast<const double *>(call.input[0])
                             : nullptr;
    const int32_t tap = *call.tapDelayIndex;
    alignas(64) double copy[kChannelCopyDoubles];
    const int32_t vectors =
        fit < kMaxChannelVectors ? static_cast<int32_t>(fit) : kMaxChannelVectors;
    core.channels(call, port, copy, vectors);
    // The frame samples the delay lines keep, from the frames.
    const int32_t from = f > l ? f - l : 0;
    const int32_t firstSlot = wrapPosition(static_cast<int64_t>(tap) + 1 + from, l);
    for (int32_t c = 0; c < call.channels; ++c) {
        const void *const *frame = call.input + static_cast<ptrdiff_t>(c) * f;
        const double *contiguous = port != nullptr ? port + static_cast<ptrdiff_t>(c) * f * id
                                   : core.evenlySpaced(frame, f, step, 0)
                                       ? static_cast<const double *>(frame[0])
                                       : nullptr;
        keepFrameTail(frame, contiguous, id, l, f, from, firstSlot,
                      call.tapDelayBuff + static_cast<ptrdiff_t>(c) * l * id);
    }
    return true;
}

void runLanes(const KernelCall &call, const LaneCore &core) {
    const CallPlan plan = planCall(call, core);
    alignas(64) double streams[kStreamDoubles];
    alignas(64) double linear[kStageDoubles];
    alignas(64) double results[2 * kResultDoubles];
    Scratch scratch{streams, linear, results};

    KernelCursor end = plan.start;
    for (int32_t c = 0; c < call.channels; ++c) {
        end.out = plan.start.out;
        end.half = plan.start.half;
        runChannel(call, core, plan, c, scratch, end.out, end.half);
    }
    end.tap = plan.endTap;
    end.phase = plan.tailPhases;
    end.realCoeff = call.realCoeffs + static_cast<ptrdiff_t>(plan.tailPhases) * plan.m;
    if (call.complexCoeffs)
        end.imagCoeff = call.imagCoeffs + static_cast<ptrdiff_t>(plan.tailPhases) * plan.m;
    storeCursor(call, end);
}

}  // namespace quenlatro
