// The work-state description (flag 111) and the starting state (flag 102),
// observed in the records a host gives the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "block/work_layout.h"
#include "tests/engine_support.h"

namespace {

using engine_test::Case;
using runner::Tasking;

constexpr int kIcParam = 4;  // IC, the fifth dialog parameter

// One filter and input set-up with the widths and complexities flag 111 must give to the three
// work vectors whose size depends on it. The other five are one element wide in each set-up.
struct WorkRow {
    const char *what;
    int32_t filterRows, filterColumns;
    bool complexFilter;
    // -1 makes the input sample-based, so each element of the port is its own channel.
    double numChans;
    int32_t inputWidth;
    bool complexInput;
    int32_t sums, outBuff, tapDelayBuff;        // widths
    int32_t sumsCx, outBuffCx, tapDelayBuffCx;  // complexities
};

// With K channels, N coefficients and output width W, Sums is K wide, OutBuff 2 * W and
// TapDelayBuff K * (N - 1). The first row has K = 4, N = 6 and W = 4, giving 4, 8 and 4 * 5 = 20.
// Sums and OutBuff are complex when the input or the filter is; TapDelayBuff holds input samples,
// so it follows the input alone.
const WorkRow kWorkRows[] = {
    {"sample-based, 3x2 filter", 3, 2, false, -1, 4, false, 4, 8, 20, 0, 0, 0},
    {"two channels, 3x2 filter", 3, 2, false, 2, 4, false, 2, 8, 10, 0, 0, 0},
    {"real input, complex filter", 3, 2, true, 2, 4, false, 2, 8, 10, 1, 1, 0},
    {"complex input, real filter", 3, 2, false, 2, 4, true, 2, 8, 10, 1, 1, 1},
    {"complex input and filter", 2, 2, true, 1, 6, true, 1, 12, 3, 1, 1, 1},
    {"two coefficients: one delay element per channel", 1, 2, false, 3, 6, false, 3, 12, 3, 0, 0, 0},
};

TEST(WorkWidths, EightRecordsWithTheirNamesWidthsTypesAndComplexities) {
    // The order is part of the contract: position i here must match the WORK_ constants that index
    // the records, as must the types below.
    const char *names[] = {"PhaseIdx", "TapDelayIndex", "OutIdx", "Sums",
                           "OutBuff", "InBuff1", "OutBuff1", "TapDelayBuff"};
    const int32_t types[] = {DATA_TYPE_INT32, DATA_TYPE_INT32, DATA_TYPE_INT32, DATA_TYPE_DOUBLE,
                             DATA_TYPE_DOUBLE, DATA_TYPE_BOOLEAN, DATA_TYPE_BOOLEAN, DATA_TYPE_DOUBLE};
    for (const WorkRow &row : kWorkRows) {
        SCOPED_TRACE(row.what);
        const int32_t n = row.filterRows * row.filterColumns;
        // The imaginary values are used only for the complex rows. Their size does not matter,
        // since only the presence of an imaginary part changes the expected complexities.
        std::vector<double> re(static_cast<size_t>(n), 0.5), im(static_cast<size_t>(n), 0.25);
        runner::BlockParams p;
        p.filter = row.complexFilter ? runner::makeComplexMatrix(row.filterRows, row.filterColumns, re, im)
                                     : runner::makeMatrix(row.filterRows, row.filterColumns, re);
        p.dfactor = runner::makeScalar(row.filterColumns);
        p.numChans = runner::makeScalar(row.numChans);
        // Framing 1 keeps the output as wide as the input, so the expected OutBuff width is simply
        // twice inputWidth.
        p.framing = runner::makeScalar(1);
        p.ic = runner::makeEmpty();
        runner::Simulation sim(engine_test::plugin(), p,
                               runner::InputSpec{row.inputWidth, row.complexInput, 1.0}, Tasking::Single);
        // A fatal check, because the work records read below are not described when the
        // configuration fails.
        ASSERT_EQ(sim.configure(), "");
        const runner::HostBlock &block = sim.block();
        // The count hook is called twice: with -1 during the sizes call, when the count is still
        // open, and with 8 from flag 111, once width and complexity are known.
        ASSERT_EQ(block.workCountCalls(), (std::vector<int32_t>{-1, 8}));
        const WorkRecord *w = block.record().workRecords;
        for (int i = 0; i < quenlatro::WORK_COUNT; ++i) {
            EXPECT_STREQ(w[i].name, names[i]);
            EXPECT_EQ(w[i].dataType, types[i]) << names[i];
            // Only the tap delay line is marked as state; the indices, sums and output buffer are
            // plain work vectors.
            EXPECT_EQ(w[i].usedAsState, i == quenlatro::WORK_TAP_DELAY_BUFF ? 1 : 0) << names[i];
        }
        for (int i : {quenlatro::WORK_PHASE_IDX, quenlatro::WORK_TAP_DELAY_INDEX, quenlatro::WORK_OUT_IDX,
                      quenlatro::WORK_IN_BUFF1, quenlatro::WORK_OUT_BUFF1})
            EXPECT_EQ(w[i].width, 1) << names[i];
        EXPECT_EQ(w[quenlatro::WORK_SUMS].width, row.sums);
        EXPECT_EQ(w[quenlatro::WORK_OUT_BUFF].width, row.outBuff);
        EXPECT_EQ(w[quenlatro::WORK_TAP_DELAY_BUFF].width, row.tapDelayBuff);
        EXPECT_EQ(w[quenlatro::WORK_SUMS].complexity, row.sumsCx);
        EXPECT_EQ(w[quenlatro::WORK_OUT_BUFF].complexity, row.outBuffCx);
        EXPECT_EQ(w[quenlatro::WORK_TAP_DELAY_BUFF].complexity, row.tapDelayBuffCx);
    }
}

// A real block of output width 3 (two channels would not divide it: one).
runner::BlockParams widthThreeParams(const std::vector<double> &ic) {
    // With D = 2 and framing 1 the output width stays 3, although 3 is not a multiple of 2, so
    // OutBuff has 2 * 3 = 6 elements. The IC count tests rest on that 6.
    return runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 1, ic);
}

TEST(WorkWidths, InitialConditionCountMustBeZeroOneOrBothHalves) {
    struct Row {
        size_t count;
        bool accepted;
    };
    // For W = 3 the accepted counts are 0, 1 and 2 * 3 = 6. Three values would fill just one half,
    // and twelve are refused although they are a multiple of six.
    for (const Row &row : {Row{0, true}, Row{1, true}, Row{6, true}, Row{3, false}, Row{2, false},
                           Row{12, false}}) {
        SCOPED_TRACE(row.count);
        std::vector<double> ic(row.count);
        for (size_t i = 0; i < ic.size(); ++i) ic[i] = static_cast<double>(i + 1);
        runner::BlockParams p = widthThreeParams(ic);
        runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{3, false, 1.0}, Tasking::Single);
        const std::string error = sim.configure();
        if (row.accepted) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_EQ(error, "Invalid number of output buffer initial conditions.");
        EXPECT_EQ(sim.failedCall(), "111");
        // The hook is not asked for the eight records.
        EXPECT_EQ(sim.block().workCountCalls(), (std::vector<int32_t>{-1}));
    }
}

TEST(WorkWidths, RefusedWorkCountHookDescribesNothingAndPostsNothing) {
    runner::BlockParams p = widthThreeParams({});
    runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{3, false, 1.0}, Tasking::Single);
    // Refuses only the request for 8. The earlier call with -1 still succeeds, so the declaration
    // completes and the run gets as far as flag 111.
    sim.block().refuseWorkCount(8);
    EXPECT_NE(sim.configure(), "");  // the runner cannot go on without work vectors
    EXPECT_EQ(sim.failedCall(), "111");
    // The error returned by configure() is the runner's own: the block leaves without a message
    // when the hook refuses.
    EXPECT_FALSE(sim.block().hasError());
    EXPECT_EQ(sim.block().workCountCalls(), (std::vector<int32_t>{-1, 8}));
    EXPECT_EQ(sim.block().record().workRecords, nullptr);
    EXPECT_EQ(sim.summary().outputCalls, 0);
}

// D = 32769 and a 2x32769 filter (N = 65538) with a sample-based input:
// TapDelayBuff is K * 65537 wide, 2147450879 for K = 32767 and 2147516416,
// past int32, for K = 32768. The propagation calls are made on the record
// alone, so no work vector of that size is ever allocated.
TEST(WorkWidths, WidthBeyondInt32IsRefusedBeforeTheHookIsCalled) {
    const int32_t d = 32769;
    std::vector<double> taps(static_cast<size_t>(2 * d), 0.5);
    runner::BlockParams p = runner::makeParams(2, d, taps, -1, 2);
    // The two values lie on either side of the int32 limit of 2147483647: K = 32767 stays 32768
    // below it, and one more channel adds 65537 and passes it.
    for (int32_t k : {32767, 32768}) {
        SCOPED_TRACE(k);
        runner::HostBlock block(engine_test::plugin(), p);
        ASSERT_FALSE(block.sizesCall().raised);
        // The input is sample-based, so the width given here is also the channel count K, and
        // under framing 2 it need not be a multiple of D.
        block.callValue(115, 0, k);
        block.callValue(120, 0, COMPLEXITY_REAL);
        ASSERT_EQ(block.error(), "");
        block.call(111);
        if (k == 32767) {
            EXPECT_EQ(block.error(), "");
            ASSERT_EQ(block.workCountCalls(), (std::vector<int32_t>{-1, 8}));
            const WorkRecord *w = block.record().workRecords;
            EXPECT_EQ(w[quenlatro::WORK_SUMS].width, 32767);
            // A sample-based output is as wide as the input, so this is 2 * 32767. Of the three
            // widths only TapDelayBuff comes near the limit.
            EXPECT_EQ(w[quenlatro::WORK_OUT_BUFF].width, 65534);
            EXPECT_EQ(w[quenlatro::WORK_TAP_DELAY_BUFF].width, 2147450879);
            continue;
        }
        EXPECT_EQ(block.error(), "The work vectors for this filter and port width are too large.");
        // Only the -1 from the sizes call is recorded. The product has to be tested before the
        // request for 8, so that no record ever holds a wrapped width.
        EXPECT_EQ(block.workCountCalls(), (std::vector<int32_t>{-1}));
        EXPECT_EQ(block.record().workRecords, nullptr);
    }
}

// ---- starting values ----------------------------------------------------------

struct IcRow {
    const char *what;
    bool complexInput;
    // An empty icIm makes a real IC, while an empty icRe stands for no initial conditions at all.
    std::vector<double> icRe, icIm;
    std::vector<double> outBuff;  // the 2W elements, as doubles (pairs when complex)
};

TEST(InitialConditions, OutBuffIsFilledFromIcForRealAndComplexOutputs) {
    // W = 2, so the buffer has four elements, or eight doubles when complex. A single value is
    // repeated over all four and an empty IC gives zeros. Real values for a complex output get a
    // zero imaginary part: 1, 2, 3, 4 is stored as 1, 0, 2, 0, 3, 0, 4, 0.
    const IcRow rows[] = {
        {"real, empty", false, {}, {}, {0, 0, 0, 0}},
        {"real, one value", false, {5}, {}, {5, 5, 5, 5}},
        {"real, both halves", false, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {"complex, one complex value", true, {1}, {2}, {1, 2, 1, 2, 1, 2, 1, 2}},
        {"complex, real values", true, {1, 2, 3, 4}, {}, {1, 0, 2, 0, 3, 0, 4, 0}},
        {"complex, complex values", true, {1, 2, 3, 4}, {-1, -2, -3, -4}, {1, -1, 2, -2, 3, -3, 4, -4}},
        {"complex, empty", true, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const IcRow &row : rows) {
        SCOPED_TRACE(row.what);
        // W = 2: one channel, frames of 2, framing 1.
        Case cs{2, 2, 1, 2, 1, 1, row.complexInput, false, Tasking::Single};
        runner::BlockParams p = engine_test::blockParams(cs, engine_test::integerCoefficients(cs), row.icRe, row.icIm);
        runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{2, row.complexInput, 1.0}, Tasking::Single);
        ASSERT_EQ(sim.configure(), "");
        // Read right after configure() and before any step, since a step could already change the
        // buffer. Complex elements are seen here as neighbouring real and imaginary doubles.
        const double *outBuff = sim.block().work<double>(quenlatro::WORK_OUT_BUFF);
        EXPECT_EQ(std::vector<double>(outBuff, outBuff + row.outBuff.size()), row.outBuff);
    }
}

TEST(InitialConditions, PhaseAndCoefficientPositionsStartAtTheLastColumn) {
    struct Row {
        int32_t rows, d;
        bool complexFilter;
        int32_t element;  // N - N/D
    };
    // The filter is stored column by column, so its last column starts at N - N/D: 12 - 4 = 8 for
    // the 4x3 filter, 4 - 1 = 3 for the 1x4 one, and 0 when D is 1 and the only column is also the
    // last.
    for (const Row &row : {Row{4, 3, true, 8}, Row{4, 3, false, 8}, Row{5, 1, true, 0}, Row{1, 4, false, 3}}) {
        SCOPED_TRACE(row.d);
        const int32_t n = row.rows * row.d;
        std::vector<double> re(static_cast<size_t>(n), 1.0), im(static_cast<size_t>(n), 2.0);
        runner::BlockParams p;
        p.filter = row.complexFilter ? runner::makeComplexMatrix(row.rows, row.d, re, im)
                                     : runner::makeMatrix(row.rows, row.d, re);
        p.dfactor = runner::makeScalar(row.d);
        p.numChans = runner::makeScalar(1);
        p.framing = runner::makeScalar(2);
        p.ic = runner::makeEmpty();
        // An input of 2 * D samples satisfies framing 2, which needs a frame that is a multiple of
        // D, for every row including D = 1.
        runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{row.d * 2, false, 1.0}, Tasking::Single);
        ASSERT_EQ(sim.configure(), "");
        runner::HostBlock &block = sim.block();
        EXPECT_EQ(block.work<int32_t>(quenlatro::WORK_PHASE_IDX)[0], row.d - 1);
        EXPECT_EQ(block.work<int32_t>(quenlatro::WORK_TAP_DELAY_INDEX)[0], 0);
        EXPECT_EQ(block.work<int32_t>(quenlatro::WORK_OUT_IDX)[0], 0);
        // The pointer leads into the parameter's own data and not to a copy, so the filter array
        // has to stay alive and in place for as long as the block runs.
        EXPECT_EQ(block.record().pointerWork[quenlatro::POINTER_WORK_REAL_COEFFS],
                  static_cast<double *>(p.filter->realData) + row.element);
        // A real filter has no imaginary data to point into, so that slot is compared for complex
        // filters only.
        if (row.complexFilter) {
            EXPECT_EQ(block.record().pointerWork[quenlatro::POINTER_WORK_IMAG_COEFFS],
                      static_cast<double *>(p.filter->imagData) + row.element);
        }
    }
}

TEST(InitialConditions, InBuff1StartValueFollowsTheTaskingAnswers) {
    struct Row {
        int32_t nch, framing;
        Tasking tasking;
        bool multiRate;
        uint8_t inBuff1;
    };
    // InBuff1 starts at 1 when the block is single rate, and also for a sample-based input under
    // single tasking. The other multi-rate set-ups start at 0. The input is 4 wide, so two
    // channels have frames of 2, and with D = 2 framing 2 then keeps the rate while framing 1 does
    // not.
    const Row rows[] = {
        {2, 1, Tasking::Single, true, 0},   // frame-based framing 1
        {-1, 1, Tasking::Single, true, 1},  // sample-based
        {-1, 2, Tasking::Multi, true, 0},
        {2, 1, Tasking::Multi, true, 0},
        {2, 2, Tasking::Single, false, 1},  // single rate in either mode
        {2, 2, Tasking::Multi, false, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.nch << " " << row.framing);
        runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, row.nch, row.framing);
        runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{4, false, 1.0}, row.tasking);
        ASSERT_EQ(sim.configure(), "");
        EXPECT_EQ(sim.summary().multiRate, row.multiRate);
        EXPECT_EQ(sim.block().work<uint8_t>(quenlatro::WORK_IN_BUFF1)[0], row.inBuff1);
        // Unlike InBuff1, this flag starts at 1 whatever the rates and the tasking mode are.
        EXPECT_EQ(sim.block().work<uint8_t>(quenlatro::WORK_OUT_BUFF1)[0], 1);
    }
}

TEST(InitialConditions, ComplexIcForARealOutputIsRefusedAfterThePositionsAreSet) {
    Case cs{3, 2, 1, 3, 1, 1, false, false, Tasking::Single};
    // One IC value passes the count check of flag 111, and both input and filter are real, so the
    // imaginary part is the only thing left to refuse.
    runner::BlockParams p = engine_test::blockParams(cs, engine_test::integerCoefficients(cs), {1}, {1});
    runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{3, false, 1.0}, Tasking::Single);
    EXPECT_EQ(sim.configure(), "Complex output initial conditions are not allowed with real outputs.");
    EXPECT_EQ(sim.failedCall(), "102");
    runner::HostBlock &block = sim.block();
    // D - 1 for D = 3. The positions and buffer flags are already written when the IC is rejected,
    // so a failed start leaves the state partly set.
    EXPECT_EQ(block.work<int32_t>(quenlatro::WORK_PHASE_IDX)[0], 2);
    EXPECT_EQ(block.work<uint8_t>(quenlatro::WORK_OUT_BUFF1)[0], 1);
    const double *outBuff = block.work<double>(quenlatro::WORK_OUT_BUFF);
    // All six elements are still zero, so the complex IC is turned down before anything from it
    // reaches the buffer.
    EXPECT_TRUE(std::all_of(outBuff, outBuff + 6, [](double v) { return v == 0.0; }));
}

TEST(InitialConditions, IcCountChangedAfterWorkWidthsIsRefusedAndOutBuffKept) {
    runner::BlockParams p = widthThreeParams({1, 2, 3, 4, 5, 6});
    runner::Simulation sim(engine_test::plugin(), p, runner::InputSpec{3, false, 1.0}, Tasking::Single);
    ASSERT_EQ(sim.configure(), "");
    // Two steps move the block away from its starting state, so the snapshot below is of a buffer
    // in use and not one just filled from IC.
    ASSERT_TRUE(sim.step({1.0, 2.0, 3.0}).ok);
    ASSERT_TRUE(sim.step({1.0, 2.0, 3.0}).ok);
    runner::HostBlock &block = sim.block();
    const double *outBuff = block.work<double>(quenlatro::WORK_OUT_BUFF);
    const std::vector<double> before(outBuff, outBuff + 6);
    // A marker that no run with D = 2 would leave, since the phase is 0 or 1. Finding 1 afterwards
    // proves that the reinitialization wrote the phase itself.
    block.work<int32_t>(quenlatro::WORK_PHASE_IDX)[0] = 77;

    // Held in a local variable because the record takes only the raw pointer; the array must live
    // until the original IC is put back.
    runner::ArrayPtr threeValues = runner::makeMatrix(3, 1, {9, 9, 9});
    // The work vectors were sized while IC had six values. Swapping the parameter now gets past
    // the count check of flag 111 and leaves the later check to catch it.
    block.record().params[kIcParam] = threeValues.get();
    EXPECT_FALSE(sim.reinitialize());
    EXPECT_EQ(sim.error(), "Output initial conditions vector has incorrect dimensions.");
    // Compares through the pointer taken before the reinitialization, which works because the work
    // vector stays where it is.
    EXPECT_EQ(std::vector<double>(outBuff, outBuff + 6), before);
    EXPECT_EQ(block.work<int32_t>(quenlatro::WORK_PHASE_IDX)[0], 1);  // steps 2 to 5 ran
    // Put back before threeValues is destroyed, which happens ahead of sim. Without this the
    // record would point at a freed array while the simulation is torn down.
    block.record().params[kIcParam] = p.ic.get();
}

}  // namespace
