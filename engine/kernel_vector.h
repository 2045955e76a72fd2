// kernel_vector.h - the vectorized polyphase kernel and the dispatch between
// it and the plain kernel: the paths (kernel_dispatch.cpp), the driver
// (lane_driver.cpp, lane_fill.cpp) and the per-width lane cores
// (kernel_vector_<width>.cpp, one source for all: lane_core.inc).
//
// The vectorized kernel computes several output samples of one channel side
// by side, one per vector lane: consecutive ones, or (on the widest path,
// for long real filters) ones a fixed distance apart; or, for calls of many
// channels and few outputs each, several channels side by side, one per
// lane (LaneCore::channels). Each lane performs
// exactly the operations of the plain kernel for its own output sample (same
// products, same additions, same order, no fused multiply-add), so every
// result and every bit of state is identical to runSequentialKernel's.
#ifndef QUENLATRO_ENGINE_KERNEL_VECTOR_H
#define QUENLATRO_ENGINE_KERNEL_VECTOR_H

#include "engine/kernel.h"

namespace quenlatro {

enum class KernelPath {
    Sequential = 0,  // runSequentialKernel
    Sse2 = 1,        // 2 lanes; the x86 baseline, 32-bit included
    Avx2 = 2,        // 4 lanes
    Avx512 = 3,      // 8 lanes
};

// True when this build has the path and the CPU can run it.
bool kernelPathAvailable(KernelPath path);

// The path runKernel takes: the widest available, from the CPU model the
// runtime filled at load. A build compiled with QUENLATRO_KERNEL_PATH=<0..3>
// takes that path instead (when available), which is how benchmarks compare
// the paths.
KernelPath selectedKernelPath();

// Runs the vectorized kernel on the given path. Returns false, having
// changed nothing, when the call does not suit it (the path is not
// available, or the stored positions are outside their ranges); the caller
// then runs the plain kernel. Filters of any length are taken.
bool runVectorKernel(const KernelCall &call, KernelPath path);

// The kernel of the output method: the selected path, or the plain kernel
// for calls too small for the lanes to pay and when the vectorized one
// declines the call.
void runKernel(const KernelCall &call);

// ---- the per-width cores, one translation unit each ---------------------------
// Computes nOut consecutive output samples of one channel from polyphase
// streams: stream p (0 <= p < D) holds the channel's samples of phase p,
// stream p element t is used by output k's tap r when t = M-1 + k - r.
// Output 0 may be the sample carried in (its first phases already summed)
// and output nOut-1 the one left unfinished; their other lanes' work is
// discarded.
//
// A block whose streams do not fit the scratch area is computed in passes,
// each over some phases with all their rows or over some rows of one phase,
// in the plain kernel's order of phases and rows; a pass holds only its own
// phases' streams, shortened to its rows (element t then serves output k's
// row rowEnd-1 - t + k), and each lane carries its sum from one pass to the
// next through the results, so every addition stays in its place.
struct LaneBlock {
    int32_t decimation;      // D
    int32_t rows;            // M
    int32_t phaseBegin;      // the pass adds phases phaseBegin .. phaseEnd-1,
    int32_t phaseEnd;        //   stream 0 holding phase phaseBegin
    int32_t rowBegin;        // and rows rowBegin .. rowEnd-1 of each
    int32_t rowEnd;
    bool resume;             // lanes start from the results, not from zero
    int32_t streamStride;    // doubles between streams; >= rowEnd-rowBegin-1 + nOut + 8
    int32_t outputs;         // nOut
    const double *streamRe;  // D streams of real parts
    const double *streamIm;  // D streams of imaginary parts (complex input)
    const double *coeffRe;   // FILTER's real data, column by column
    const double *coeffIm;   // its imaginary data (complex coefficients)
    double firstRe;          // the carried sum: output 0's value before phase firstPhase
    double firstIm;
    int32_t firstPhase;      // output 0 starts at this phase (earlier ones are carried)
    int32_t tailPhases;      // when > 0: output nOut-1 is left after this many phases
    double *resultRe;        // nOut + 8 results (sums so far, between passes)
    double *resultIm;
    double *tailRe;          // output nOut-1's partial sum when tailPhases > 0
    double *tailIm;
    // Samples to ask the memory for while computing (those of the next
    // block): element pointers, how many, and elements between requests
    // (one request a cache line of 8 doubles).
    const void *const *prefetch;
    int32_t prefetchCount;
    int32_t prefetchStep;
    // Their storage when the frame holding them is one array (they are then
    // asked for by address, without reading their pointers), else null.
    const double *prefetchSamples;
    // For a core that reads the block's samples directly (readsLinear):
    // they are linear[0 .. linearCount), in arrival order, each later one
    // reading as zero, and the streams are not filled. Null otherwise.
    const double *linear;
    int32_t linearCount;
};

enum LaneVariant {
    LANES_REAL_REAL = 0,        // real input, real coefficients
    LANES_REAL_COMPLEX = 1,     // real input, complex coefficients
    LANES_COMPLEX_REAL = 2,     // complex input, real coefficients
    LANES_COMPLEX_COMPLEX = 3,  // complex input, complex coefficients
};

// A call's variant, from its input's and its coefficients' complexity.
inline LaneVariant laneVariant(const KernelCall &call) {
    return static_cast<LaneVariant>((call.complexInput ? LANES_COMPLEX_REAL : 0) +
                                    (call.complexCoeffs ? LANES_REAL_COMPLEX : 0));
}

// Whether a core of `lanes` lanes takes blocks of `rows` rows a phase and
// D phases from their linear samples (LaneCore::readsLinear) instead of
// the streams, whatever their size: one row a phase with D at least the
// lanes, two with D of 64 or more. With so few rows each stream element
// would feed one or two windows, and the fill costs more than reading each
// sample once a row (docs/kernel.md).
constexpr int32_t kTwoShortRowsFrom = 64;
inline bool shortPhaseRows(int32_t rows, int32_t d, int32_t lanes) {
    return d >= lanes && (rows == 1 || (rows == 2 && d >= kTwoShortRowsFrom));
}

// 32-bit x86 has 8 vector registers at every width (x86-64: 16, and 32
// with AVX-512).
#if defined(__i386__)
constexpr bool kX86Has8VectorRegisters = true;
#else
constexpr bool kX86Has8VectorRegisters = false;
#endif

// Rows of w doubles stored one after another, read as vectors of `lanes`
// doubles: column q's element i (double q + w*i) is lane columnLane of
// vector (q + w*i) / lanes. With w odd, column q's elements sit in
// different lanes, so a blend from each vector and one permute gather it;
// columnLanesFrom gives the lanes vector v holds.
constexpr int columnLane(int lanes, int w, int q, int i) { return (q + w * i) % lanes; }
constexpr unsigned columnLanesFrom(int lanes, int w, int q, int v) {
    unsigned mask = 0;
    for (int i = 0; i < lanes; ++i)
        if ((q + w * i) / lanes == v) mask |= 1u << columnLane(lanes, w, q, i);
    return mask;
}

// The smallest call, a channel, that a core's lanes take, by LaneVariant.
struct LaneSizeRule {
    int32_t minOutputs[4];  // completed outputs
    int32_t paysFrom[4];    // multiply-adds in the completed outputs
};

// What each vector width provides to the driver.
struct LaneCore {
    // Computes a LaneBlock's output samples.
    void (*block)(LaneVariant variant, const LaneBlock &block);
    // Copies rows x width doubles, stored row after row, into width columns
    // (column j gets element j of each row). Copies whole vectors of rows
    // only and returns how many rows it copied; 0 for a width above 15. The
    // caller copies the rest: on these CPUs masked loads and stores for the
    // last rows cost more than the plain copy.
    int32_t (*splitColumns)(const double *x, int32_t width, int32_t rows, double *const *columns);
    // True when pointers 0 .. count-1 hold p0, p0 + step, p0 + 2*step, ...
    // (step in bytes); every pointer is compared. While it reads them it asks
    // the memory for the elements of pointers 0 .. ask-1 (one request a
    // cache line of elements, the first lines for the first-level cache,
    // the rest for the outer caches), so those arrive during the check.
    bool (*evenlySpaced)(const void *const *pointers, int32_t count, uintptr_t step, int32_t ask);
    // True when block() takes this block (its variant, decimation, rows and
    // outputs set) from its linear samples instead of the streams.
    bool (*readsLinear)(LaneVariant variant, const LaneBlock &block);
    // Copies columns 0 .. count-1 of rows stored `width` doubles apart (x
    // points at column 0) into count streams, in square tiles of
    // `splitLanes` rows and columns, each transposed in registers: the split for rows of
    // tilesFrom doubles and wider, and for widths splitColumns lacks. With
    // id 1, column c goes to the stream at re + c*stride; with id 2 (complex
    // samples, real and imaginary parts in turn), column c to
    // (c odd ? im : re) + (c/2)*stride. Copies whole vectors of rows only
    // and returns how many rows it copied; 0 when count is not a multiple
    // of `splitLanes`.
    int32_t (*splitTiles)(const double *x, int32_t width, int32_t rows, int32_t count, int32_t id,
                          ptrdiff_t stride, double *re, double *im);
    int32_t lanes;       // doubles in one of the core's vectors
    int32_t splitLanes;  // the rows and columns of splitTiles' tiles, and splitColumns' rows a step
    // Multiply-adds of a channel's completed outputs from which the lanes
    // beat the plain kernel, by LaneVariant; smaller calls go to the plain
    // kernel (measured by bench/crossing.sh, docs/kernel.md).
    int32_t paysFrom[4];
    // The same for a call of one channel that completes exactly two
    // outputs, where the lanes' copies weigh most against their work.
    int32_t twoPayFrom[4];
    // Completed outputs a channel from which the lanes pay, however long
    // the filter (docs/kernel.md); smaller calls go to the plain kernel.
    int32_t minOutputs;
    // The two thresholds for calls of two or more channels, by LaneVariant:
    // the plain kernel takes such channels side by side, which makes real
    // input up to about twice as fast there, so the lanes pay later.
    int32_t channelsPayFrom[4];
    int32_t channelsMinOutputs[4];
    // The thresholds for filters the core takes from their linear samples
    // (shortPhaseRows), whose runs of samples are transposed in registers
    // and pay from other sizes: one channel, and two or more channels.
    LaneSizeRule shortPhases;
    LaneSizeRule shortPhasesChannels;
    // The narrowest rows (doubles) of 1, 2, 4 or 8 that the tiles split;
    // narrower rows take the column split (docs/kernel.md).
    int32_t tilesFrom;
    // A channel's last outputs, up to this many (at most kMaxTailOutputs)
    // past a full block, join that block instead of making one of their
    // own. 0 on a core with the transposed form, whose copies would not
    // hold the larger block.
    int32_t tailOutputs;
    // Runs a call with its channels side by side, a lane each, the plain
    // kernel's steps for every channel: groups of up to `vectors` vectors of
    // channels, each group's samples copied into `scratch`, (L + F) times
    // the group's lanes doubles (twice that with complex input). `port` is
    // the input's storage where it is one array, else null. Leaves the delay
    // lines to the caller. The stored positions must be valid
    // (lanePositionsValid).
    void (*channels)(const KernelCall &call, const double *port, double *scratch,
                     int32_t vectors);
    // A call of at least channelsFrom channels and fewer than channelsBelow
    // completed outputs a channel takes `channels` (within the dispatch's
    // other conditions).
    int32_t channelsFrom;
    int32_t channelsBelow;
};

constexpr int32_t kMaxTailOutputs = 16;
// The most vectors of channels a group takes side by side (LaneCore::channels).
constexpr int32_t kMaxChannelVectors = 4;

extern const LaneCore kLaneCoreSse2;
extern const LaneCore kLaneCoreAvx2;
extern const LaneCore kLaneCoreAvx512;
// Without the transposed real form, where 512-bit operations go in halves.
extern const LaneCore kLaneCoreAvx512Consecutive;
#if defined(__x86_64__)
extern const LaneCore kLaneCoreAvx2Transposed;  // with the transposed real form, for the tests
#endif

// The AVX2 core's two splits (LaneCore::splitColumns, splitTiles), for
// the cores that fill their streams with them.
int32_t splitColumnsAvx2(const double *x, int32_t width, int32_t rows, double *const *columns);
int32_t splitTilesAvx2(const double *x, int32_t width, int32_t rows, int32_t count, int32_t id,
                       ptrdiff_t stride, double *re, double *im);
// The AVX2 splits' tiles (4 x 4), and the narrowest rows they take.
constexpr int32_t kSplitLanesAvx2 = 4;
constexpr int32_t kTilesFromAvx2 = 4;

// runVectorKernel on the given core, whose instruction set the caller has
// checked the CPU for. Calls that complete no output sample go to the plain
// kernel.
bool runLaneKernel(const KernelCall &call, const LaneCore &core);

}  // namespace quenlatro

#endif  // QUENLATRO_ENGINE_KERNEL_VECTOR_H
