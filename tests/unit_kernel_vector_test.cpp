// The vectorized kernel against the plain one: after every call, every byte
// of state (Sums, delay lines, both OutBuff halves, the positions, the
// coefficient pointers) must be identical, on every lane width this CPU has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/kernel.h"
#include "engine/kernel_vector.h"
#include "engine/lane_driver.h"

namespace {

using quenlatro::KernelCall;
using quenlatro::KernelPath;

// The vectorized kernels compared: each path as dispatched, and the cores
// the plug-in builds for the tests only (on the CPUs of their path).
struct VectorKernel {
    KernelPath path;
    const quenlatro::LaneCore *core;  // null: runVectorKernel on the path
    const char *name;
    bool run(const KernelCall &call) const {
        return core != nullptr ? quenlatro::runLaneKernel(call, *core)
                               : quenlatro::runVectorKernel(call, path);
    }
};
const VectorKernel kVectorKernels[] = {
    {KernelPath::Sse2, nullptr, "sse2"},
    {KernelPath::Avx2, nullptr, "avx2"},
    {KernelPath::Avx512, nullptr, "avx512"},
    // Both forms of the AVX-512 core, whichever this CPU's dispatch takes
    // (on 32-bit x86 both consecutive, with their own or the AVX2 splits).
    {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512, "avx512-transposed"},
    {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512Consecutive, "avx512-consecutive"},
#if defined(__x86_64__)
    {KernelPath::Avx2, &quenlatro::kLaneCoreAvx2Transposed, "avx2-transposed"},
#endif
};

const char *pathName(KernelPath path) {
    switch (path) {
    case KernelPath::Sse2: return "sse2";
    case KernelPath::Avx2: return "avx2";
    case KernelPath::Avx512: return "avx512";
    default: return "sequential";
    }
}

// How the input element pointers are arranged over the samples' storage.
enum class Layout {
    Shuffled,        // a random permutation of one pool
    Contiguous,      // one array, sample after sample, channel after channel
    ChannelsApart,   // each channel one array, with gaps between channels
    OneSwapped,      // one array except that two neighbouring pointers swap
};

const char *layoutName(Layout layout) {
    switch (layout) {
    case Layout::Shuffled: return "shuffled";
    case Layout::Contiguous: return "contiguous";
    case Layout::ChannelsApart: return "channels-apart";
    case Layout::OneSwapped: return "one-swapped";
    }
    return "?";
}

struct KernelSetup {
    int32_t d, m, k, f, p;
    bool complexInput, complexCoeffs;
    Layout layout = Layout::Shuffled;
    std::string text() const {
        std::ostringstream s;
        s << "D=" << d << " M=" << m << " K=" << k << " F=" << f << " P=" << p
          << " cin=" << complexInput << " ccoef=" << complexCoeffs << " " << layoutName(layout);
        return s.str();
    }
};

// One block instance's kernel state, owned here, and its input frame whose
// element pointers point into a pool in the setup's layout (any layout must
// work; a contiguous one takes the direct-read path).
struct Instance {
    KernelSetup s;
    std::vector<double> re, im;         // FILTER
    std::vector<double> sums, line, outBuff, pool;
    std::vector<const void *> input;
    int32_t phase = 0, tap = 0, out = 0;
    uint8_t half = 0;
    void *pointers[2] = {nullptr, nullptr};

    int32_t inDoubles() const { return s.complexInput ? 2 : 1; }
    int32_t outDoubles() const { return s.complexInput || s.complexCoeffs ? 2 : 1; }

    Instance(const KernelSetup &setup, std::mt19937 &rng) : s(setup) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const int32_t n = s.d * s.m;
        for (int32_t i = 0; i < n; ++i) re.push_back(u(rng));
        if (s.complexCoeffs)
            for (int32_t i = 0; i < n; ++i) im.push_back(u(rng));
        // Sums and the delay lines start as the host leaves them: arbitrary.
        sums.resize(static_cast<size_t>(s.k) * outDoubles());
        for (double &x : sums) x = u(rng);
        line.resize(static_cast<size_t>(s.k) * (n - 1) * inDoubles());
        for (double &x : line) x = u(rng);
        outBuff.assign(static_cast<size_t>(2) * s.k * s.p * outDoubles(), 0.0);
        const size_t count = static_cast<size_t>(s.k) * s.f;
        const size_t gap = s.layout == Layout::ChannelsApart ? 3 : 0;  // samples between channels
        pool.resize((count + gap * s.k) * inDoubles());
        std::vector<int32_t> order(count);
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int32_t>(i + gap * (i / static_cast<size_t>(s.f)));
        if (s.layout == Layout::Shuffled) std::shuffle(order.begin(), order.end(), rng);
        if (s.layout == Layout::OneSwapped && count >= 2) {
            const size_t at = std::uniform_int_distribution<size_t>(0, count - 2)(rng);
            std::swap(order[at], order[at + 1]);
        }
        for (int32_t slot : order) input.push_back(&pool[static_cast<size_t>(slot) * inDoubles()]);
        half = static_cast<uint8_t>(rng() & 1);
        initialise();
    }

    // What initialisation sets: the last phase, its column, the positions.
    void initialise() {
        phase = s.d - 1;
        tap = 0;
        out = 0;
        pointers[0] = &re[static_cast<size_t>(phase) * s.m];
        pointers[1] = s.complexCoeffs ? &im[static_cast<size_t>(phase) * s.m] : nullptr;
    }

    KernelCall call() {
        KernelCall c;
        c.decimation = s.d;
        c.channels = s.k;
        c.frameSize = s.f;
        c.outputWidth = s.k * s.p;
        c.outputPerChannel = s.p;
        c.rows = s.m;
        c.lineLength = s.d * s.m - 1;
        c.complexInput = s.complexInput;
        c.complexCoeffs = s.complexCoeffs;
        c.complexOutput = s.complexInput || s.complexCoeffs;
        c.input = input.data();
        c.realCoeffs = re.data();
        c.imagCoeffs = s.complexCoeffs ? im.data() : nullptr;
        c.phaseIdx = &phase;
        c.tapDelayIndex = &tap;
        c.outIdx = &out;
        c.inBuff1 = &half;
        c.sums = sums.data();
        c.outBuff = outBuff.data();
        c.tapDelayBuff = line.data();
        c.pointerWork = pointers;
        return c;
    }
};

// Byte equality of every piece of state; pointers compared as offsets into
// each instance's own coefficient arrays.
// With anyNaN, two computed values (Sums, OutBuff) also match when both are
// NaN, whatever their payloads: which NaN an operation keeps when both of
// its operands are NaN depends on their order, which the compiler may swap
// in either kernel. The delay lines hold copies and match byte for byte.
void expectSameState(const Instance &a, const Instance &b, const std::string &where,
                     bool anyNaN = false) {
    auto same = [](const std::vector<double> &x, const std::vector<double> &y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
    };
    auto computed = [&](const std::vector<double> &x, const std::vector<double> &y) {
        if (!anyNaN || x.size() != y.size()) return same(x, y);
        for (size_t i = 0; i < x.size(); ++i)
            if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0 && !(std::isnan(x[i]) && std::isnan(y[i])))
                return false;
        return true;
    };
    EXPECT_TRUE(computed(a.sums, b.sums)) << where << ": Sums";
    EXPECT_TRUE(same(a.line, b.line)) << where << ": TapDelayBuff";
    EXPECT_TRUE(computed(a.outBuff, b.outBuff)) << where << ": OutBuff";
    EXPECT_EQ(a.phase, b.phase) << where << ": PhaseIdx";
    EXPECT_EQ(a.tap, b.tap) << where << ": TapDelayIndex";
    EXPECT_EQ(a.out, b.out) << where << ": OutIdx";
    EXPECT_EQ(a.half, b.half) << where << ": InBuff1";
    EXPECT_EQ(static_cast<const double *>(a.pointers[0]) - a.re.data(),
              static_cast<const double *>(b.pointers[0]) - b.re.data())
        << where << ": real coefficient pointer";
    if (a.s.complexCoeffs) {
        EXPECT_EQ(static_cast<const double *>(a.pointers[1]) - a.im.data(),
                  static_cast<const double *>(b.pointers[1]) - b.im.data())
            << where << ": imaginary coefficient pointer";
    }
}

// A NaN with a payload and sign of its own (quiet or signalling), or an
// infinity of either sign.
double specialValue(std::mt19937 &rng) {
    const uint64_t payload = (static_cast<uint64_t>(rng()) << 32 | rng()) & 0x0007ffffffffffffu;
    const uint64_t sign = static_cast<uint64_t>(rng() & 1) << 63;
    uint64_t bits;
    switch (rng() % 4) {
    case 0: bits = sign | 0x7ff8000000000000u | payload; break;        // quiet NaN
    case 1: bits = sign | 0x7ff0000000000000u | (payload | 1); break;  // signalling NaN
    default: bits = sign | 0x7ff0000000000000u; break;                  // infinity
    }
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A new frame for both instances; with specials, about one value in 40 is
// a NaN or an infinity, so outputs meet none, one or several of them.
void newFrame(Instance &a, Instance &b, std::mt19937 &rng, bool specials = false) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t i = 0; i < a.pool.size(); ++i)
        a.pool[i] = b.pool[i] = specials && rng() % 40 == 0 ? specialValue(rng) : u(rng);
}

// Runs calls on a plain and a vectorized instance of the same setup,
// comparing after each; re-initialises in the middle of the run.
void compareRun(const KernelSetup &setup, const VectorKernel &kernel, uint32_t seed, int calls,
                bool specials = false) {
    std::mt19937 rngA(seed), rngB(seed), frames(seed ^ 0x9e3779b9u);
    Instance plain(setup, rngA), vector(setup, rngB);
    for (int i = 0; i < calls; ++i) {
        if (i == calls / 2) {
            plain.initialise();
            vector.initialise();
        }
        newFrame(plain, vector, frames, specials);
        quenlatro::runSequentialKernel(plain.call());
        ASSERT_TRUE(kernel.run(vector.call())) << kernel.name << " " << setup.text();
        std::ostringstream where;
        where << kernel.name << " " << setup.text() << " call " << i;
        expectSameState(plain, vector, where.str(), specials);
        if (::testing::Test::HasFailure()) return;
    }
}

KernelSetup randomSetup(std::mt19937 &rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    KernelSetup s;
    s.d = pick(1, 9);
    s.m = pick(s.d == 1 ? 2 : 1, 40);
    s.k = pick(1, 4);
    // Frames of any size, mostly not multiples of D; some long enough for
    // several lane blocks.
    s.f = pick(0, 3) == 0 ? pick(1, 3000) : pick(1, 150);
    // Few output samples per half, so halves fill in the middle of calls.
    s.p = pick(1, 40);
    s.complexInput = pick(0, 1) == 1;
    s.complexCoeffs = pick(0, 1) == 1;
    s.layout = static_cast<Layout>(pick(0, 3));
    return s;
}

TEST(VectorKernel, EveryPathMatchesThePlainKernelByteForByte) {
    std::mt19937 rng(20240611u);
    int ran = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const KernelSetup s = randomSetup(rng);
        const uint32_t seed = static_cast<uint32_t>(rng());
        for (const VectorKernel &kernel : kVectorKernels) {
            if (!quenlatro::kernelPathAvailable(kernel.path)) continue;
            compareRun(s, kernel, seed, 7);
            ++ran;
            if (HasFailure()) return;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no vectorized path on this CPU";
}

// Runs each set-up of a table in every pointer layout on every vector path
// the CPU has, seedOf(setup) seeding its signal; stops at the first failure.
// Returns how many runs were made.
template <std::size_t N, typename SeedOf>
int compareTableOnEveryPath(const KernelSetup (&table)[N], int calls, SeedOf seedOf) {
    const Layout layouts[] = {Layout::Shuffled, Layout::Contiguous, Layout::ChannelsApart,
                              Layout::OneSwapped};
    int ran = 0;
    for (const KernelSetup &edge : table) {
        for (Layout layout : layouts) {
            KernelSetup s = edge;
            s.layout = layout;
            for (const VectorKernel &kernel : kVectorKernels) {
                if (!quenlatro::kernelPathAvailable(kernel.path)) continue;
                compareRun(s, kernel, seedOf(s), calls);
                ++ran;
                if (::testing::Test::HasFailure()) return ran;
            }
        }
    }
    return ran;
}

// Hand-picked edges: D = 1, M = 1, single-sample frames, frames that are not
// multiples of D, every variant, each with every pointer layout.
TEST(VectorKernel, EdgeSetupsMatchOnEveryPath) {
    const KernelSetup table[] = {
        {1, 2, 1, 1, 1, false, false},   {1, 7, 2, 64, 5, true, true},
        {5, 1, 3, 17, 2, false, true},   {2, 1, 1, 1, 1, true, false},
        {4, 16, 1, 4095, 1024, false, false}, {8, 64, 1, 4096, 512, false, false},
        {4, 16, 16, 300, 75, true, false}, {3, 5, 2, 2, 1, true, true},
        {7, 3, 1, 6, 3, false, false},   {16, 2, 2, 1000, 7, true, true},
        // Frames that move the phase each call, so the lanes start inside the
        // carried sample and leave one unfinished; few or one whole samples
        // per call; many lane blocks with a carried sample at both ends.
        {4, 16, 1, 63, 16, false, false}, {4, 16, 2, 5, 3, true, true},
        {4, 16, 1, 7, 1, false, true},   {8, 64, 1, 4093, 512, true, false},
        {8, 64, 2, 3001, 100, true, true},
        // Real blocks long enough for the widest path's transposed copy:
        // lanes of outputs that are not a multiple of the vector, with a
        // carried and an unfinished sample each call; one decimation.
        {5, 24, 1, 1001, 40, false, false}, {1, 40, 2, 700, 33, false, false},
    };
    if (compareTableOnEveryPath(table, 9, [](const KernelSetup &s) {
            return 77u + static_cast<uint32_t>(s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// Rows of 3, 5, 6, 7 and 9 to 15 doubles split in columns, an odd number
// of them at a time: from the frame and, staged, from the delay line,
// frames that move the phase, several blocks a call, every variant and
// pointer layout.
TEST(VectorKernel, RowsOfOddWidthsMatchOnEveryPath) {
    const KernelSetup table[] = {
        {3, 16, 1, 3001, 64, false, false},  // a row of 3, several blocks a call
        {3, 5, 2, 1000, 40, false, true},    // complex taps, two channels
        {6, 8, 1, 2053, 30, false, false},   // a row of 6: two rows of 3
        {3, 8, 1, 1001, 25, true, false},    // complex input: rows of 6
        {3, 4, 3, 767, 20, true, true},      // complex by complex, three channels
        {5, 16, 1, 2500, 50, false, false},  // a row of 5
        {7, 9, 2, 1403, 30, false, true},    // a row of 7, two channels
        {9, 8, 1, 2000, 40, false, false},   // a row of 9
        {5, 6, 2, 1500, 30, true, false},    // complex input: rows of 10
        {6, 4, 1, 1203, 25, true, true},     // complex by complex: rows of 12
        {7, 4, 1, 1410, 30, true, false},    // complex input: rows of 14
        {15, 3, 1, 1515, 20, false, true},   // a row of 15, complex taps
    };
    if (compareTableOnEveryPath(table, 7, [](const KernelSetup &s) {
            return 2203u + static_cast<uint32_t>(s.d * 7 + s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// Many phases, few taps a phase: rows of D samples wider than a vector go
// into the streams in square tiles (where D * the doubles a sample is not
// a multiple of the lane count, the last tile overlaps the one before),
// from the frame and, staged, from the delay line; a carried and an
// unfinished sample, several blocks a call, every variant and pointer
// layout.
TEST(VectorKernel, WideRowsSplitInTilesMatchOnEveryPath) {
    const KernelSetup table[] = {
        {64, 8, 1, 4096, 64, false, false},   // many tiles a row, two blocks a call
        {64, 8, 2, 1000, 40, false, true},    // frames that move the phase
        {32, 4, 1, 2051, 30, true, false},    // complex rows of 64 doubles
        {16, 8, 3, 777, 25, true, true},      // rows of 32 doubles, three channels
        {12, 6, 1, 1203, 50, false, false},   // a row of 12: on 8 lanes, two overlapping tiles
        {5, 2, 1, 640, 64, false, false},     // a row of 5: overlapping tiles on 4 lanes
        {7, 2, 2, 910, 30, true, false},      // complex rows of 14
        {6, 3, 2, 999, 31, true, false},      // complex rows of 12
        {96, 2, 1, 3000, 20, true, false},    // rows over 64 columns: two tile passes
        {20, 5, 1, 57, 2, false, false},      // frames shorter than a vector of rows
    };
    if (compareTableOnEveryPath(table, 7, [](const KernelSetup &s) {
            return 311u + static_cast<uint32_t>(s.d * 1000 + s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// Filters whose streams do not fit the scratch area at once: blocks go in
// passes over groups of phases, or over blocks of one phase's rows, each
// lane carrying its sum from pass to pass. Frames shorter and longer than
// the filter (blocks that start in the delay line), several blocks a call,
// a carried and an unfinished sample, every variant and pointer layout.
TEST(VectorKernel, LongFiltersInPassesMatchOnEveryPath) {
    const KernelSetup table[] = {
        {8, 800, 1, 4093, 300, false, false},   // phases in passes of whole rows
        {3, 2100, 2, 1000, 41, false, true},    // two phases a pass, then one
        {5, 1500, 1, 1303, 77, true, true},     // one phase a pass, complex streams
        {1, 7000, 1, 600, 50, false, false},    // one phase, two blocks of rows
        {2, 4000, 2, 2999, 333, true, false},   // rows in passes, complex input
        {64, 100, 1, 16411, 64, false, false},  // many phases, short ones
        {7, 1200, 1, 5, 3, false, false},       // a frame far shorter than the filter
        // Few outputs a call, read almost all from the delay line: rows of a
        // pass that cross its seam, in tiles on either side of it.
        {64, 128, 1, 256, 4, false, false},     // many phases a pass, four outputs
        {9, 400, 2, 300, 20, false, true},      // five phases a pass: overlapping tiles
        {12, 500, 1, 192, 16, true, false},     // complex phases in passes
    };
    if (compareTableOnEveryPath(table, 5, [](const KernelSetup &s) {
            return 91u + static_cast<uint32_t>(s.m);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// A channel's last few outputs past a full block of 256 join that block:
// the unfinished sample of a frame of 4096 at D = 4 (1025 outputs) or D = 8
// (513), sixteen past it (the most that join) and seventeen (a block of
// their own), a joined first block staged from the delay line, a block
// too large for the streams with a few more (blocks of 32 at D = 64, 34 on
// two lanes, stay),
// and filters in passes, over phases and over rows. Frames that move the
// phase vary the count from call to call.
TEST(VectorKernel, LastOutputsJoiningTheBlockBeforeMatchOnEveryPath) {
    const KernelSetup table[] = {
        {4, 16, 1, 4096, 1024, false, false},  // 1024 and the unfinished one
        {8, 64, 2, 4096, 512, true, true},     // 512 and the unfinished one
        {4, 16, 1, 1085, 100, true, false},    // 272, then 271 or 272
        {4, 16, 1, 1089, 100, false, true},    // 273: seventeen past
        {4, 16, 2, 1028, 300, false, false},   // 257 and one, the first block staged
        {64, 8, 1, 2177, 35, false, false},    // 35 outputs, blocks of 32 or 34
        {8, 800, 1, 4100, 600, false, false},  // phases in passes: 256 and 257
        {8, 800, 1, 2169, 200, false, true},   // 272 in passes: sixteen past
        {8, 800, 2, 2177, 300, true, true},    // 273 in passes: seventeen past
        {2, 4000, 1, 530, 265, true, false},   // rows in passes: 265
        {3, 1529, 1, 771, 300, false, false},  // 257: two phases a pass would not hold them
    };
    if (compareTableOnEveryPath(table, 5, [](const KernelSetup &s) {
            return 53u + static_cast<uint32_t>(s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// The carried output sample finished alone ahead of the lanes, where the
// streams' area limits the blocks and the sample would add a vector of
// its own: frames of a multiple of 8 D samples from the starting phase D-1
// (65 outputs at D = 64 in blocks of whole vectors), every variant,
// several channels, the phase moving from call to call (some calls take
// it, some not), D = 2 with a long filter; and calls that leave it to the
// lanes (short blocks: 17 outputs; one tap a phase). Each half of OutBuff
// holds a call's outputs, so none is overwritten before the comparison.
TEST(VectorKernel, CarriedSampleAloneMatchesOnEveryPath) {
    const KernelSetup table[] = {
        {64, 8, 1, 4096, 70, false, false},   // W7's shape: 65 outputs
        {64, 8, 1, 4096, 70, false, true},    // complex taps
        {32, 8, 1, 2048, 70, true, false},    // complex input
        {32, 8, 3, 2048, 70, true, true},     // complex by complex, three channels
        {64, 8, 1, 4120, 70, false, false},   // the phase moves: 65 or 66 outputs
        {2, 1600, 1, 512, 260, false, false}, // D = 2: half the phases carried
        {64, 8, 1, 8192, 140, false, false},  // 129 outputs: four blocks
        {4, 16, 1, 64, 20, false, false},     // 17 outputs in one block: the lanes
        {64, 1, 1, 4096, 70, false, false},   // one tap a phase: the lanes
    };
    if (compareTableOnEveryPath(table, 6, [](const KernelSetup &s) {
            return 77u + static_cast<uint32_t>(s.f + s.m);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// Where the lanes pair a group's vectors a vector's lanes apart (four rows
// on AVX2, eight on AVX-512): just below and at the fewest rows a phase
// that take the pairs, odd rows, complex input, a group of an odd number of
// vectors (its last one unpaired), the widest groups, and complex taps,
// which keep the row loop; each with a carried and an unfinished sample at
// most calls.
TEST(VectorKernel, SkewedPairsOfVectorsMatchOnEveryPath) {
    const KernelSetup table[] = {
        {4, 11, 1, 1001, 50, false, false},  // one row too few for the pairs
        {4, 12, 1, 1001, 50, false, false},  // the fewest the pairs take
        {3, 13, 2, 777, 40, true, false},    // odd rows, complex input, two channels
        {2, 20, 1, 41, 10, false, false},    // about 20 outputs: five vectors
        {5, 33, 1, 1234, 60, true, false},   // a call's block in groups of 4 and 5
        {8, 40, 1, 2051, 100, false, true},  // complex taps: the row loop
        // Eight lanes: pairs of rows eight apart.
        {4, 15, 1, 1001, 50, false, false},  // one row too few
        {4, 16, 1, 1001, 50, false, false},  // the fewest, every row in one pair
        {3, 17, 2, 777, 40, true, false},    // odd rows, complex input, two channels
        {2, 24, 1, 1001, 250, false, false}, // blocks of 256 in groups of 11, 11 and 10
        {2, 19, 1, 1001, 250, true, false},  // complex input in groups of 8
    };
    if (compareTableOnEveryPath(table, 5, [](const KernelSetup &s) {
            return 91u + static_cast<uint32_t>(s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// One tap a phase (N = D): the lanes read the block's samples in place, or
// staged where the block starts in the delay line or the frame's elements
// are not one array (as many outputs as the staged copy holds, down to
// one), and transpose them in registers. Frames that move the phase and
// leave an unfinished sample, several blocks a call, D not a multiple of the
// lanes, every variant and pointer layout; D = 4000 leaves the copy no room
// and takes the streams in passes.
TEST(VectorKernel, OneTapAPhaseMatchesOnEveryPath) {
    const KernelSetup table[] = {
        {64, 1, 1, 4096, 64, false, false},   // whole outputs a call, two blocks
        {64, 1, 2, 4000, 30, false, true},    // frames that move the phase
        {13, 1, 1, 3001, 100, true, false},   // D not a multiple of the lanes, 231 outputs
        {8, 1, 3, 2053, 40, true, true},      // several blocks a call, three channels
        {4, 1, 1, 1203, 50, false, false},    // D = the lanes of AVX2
        {9, 1, 1, 11, 1, false, false},       // calls of one or two outputs
        {1000, 1, 1, 4100, 3, false, false},  // three outputs staged at most
        {3000, 1, 1, 7001, 2, true, false},   // one output staged at most
        {4000, 1, 1, 9000, 2, false, true},   // none: the streams
    };
    if (compareTableOnEveryPath(table, 7, [](const KernelSetup &s) {
            return 577u + static_cast<uint32_t>(s.d * 7 + s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// Two taps a phase with D of 64 or more take the same form, each lane
// adding a phase's two rows in turn: D = 63 still takes the streams; the
// staged copy holds two outputs at D = 1000, one at D = 1792 and none at
// D = 1200 with complex input (the streams, in passes).
TEST(VectorKernel, TwoTapsAPhaseMatchOnEveryPath) {
    const KernelSetup table[] = {
        {64, 2, 1, 4096, 64, false, false},   // the first D that takes the form, two blocks
        {63, 2, 1, 4095, 65, false, false},   // one phase fewer: the streams
        {128, 2, 2, 3000, 20, true, true},    // frames that move the phase, two channels
        {100, 2, 1, 1000, 10, false, true},   // D not a multiple of the lanes
        {256, 2, 1, 1024, 4, true, false},    // four outputs a call
        {1000, 2, 1, 4100, 3, false, false},  // two outputs staged at most
        {1792, 2, 1, 5000, 2, false, false},  // one output staged at most
        {1200, 2, 1, 5000, 2, true, false},   // none: the streams
    };
    if (compareTableOnEveryPath(table, 7, [](const KernelSetup &s) {
            return 1013u + static_cast<uint32_t>(s.d * 7 + s.f);
        }) == 0)
        GTEST_SKIP() << "no vectorized path on this CPU";
}

// A call that starts at phase 0 adds its first output's terms to the
// stored sum, whatever that sum holds, as the plain kernel does: the form
// for one or two taps a phase takes it as lane 0's starting value, the
// streams (16 taps a phase) at the phase's first row.
TEST(VectorKernel, StoredSumAtPhaseZeroMatchesOnEveryPath) {
    const KernelSetup table[] = {
        {64, 1, 1, 4096, 64, false, false},  // one tap a phase, two blocks
        {8, 1, 2, 2048, 40, true, true},     // two channels, complex by complex
        {128, 2, 1, 3000, 20, false, true},  // two taps a phase, an unfinished sample
        {4, 16, 1, 1024, 64, true, false},   // the streams
    };
    int ran = 0;
    for (const KernelSetup &s : table) {
        for (const VectorKernel &kernel : kVectorKernels) {
            if (!quenlatro::kernelPathAvailable(kernel.path)) continue;
            std::mt19937 a(31u), b(31u), frames(32u);
            Instance plain(s, a), vector(s, b);
            for (Instance *x : {&plain, &vector}) {
                x->phase = 0;
                x->pointers[0] = x->re.data();
                if (s.complexCoeffs) x->pointers[1] = x->im.data();
            }
            for (int i = 0; i < 2; ++i) {
                newFrame(plain, vector, frames);
                quenlatro::runSequentialKernel(plain.call());
                ASSERT_TRUE(kernel.run(vector.call())) << kernel.name << " " << s.text();
                expectSameState(plain, vector, std::string(kernel.name) + " " + s.text() + ", call " +
                                                   std::to_string(i));
            }
            ++ran;
            if (HasFailure()) return;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no vectorized path on this CPU";
}

// NaN and infinite inputs (NaNs of several payloads, quiet and
// signalling, infinities of both signs): every number, infinities included,
// matches byte for byte, every NaN is NaN on both sides, and the delay
// lines keep each input's bits. Random set-ups and the long filters'
// passes, every variant.
TEST(VectorKernel, NaNAndInfiniteInputsMatchOnEveryPath) {
    std::mt19937 rng(4611u);
    std::vector<KernelSetup> setups;
    for (int trial = 0; trial < 120; ++trial) setups.push_back(randomSetup(rng));
    setups.push_back({8, 800, 1, 4093, 300, false, true});
    setups.push_back({5, 1500, 1, 1303, 77, true, true});
    setups.push_back({2, 4000, 1, 2999, 333, true, false});
    setups.push_back({4, 16, 2, 4096, 1024, true, true});
    setups.push_back({8, 64, 1, 4096, 512, false, false});
    int ran = 0;
    for (const KernelSetup &s : setups) {
        const uint32_t seed = static_cast<uint32_t>(rng());
        for (const VectorKernel &kernel : kVectorKernels) {
            if (!quenlatro::kernelPathAvailable(kernel.path)) continue;
            compareRun(s, kernel, seed, 5, true);
            ++ran;
            if (HasFailure()) return;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no vectorized path on this CPU";
}

// The dispatcher's choice (whatever this CPU selects) gives the same bytes.
// The channels side by side (LaneCore::channels), on every core the CPU
// runs: channel counts that fill, overflow and underfill the vectors and
// the groups, frames shorter than D and longer than the delay line,
// frames that move the phase, one tap a phase, every variant and pointer
// layout (the frames read in place or through their pointers), and halves
// that fill in the middle of calls. Calls from which no output or a few
// complete go there as well as larger ones.
TEST(VectorKernel, ChannelsSideBySideMatchOnEveryCore) {
    struct Core {
        KernelPath path;
        const quenlatro::LaneCore *core;
        const char *name;
    };
    const Core cores[] = {
        {KernelPath::Sse2, &quenlatro::kLaneCoreSse2, "sse2"},
        {KernelPath::Avx2, &quenlatro::kLaneCoreAvx2, "avx2"},
        {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512, "avx512"},
        {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512Consecutive, "avx512-consecutive"},
    };
    // D, M, K, F, P, complex input, complex taps
    const KernelSetup table[] = {
        {4, 16, 16, 32, 3, false, false}, {4, 16, 9, 7, 5, true, false},
        {3, 5, 17, 40, 4, false, true},   {1, 20, 2, 3, 2, true, true},
        {8, 8, 33, 1, 1, false, false},   {5, 1, 8, 13, 2, true, false},
        {2, 30, 5, 61, 7, false, false},  {7, 9, 12, 100, 3, true, true},
        {4, 16, 3, 130, 40, false, true}, {6, 4, 24, 6, 1, false, false},
    };
    const Layout layouts[] = {Layout::Contiguous, Layout::ChannelsApart, Layout::Shuffled,
                              Layout::OneSwapped};
    int ran = 0;
    for (const Core &core : cores) {
        if (!quenlatro::kernelPathAvailable(core.path)) continue;
        for (const KernelSetup &entry : table) {
            for (Layout layout : layouts) {
                KernelSetup s = entry;
                s.layout = layout;
                const uint32_t seed = 31u + static_cast<uint32_t>(s.k * 131 + s.f);
                std::mt19937 a(seed), b(seed), frames(seed + 7u);
                Instance plain(s, a), side(s, b);
                for (int i = 0; i < 6; ++i) {
                    if (i == 3) {
                        plain.initialise();
                        side.initialise();
                    }
                    newFrame(plain, side, frames);
                    quenlatro::runSequentialKernel(plain.call());
                    const std::string where =
                        std::string(core.name) + " " + s.text() + " call " + std::to_string(i);
                    ASSERT_TRUE(quenlatro::runChannelLanes(side.call(), *core.core)) << where;
                    expectSameState(plain, side, where);
                    if (HasFailure()) return;
                }
                ++ran;
            }
        }
    }
    if (ran == 0) GTEST_SKIP() << "no vectorized path on this CPU";
}

// A call whose copy of one vector of channels would not fit the scratch
// area is declined untouched.
TEST(VectorKernel, ChannelsTooLongForTheCopyAreDeclined) {
    if (!quenlatro::kernelPathAvailable(KernelPath::Sse2)) GTEST_SKIP() << "no SSE2 path";
    const KernelSetup s{4, 300, 4, 900, 10, true, false};
    std::mt19937 a(3u), b(3u);
    Instance declined(s, a), untouched(s, b);
    EXPECT_FALSE(quenlatro::runChannelLanes(declined.call(), quenlatro::kLaneCoreSse2));
    expectSameState(declined, untouched, "declined");
}

// The dispatcher's choice for calls of many channels and few outputs each
// (the channels side by side, the output lanes or the plain kernel) gives
// the plain kernel's bytes.
TEST(VectorKernel, DispatchedManyChannelsMatchThePlainKernel) {
    const KernelSetup table[] = {
        {4, 16, 16, 32, 8, false, false}, {4, 16, 16, 16, 3, true, false},
        {8, 32, 9, 16, 2, false, false},  {4, 16, 24, 64, 16, false, false},
        {4, 16, 16, 4, 1, false, false},  {4, 16, 16, 33, 5, false, true},
    };
    for (const KernelSetup &entry : table) {
        KernelSetup s = entry;
        s.layout = Layout::Contiguous;
        std::mt19937 a(11u), b(11u), frames(12u);
        Instance plain(s, a), dispatched(s, b);
        for (int i = 0; i < 5; ++i) {
            newFrame(plain, dispatched, frames);
            quenlatro::runSequentialKernel(plain.call());
            quenlatro::runKernel(dispatched.call());
            expectSameState(plain, dispatched, s.text() + " call " + std::to_string(i));
        }
        if (HasFailure()) return;
    }
}

TEST(VectorKernel, DispatchedKernelMatchesThePlainKernel) {
    std::mt19937 rng(5u);
    for (int trial = 0; trial < 40; ++trial) {
        const KernelSetup s = randomSetup(rng);
        std::mt19937 a(trial), b(trial), frames(trial + 1000);
        Instance plain(s, a), dispatched(s, b);
        for (int i = 0; i < 4; ++i) {
            newFrame(plain, dispatched, frames);
            quenlatro::runSequentialKernel(plain.call());
            quenlatro::runKernel(dispatched.call());
            expectSameState(plain, dispatched, s.text());
        }
        if (HasFailure()) return;
    }
}

// The dispatcher sizes a call up before it checks the stored positions; a
// call big enough for the lanes whose positions the lanes cannot start from
// still goes to the plain kernel, and later calls, from the positions the
// plain kernel leaves, match it too.
TEST(VectorKernel, DispatcherSendsUnstartablePositionsToThePlainKernel) {
    struct Case {
        const char *what;
        KernelSetup s;
        int32_t phase;        // stored phase
        int32_t realColumn;   // column the real coefficient pointer is at
        int32_t imagColumn;   // and the imaginary one (complex coefficients)
    };
    const Case cases[] = {
        {"real pointer off its column", {4, 16, 1, 256, 64, false, false}, 1, 0, 0},
        {"imaginary pointer off its column", {4, 16, 2, 256, 64, true, true}, 2, 2, 0},
        {"phase at D", {4, 16, 1, 256, 64, false, true}, 4, 0, 0},
    };
    for (const Case &c : cases) {
        std::mt19937 a(21u), b(21u), frames(22u);
        Instance plain(c.s, a), dispatched(c.s, b);
        for (Instance *x : {&plain, &dispatched}) {
            x->phase = c.phase;
            x->pointers[0] = &x->re[static_cast<size_t>(c.realColumn) * c.s.m];
            if (c.s.complexCoeffs) x->pointers[1] = &x->im[static_cast<size_t>(c.imagColumn) * c.s.m];
        }
        for (int i = 0; i < 3; ++i) {
            newFrame(plain, dispatched, frames);
            quenlatro::runSequentialKernel(plain.call());
            quenlatro::runKernel(dispatched.call());
            expectSameState(plain, dispatched, std::string(c.what) + ", call " + std::to_string(i));
        }
        if (HasFailure()) return;
    }
}

// Positions out of range are declined untouched, so the dispatcher falls
// back to the plain kernel; a filter of any length is taken.
TEST(VectorKernel, DeclinedCallsChangeNothing) {
    if (!quenlatro::kernelPathAvailable(KernelPath::Sse2)) GTEST_SKIP() << "no SSE2 path";
    std::mt19937 rng(9u), rng2(9u);
    const KernelSetup longFilter{2, 4000, 1, 50, 5, false, false};
    Instance a(longFilter, rng), b(longFilter, rng2);
    EXPECT_TRUE(quenlatro::runVectorKernel(a.call(), KernelPath::Sse2));
    quenlatro::runSequentialKernel(b.call());
    expectSameState(a, b, "long filter");

    const KernelSetup small{3, 4, 1, 10, 2, true, false};
    std::mt19937 rng3(4u), rng4(4u);
    Instance c(small, rng3), e(small, rng4);
    c.tap = e.tap = 3 * 4 - 1;  // TapDelayIndex == L
    EXPECT_FALSE(quenlatro::runVectorKernel(c.call(), KernelPath::Sse2));
    expectSameState(c, e, "tap out of range");
}

TEST(VectorKernel, Sse2IsTheBaselineOnX86) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(quenlatro::kernelPathAvailable(KernelPath::Sse2));
    EXPECT_NE(quenlatro::selectedKernelPath(), KernelPath::Sequential);
#else
    GTEST_SKIP() << "not x86";
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The per-width helpers the driver moves the frame with, on every width.
struct WidthCore {
    KernelPath path;
    const quenlatro::LaneCore *core;
    int32_t lanes;  // of its splits' vectors and tiles
};
const WidthCore kWidthCores[] = {{KernelPath::Sse2, &quenlatro::kLaneCoreSse2, 2},
                                 {KernelPath::Avx2, &quenlatro::kLaneCoreAvx2, 4},
                                 {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512, 8},
                                 // eight lanes that fill their streams with the AVX2 splits
                                 {KernelPath::Avx512, &quenlatro::kLaneCoreAvx512Consecutive, 4}};

// Evenly spaced pointers are recognised, and a single pointer off by one
// element (first, inside a vector, inside the branch-free loop's last round,
// in the remainder) is caught, whatever the count, with or without the
// requests for the first elements (ask: none, part, all, more than all).
TEST(VectorKernel, EvenlySpacedComparesEveryPointer) {
    std::vector<double> pool(4 * 200);
    for (const WidthCore &wc : kWidthCores) {
        if (!quenlatro::kernelPathAvailable(wc.path)) continue;
        for (int32_t count : {1, 2, 3, 7, 8, 15, 16, 31, 32, 33, 100, 129}) {
            for (uintptr_t stride : {1u, 2u}) {
                std::vector<const void *> p(count);
                for (int32_t i = 0; i < count; ++i) p[i] = pool.data() + 3 + i * stride;
                const uintptr_t step = stride * sizeof(double);
                for (int32_t ask : {0, count / 2, count, count + 40}) {
                    const std::string at = std::string(pathName(wc.path)) + " count " +
                                           std::to_string(count) + " ask " + std::to_string(ask);
                    EXPECT_TRUE(wc.core->evenlySpaced(p.data(), count, step, ask)) << at;
                    EXPECT_EQ(wc.core->evenlySpaced(p.data(), count, 2 * step, ask), count == 1)
                        << at << " wrong step";
                    for (int32_t i = 1; i < count; ++i) {
                        const void *kept = p[i];
                        p[i] = static_cast<const double *>(kept) + 1;
                        EXPECT_FALSE(wc.core->evenlySpaced(p.data(), count, step, ask)) << at << " pointer " << i;
                        p[i] = kept;
                    }
                }
            }
        }
        EXPECT_FALSE(wc.core->evenlySpaced(nullptr, 0, 8, 0)) << "no pointers";
    }
}

// Rows of a row-major array into columns: whole vectors of rows only, the
// returned count, and nothing written past it.
TEST(VectorKernel, SplitColumnsCopiesWholeVectorsOfRows) {
    for (const WidthCore &wc : kWidthCores) {
        if (!quenlatro::kernelPathAvailable(wc.path)) continue;
        for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
            for (int32_t rows = 0; rows <= 21; ++rows) {
                std::vector<double> x(static_cast<size_t>(width) * rows);
                for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 + static_cast<double>(i);
                std::vector<std::vector<double>> cols(width, std::vector<double>(rows + 1, -1.0));
                std::vector<double *> columns(width);
                for (int32_t j = 0; j < width; ++j) columns[j] = cols[j].data();
                const int32_t done = wc.core->splitColumns(x.data(), width, rows, columns.data());
                const bool has = width <= 15;
                const int32_t expected = has ? rows / wc.lanes * wc.lanes : 0;
                ASSERT_EQ(done, expected) << pathName(wc.path) << " width " << width << " rows " << rows;
                for (int32_t j = 0; j < width; ++j)
                    for (int32_t g = 0; g <= rows; ++g)
                        ASSERT_EQ(cols[j][g], g < done ? x[static_cast<size_t>(g) * width + j] : -1.0)
                            << pathName(wc.path) << " width " << width << " rows " << rows << " column " << j
                            << " row " << g;
            }
        }
    }
}

// Square tiles: whole vectors of rows of the first `count` columns of rows
// `width` apart, count a multiple of the lanes (otherwise nothing), into
// streams a fixed stride apart (with id 2, real and imaginary parts in
// turn to two sets of streams), and nothing written past the rows
// returned, the columns asked for or a stream's own elements.
TEST(VectorKernel, SplitTilesCopiesWholeTilesOfRows) {
    struct Shape {
        int32_t width, count, id;
    };
    const Shape shapes[] = {{2, 2, 1},   {4, 4, 1},  {8, 8, 1},  {16, 16, 1}, {12, 8, 1},
                            {12, 12, 1}, {64, 64, 1}, {128, 64, 1}, {10, 4, 1}, {9, 6, 1},
                            {2, 2, 2},   {4, 4, 2},  {8, 8, 2},  {16, 16, 2}, {20, 12, 2},
                            {64, 64, 2}, {128, 64, 2}};
    for (const WidthCore &wc : kWidthCores) {
        if (!quenlatro::kernelPathAvailable(wc.path)) continue;
        for (const Shape &shape : shapes) {
            for (int32_t rows : {0, 1, 7, 8, 9, 17, 33}) {
                std::vector<double> x(static_cast<size_t>(shape.width) * rows);
                for (size_t i = 0; i < x.size(); ++i) x[i] = 0.25 + static_cast<double>(i);
                // Streams of rows + 1 elements, 3 apart more so a stream's end
                // is not the next one's start; the imaginary parts' after the
                // real parts', as the driver lays them out.
                const int32_t stride = rows + 4, perPart = shape.width / shape.id;
                std::vector<double> streams(static_cast<size_t>(stride) * shape.width, -1.0);
                double *re = streams.data();
                double *im = shape.id == 2 ? re + static_cast<ptrdiff_t>(perPart) * stride : nullptr;
                const int32_t done = wc.core->splitTiles(x.data(), shape.width, rows, shape.count,
                                                         shape.id, stride, re, im);
                const int32_t expected = shape.count % wc.lanes == 0 ? rows / wc.lanes * wc.lanes : 0;
                ASSERT_EQ(done, expected) << pathName(wc.path) << " width " << shape.width << " count "
                                          << shape.count << " rows " << rows;
                ASSERT_EQ(wc.core->splitLanes, wc.lanes) << pathName(wc.path);
                for (int32_t j = 0; j < shape.width; ++j) {
                    const double *column = (shape.id == 2 && (j & 1) != 0 ? im : re) +
                                           static_cast<ptrdiff_t>(j / shape.id) * stride;
                    for (int32_t g = 0; g < stride; ++g)
                        ASSERT_EQ(column[g], j < shape.count && g < done
                                                 ? x[static_cast<size_t>(g) * shape.width + j]
                                                 : -1.0)
                            << pathName(wc.path) << " width " << shape.width << " id " << shape.id
                            << " column " << j << " row " << g;
                }
            }
        }
    }
}
#endif

}  // namespace
