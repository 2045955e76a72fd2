// kernel_dispatch.cpp - which kernel runs a call: the lane core of the
// widest path the CPU has (output samples or, for many channels with few
// outputs each, channels side by side), or the plain kernel for calls too
// small for the lanes to pay and for calls the lanes cannot start from.
#include "engine/kernel.h"
#include "engine/kernel_vector.h"
#include "engine/lane_driver.h"

namespace quenlatro {

namespace {

struct CpuPaths {
    bool avx2 = false;
    bool avx512 = false;
    bool avx512Halves = false;  // each 512-bit operation runs as two 256-bit halves
};

// What the CPU (and the operating system's register saving) supports, read
// from the runtime's CPU model. The runtime's start-up code fills it when the
// library is loaded, before any call can reach the block, so no call asks
// for it again; the library keeps no cache of its own and takes no lock.
CpuPaths cpuPaths() {
    CpuPaths p;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    p.avx2 = __builtin_cpu_supports("avx2") != 0;
    p.avx512 = __builtin_cpu_supports("avx512f") != 0;
    p.avx512Halves = p.avx512 && __builtin_cpu_is("amdfam19h") != 0;
#endif
    return p;
}

// The AVX-512 core takes the transposed real form where a 512-bit operation
// is one pass of the units. Where it is two passes of 256-bit units (AMD
// family 25, the only AVX-512 cores of that family), the split loads cost
// less than the transpositions and the consecutive core with its skewed
// pairs runs faster; it also fills its streams with the AVX2 splits, its
// one difference on 32-bit x86, where both cores are consecutive
// (docs/kernel.md).
const LaneCore *laneCore(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Sse2: return &kLaneCoreSse2;
    case KernelPath::Avx2: return &kLaneCoreAvx2;
    case KernelPath::Avx512:
        return cpuPaths().avx512Halves ? &kLaneCoreAvx512Consecutive : &kLaneCoreAvx512;
#endif
    default: return nullptr;
    }
}

// When a call's size leaves it to the plain kernel, decided here alone.
enum class SmallCall {
    Lanes,     // two or more output samples: the lanes take it where they pay (lanesPay)
    Required,  // the call completes no output sample: the lanes start from a finished carried one
    Pays,      // one output sample: too small for the lanes to pay
};

// The plain kernel's chain of additions is short for few outputs of few
// taps, while the lanes first copy the history and the frame into streams.
// Each core gives the completed outputs and the multiply-adds in them from
// which its lanes pay (LaneCore::minOutputs, paysFrom, and twoPayFrom for
// exactly two), and the same for calls of several channels, which the
// plain kernel takes side by side (channelsMinOutputs, channelsPayFrom);
// filters the core takes from their linear samples have their own
// (shortPhases, shortPhasesChannels). Calls of one output never reach them.
constexpr int64_t kMinLaneOutputs = 2;

// Phases from the carried output's phase 0 to the frame's end: the completed
// outputs are reach / D.
inline int64_t reach(const KernelCall &call) {
    return static_cast<int64_t>(*call.phaseIdx) + call.frameSize;
}

// Decided from the stored phase alone, before the positions are checked and
// the CPU is asked (both cost more than the rule), so it takes any phase; D
// must be at least 1. The completed outputs are (phase + F) / D; the
// comparisons with D and 2D settle the small calls without the division.
SmallCall smallCall(const KernelCall &call) {
    const int64_t r = reach(call), d = call.decimation;
    if (r < d) return SmallCall::Required;
    return r < kMinLaneOutputs * d ? SmallCall::Pays : SmallCall::Lanes;
}

// Whether the completed outputs are enough, and hold enough multiply-adds,
// for this core's lanes to pay (docs/kernel.md gives the measured
// crossings). A build with QUENLATRO_LANES_ANY_SIZE gives the lanes every
// call of two or more outputs, so that bench/crossing.sh can measure where
// they pay.
bool lanesPay(const KernelCall &call, const LaneCore &core) {
#if defined(QUENLATRO_LANES_ANY_SIZE)
    (void)call;
    (void)core;
    return true;
#else
    const int64_t d = call.decimation, outputs = reach(call) / d;
    const LaneVariant v = laneVariant(call);
    const bool channels = call.channels >= 2;
    if (shortPhaseRows(call.rows, call.decimation, core.lanes)) {
        const LaneSizeRule &rule = channels ? core.shortPhasesChannels : core.shortPhases;
        return outputs >= rule.minOutputs[v] && outputs * call.rows * d >= rule.paysFrom[v];
    }
    const int32_t least = channels ? core.channelsMinOutputs[v] : core.minOutputs;
    const int32_t from = channels ? core.channelsPayFrom[v]
                         : outputs == 2 ? core.twoPayFrom[v]
                                        : core.paysFrom[v];
    return outputs >= least && outputs * call.rows * d >= from;
#endif
}

// Calls of several channels and few outputs each run with their channels
// side by side (LaneCore::channels) where that pays: the core's
// channelsFrom channels or more and fewer completed outputs a channel than
// its channelsBelow, at least kChannelRowsFrom rows a phase, and a
// channel's multiply-adds at least twice the samples a channel the copy
// takes (L + F) (docs/kernel.md).
constexpr int32_t kChannelRowsFrom = 8;
bool channelsSideBySide(const KernelCall &call, const LaneCore &core) {
    if (call.channels < core.channelsFrom || call.rows < kChannelRowsFrom)
        return false;
    if (reach(call) / call.decimation >= core.channelsBelow) return false;
    return static_cast<int64_t>(call.frameSize) * call.rows >=
           2 * (static_cast<int64_t>(call.lineLength) + call.frameSize);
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

bool runLaneKernel(const KernelCall &call, const LaneCore &core) {
    if (!lanePositionsValid(call)) return false;
    if (smallCall(call) == SmallCall::Required) runSequentialKernel(call);
    else runLanes(call, core);
    return true;
}

bool runVectorKernel(const KernelCall &call, KernelPath path) {
    const LaneCore *core = kernelPathAvailable(path) ? laneCore(path) : nullptr;
    return core != nullptr && runLaneKernel(call, *core);
}

void runKernel(const KernelCall &call) {
    // Calls of fewer than two outputs a channel never pass the channels'
    // rule either: F*M >= 2*(L + F) needs F > 2D.
    if (call.decimation >= 1 && smallCall(call) == SmallCall::Lanes) {
        // selectedKernelPath only returns paths this build has and the CPU runs.
        const LaneCore *core = laneCore(selectedKernelPath());
        if (core != nullptr && call.channels >= 2 && channelsSideBySide(call, *core) &&
            lanePositionsValid(call) && runChannelLanes(call, *core))
            return;
        if (core != nullptr && lanesPay(call, *core) && lanePositionsValid(call)) {
            runLanes(call, *core);
            return;
        }
    }
    runSequentialKernel(call);
}

}  // namespace quenlatro
