// Width, complexity and sample-time propagation, and the start checks,
// through the host's propagation flags.
#include <gtest/gtest.h>

#include <string>

#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace {

using runner::BlockParams;
using runner::HostBlock;
using runner::makeScalar;

using fixture::plugin;

// Each value is handed to the host as a call flag. None of them is 0, which lets the tables below
// use 0 in flag2 for "no second call".
enum Flag { IN_WIDTH = 115, OUT_WIDTH = 116, IN_COMPLEX = 120, OUT_COMPLEX = 121,
            IN_TS = 122, OUT_TS = 123 };

// A declared block with a real filter of D columns and two rows.
struct Block {
    BlockParams params;
    HostBlock host;
    // params is declared before host, and members are built in that order, so the host is given
    // finished parameters. The sizes call runs here because the propagation calls need declared
    // ports. EXPECT is used since gtest's ASSERT macros return from the function, which a
    // constructor does not allow; a failed sizes call is recorded and the test goes on.
    Block(int d, double nch, double framing, bool complexFilter = false)
        : params(make(d, nch, framing, complexFilter)), host(plugin(), params) {
        auto sizes = host.sizesCall();
        EXPECT_FALSE(sizes.raised) << sizes.message;
        EXPECT_FALSE(host.hasError()) << host.error();
    }
    static BlockParams make(int d, double nch, double framing, bool complexFilter) {
        std::vector<double> taps(static_cast<size_t>(2 * d), 1.0);
        BlockParams p = runner::makeParams(2, d, taps, nch, framing);
        // The same ones serve as real and imaginary parts, so the filter is complex by value as
        // well as by type. The other parameters stay as makeParams set them.
        if (complexFilter) p.filter = runner::makeComplexMatrix(2, d, taps, taps);
        return p;
    }
};

// The expected widths are those after the last call made. A width of -1 means the port is still
// open, and an empty message means no error.
struct WidthCase {
    const char *what;
    int d;
    double nch, framing;
    int flag1, width1;   // first call
    int flag2, width2;   // second call, or 0
    int inWidth, outWidth;
    const char *message;
};

// The texts are compared in full, so the closing period matters: the message expected from an
// input-width call has one, the message from an output-width call has none.
const char kRatioIn[] = "(Input port width)/(Output port width) must equal the decimation factor.";
const char kRatioOut[] = "(Input port width)/(Output port width) must equal the decimation factor";
const char kEqualIn[] = "Input port width must equal output port width.";
const char kEqualOut[] = "Input port width must equal output port width";

// With framing 2 and D 4, input 8 gives output 8 / 4 = 2, and output 3 gives input 3 * 4 = 12.
// Input 9 is accepted against a set output of 2 because 9 / 4 truncates to 2, while input 6 with
// an open output is refused for its remainder. For D 2, (1 << 30) - 1 doubles to 2147483646, which
// fits int32; 1 << 30 doubles to 2147483648, one too many, so the input stays open. Output 3 with
// two channels passes here: channel division belongs to the start checks.
const WidthCase kWidthCases[] = {
    {"framing 2 divides", 4, 2, 2, IN_WIDTH, 8, 0, 0, 8, 2, ""},
    {"framing 2 not a multiple", 4, 2, 2, IN_WIDTH, 6, 0, 0, 6, -1, kRatioIn},
    {"framing 2 truncated quotient agrees", 4, 2, 2, OUT_WIDTH, 2, IN_WIDTH, 9, 9, 2, ""},
    {"framing 2 output first", 4, 2, 2, OUT_WIDTH, 3, 0, 0, 12, 3, ""},
    {"framing 2 output disagrees", 4, 2, 2, IN_WIDTH, 12, OUT_WIDTH, 4, 12, 4, kRatioOut},
    {"framing 2 input disagrees", 4, 2, 2, OUT_WIDTH, 3, IN_WIDTH, 8, 8, 3, kRatioIn},
    {"framing 2 output first, input width just inside int32", 2, 2, 2, OUT_WIDTH, (1 << 30) - 1, 0, 0,
     2147483646, (1 << 30) - 1, ""},
    {"framing 2 output first, input width beyond int32", 2, 2, 2, OUT_WIDTH, 1 << 30, 0, 0, -1,
     1 << 30, kRatioOut},
    {"sample-based keeps the width", 4, -1, 2, IN_WIDTH, 6, 0, 0, 6, 6, ""},
    {"sample-based output first", 4, -1, 2, OUT_WIDTH, 5, 0, 0, 5, 5, ""},
    {"framing 1 keeps the width", 3, 1, 1, IN_WIDTH, 5, 0, 0, 5, 5, ""},
    {"framing 1 input disagrees", 3, 1, 1, OUT_WIDTH, 5, IN_WIDTH, 6, 6, 5, kEqualIn},
    {"framing 1 output agrees", 3, 1, 1, IN_WIDTH, 5, OUT_WIDTH, 5, 5, 5, ""},
    {"framing 1 output disagrees", 3, 1, 1, IN_WIDTH, 5, OUT_WIDTH, 4, 5, 4, kEqualOut},
};

TEST(WidthPropagation, TableOfCases) {
    for (const WidthCase &c : kWidthCases) {
        SCOPED_TRACE(c.what);
        // A new block for each row keeps port widths and error text from carrying over.
        Block b(c.d, c.nch, c.framing);
        b.host.callValue(c.flag1, 0, c.width1);
        if (c.flag2 != 0) b.host.callValue(c.flag2, 0, c.width2);
        // Both widths are checked in refused rows too. After output 3 and then input 8, the ports
        // still read 8 and 3 beside the error.
        EXPECT_EQ(b.host.input().width, c.inWidth);
        EXPECT_EQ(b.host.output().width, c.outWidth);
        EXPECT_EQ(b.host.error(), c.message);
    }
}

// An open output becomes complex when the filter or the input is complex, and real otherwise. An
// output that is already set is not changed or refused at this stage; the start checks compare it
// later.
TEST(ComplexityPropagation, OutputFollowsFilterOrInput) {
    struct Case {
        bool complexFilter;
        int outputFirst;  // -1: output open
        int input;
        int expectedOutput;
    } cases[] = {
        {true, -1, 0, 1}, {true, -1, 1, 1}, {false, -1, 0, 0}, {false, -1, 1, 1},
        {true, 0, 0, 0},  // an output set first is left alone, even when it is wrong
        {false, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Block b(2, 1, 2, c.complexFilter);
        // The output must be set before the input call, since that call fills in the output only
        // while it is open.
        if (c.outputFirst >= 0) b.host.callValue(OUT_COMPLEX, 0, c.outputFirst);
        b.host.callValue(IN_COMPLEX, 0, c.input);
        EXPECT_EQ(b.host.input().complexity, c.input);
        EXPECT_EQ(b.host.output().complexity, c.expectedOutput);
        EXPECT_FALSE(b.host.hasError());
    }
    // Complexity does not travel backwards: a complex output could come from the filter or from
    // the input, so setting it leaves the input open at -1. Widths and sample times do travel from
    // output to input.
    Block b(2, 1, 2);
    b.host.callValue(OUT_COMPLEX, 0, 1);
    EXPECT_EQ(b.host.input().complexity, -1);
}

// ts and offset are the arguments of the call under test; inTs and outTs are the port values
// afterwards, with -1 for a port left unset.
struct SampleTimeCase {
    const char *what;
    int d;
    double nch, framing;
    int flag;
    double ts, offset;
    double presetOutput;  // -1: open
    double inTs, outTs;
    const char *message;
};

const char kContinuous[] = "Continuous sample times not allowed for decimation filter.";
const char kOffset[] = "Non-zero sample time offsets not allowed.";

// With framing 1 and D 4, input 0.1 gives output 0.4 and output 0.4 gives input 0.1. D is a power
// of two, so scaling only changes the exponent and exact comparison of the doubles holds. The row
// with time 0.0 and offset 0.05 breaks both rules and expects the continuous message, which fixes
// the order of the two tests.
const SampleTimeCase kSampleTimeCases[] = {
    {"framing 1 stretches", 4, 1, 1, IN_TS, 0.1, 0, -1, 0.1, 0.4, ""},
    {"framing 2 keeps", 4, 1, 2, IN_TS, 0.1, 0, -1, 0.1, 0.1, ""},
    {"framing 1 output first", 4, 1, 1, OUT_TS, 0.4, 0, -1, 0.1, 0.4, ""},
    {"framing 2 output first", 4, 1, 2, OUT_TS, 0.5, 0, -1, 0.5, 0.5, ""},
    // Sample-based input keeps its frame size, so its output runs D times slower.
    {"sample-based framing 2 stretches", 4, -1, 2, IN_TS, 0.1, 0, -1, 0.1, 0.4, ""},
    {"sample-based framing 2 output first", 4, -1, 2, OUT_TS, 0.4, 0, -1, 0.1, 0.4, ""},
    {"continuous refused", 4, 1, 1, IN_TS, 0.0, 0, -1, -1, -1, kContinuous},
    {"continuous output refused", 4, 1, 1, OUT_TS, 0.0, 0.05, -1, -1, -1, kContinuous},
    {"offset refused", 4, 1, 1, IN_TS, 0.1, 0.05, -1, -1, -1, kOffset},
    {"output offset refused", 4, 1, 1, OUT_TS, 0.1, 0.05, -1, -1, -1, kOffset},
    {"set output left unchecked", 4, 1, 1, IN_TS, 0.1, 0, 0.3, 0.1, 0.3, ""},
};

TEST(SampleTimePropagation, TableOfCases) {
    for (const SampleTimeCase &c : kSampleTimeCases) {
        SCOPED_TRACE(c.what);
        Block b(c.d, c.nch, c.framing);
        // The preset goes through the output call, which also derives an input time of 0.3 / 4 =
        // 0.075. The input call then replaces that with 0.1, and the output keeps 0.3 although 0.1
        // * 4 would be 0.4.
        if (c.presetOutput > 0) b.host.callSampleTime(OUT_TS, 0, c.presetOutput, 0);
        b.host.callSampleTime(c.flag, 0, c.ts, c.offset);
        EXPECT_EQ(b.host.input().sampleTime, c.inTs);
        EXPECT_EQ(b.host.output().sampleTime, c.outTs);
        EXPECT_EQ(b.host.error(), c.message);
        // Offsets are checked in accepted rows only; what a refused call leaves in them is not
        // fixed by this test.
        if (c.message[0] == '\0') {
            EXPECT_EQ(b.host.input().offsetTime, 0.0);
            EXPECT_EQ(b.host.output().offsetTime, 0.0);
        }
    }
}

TEST(SampleTimePropagation, OffsetsAreWrittenAsZero) {
    Block b(4, 1, 1);
    // The 7 is a marker: reading 0 afterwards proves that the one input call wrote both offsets,
    // rather than finding them at zero already.
    b.host.input().offsetTime = 7;
    b.host.output().offsetTime = 7;
    b.host.callSampleTime(IN_TS, 0, 0.1, 0.0);
    EXPECT_EQ(b.host.input().offsetTime, 0.0);
    EXPECT_EQ(b.host.output().offsetTime, 0.0);
}

TEST(DeclareSampleTimes, ChecksBothPortsInOrder) {
    struct Case {
        double in, out;
        const char *message;
    } cases[] = {
        {-1, -1, "Sample time propagation failed for decimation filter."},
        {0.1, -1, "Sample time propagation failed for decimation filter."},
        {-1, 0.0, "Sample time propagation failed for decimation filter."},
        {0.0, 0.1, kContinuous},
        {0.1, 0.0, kContinuous},
        {0.1, 0.4, ""},
    };
    for (const Case &c : cases) {
        Block b(4, 1, 1);
        // The times are written straight into the ports, which allows pairs that the propagation
        // calls would refuse, such as a continuous input.
        b.host.input().sampleTime = c.in;
        b.host.output().sampleTime = c.out;
        b.host.call(101);
        EXPECT_EQ(b.host.error(), c.message) << c.in << " " << c.out;
    }
}

// ---- start checks ------------------------------------------------------------

struct StartCase {
    const char *what;
    int d;
    double nch, framing;
    int width;
    bool complexFilter;
    // As elsewhere, 0 is real, 1 is complex and -1 is unset.
    int inComplex, outComplex;
    // This goes into the first sample time of the record, not into a port; 0.0 stands for
    // continuous.
    double firstSampleTime;
    const char *message;
};

const char kFrame[] = "The input frame size must be a multiple of the decimation factor.";
const char kChannelsWidth[] = "The port width must be a multiple of the number of channels.";
const char kDiscrete[] = "Input to block must have a discrete sample time.";
const char kComplex[] = "If the input or filter coefficients are complex then the output must be complex.";

// The frame size is width / channels, truncated. Width 10 with 3 channels gives 3, which passes
// for D 3 and then fails the channel test because 10 % 3 is 1; for D 2 the frame test fails first.
// A channel count of -1 skips both, so width 7 passes. The output complexity must match "filter or
// input complex" exactly, so a complex output from real sources and an unset output are refused as
// well.
const StartCase kStartCases[] = {
    {"frame 4, D 4", 4, 2, 2, 8, false, 0, 0, 1, ""},
    {"frame 4, D 3", 3, 2, 2, 8, false, 0, 0, 1, kFrame},
    {"framing 1 skips the frame test", 3, 2, 1, 8, false, 0, 0, 1, ""},
    {"frame 3 passes, channels fail", 3, 3, 2, 10, false, 0, 0, 1, kChannelsWidth},
    {"frame test first", 2, 3, 2, 10, false, 0, 0, 1, kFrame},
    {"sample-based any width", 4, -1, 2, 7, false, 0, 0, 1, ""},
    {"continuous", 2, 1, 2, 4, false, 0, 0, 0.0, kDiscrete},
    {"rate test before complexity", 2, 1, 2, 4, true, 0, 0, 0.0, kDiscrete},
    {"complex filter, real output", 2, 1, 2, 4, true, 0, 0, 1, kComplex},
    {"complex input, real output", 2, 1, 2, 4, false, 1, 0, 1, kComplex},
    {"real source, complex output", 2, 1, 2, 4, false, 0, 1, 1, kComplex},
    {"complex filter, complex output", 2, 1, 2, 4, true, 0, 1, 1, ""},
    {"output complexity unset", 2, 1, 2, 4, false, 0, -1, 1, kComplex},
};

TEST(Start, TableOfCases) {
    for (const StartCase &c : kStartCases) {
        SCOPED_TRACE(c.what);
        Block b(c.d, c.nch, c.framing, c.complexFilter);
        // The start checks are fed directly, without propagation, so each row can hold a state
        // that propagation would not produce. The output width is left alone, and no expected
        // message depends on it.
        b.host.input().width = c.width;
        b.host.input().complexity = c.inComplex;
        b.host.output().complexity = c.outComplex;
        b.host.record().sampleTimes[0] = c.firstSampleTime;
        b.host.call(117);
        EXPECT_EQ(b.host.error(), c.message);
    }
}

}  // namespace
