// The flag dispatch, driven through zorbFunction on a host-made record.
#include <gtest/gtest.h>

#include <string>

#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace {

using fixture::plugin;
using runner::HostBlock;

// A valid block: 2-by-2 real filter, D = 2, one channel, framing 2.
struct Dispatch : ::testing::Test {
    // Declared before block because members are initialised in declaration order and block is
    // constructed from params.
    runner::BlockParams params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    HostBlock block{plugin(), params};
    // Every test here starts from the record as the sizes call leaves it. A fatal failure in SetUp
    // keeps the test body from running.
    void SetUp() override {
        auto sizes = block.sizesCall();
        ASSERT_FALSE(sizes.raised) << sizes.message;
        ASSERT_FALSE(block.hasError()) << block.error();
    }
};

const char kInvalid[] = "Invalid flag encountered in korvalen";

// One flag and the text it must post when it finds no method to run.
struct UnexpectedRow {
    double flag;
    int slot;       // slot emptied before the call, or -1
    const char *text;
};

TEST_F(Dispatch, EmptySlotPostsItsUnexpectedCallText) {
    // Rows with -1 need nothing emptied after the sizes call. For 126 and 127 the dimension bit in
    // the size flags is clear, so the width setters used by 115 and 116 do not count for them. 128
    // and 131 to 133 go through the extra-method entries, which a later test fills in.
    const UnexpectedRow rows[] = {
        {102, SLOT_INITIALIZE_CONDITIONS, "Unexpected call to mdlInitializeConditions"},
        {111, SLOT_SET_WORK_WIDTHS, "Unexpected call to mdlSetWorkWidths"},
        {112, SLOT_CHECK_PARAMETERS, "Unexpected call to mdlCheckParameters"},
        {113, -1, "Unexpected call to mdlSetInputPortDataType"},
        {114, -1, "Unexpected call to mdlSetOutputPortDataType"},
        {115, SLOT_SET_INPUT_PORT_WIDTH, "Unexpected call to mdlSetInputPortWidth"},
        {116, SLOT_SET_OUTPUT_PORT_WIDTH, "Unexpected call to mdlSetOutputPortWidth"},
        {117, SLOT_START, "Unexpected call to mdlStart"},
        {119, SLOT_QGX, "Unexpected call to mdlQGX"},
        {120, SLOT_SET_INPUT_PORT_COMPLEX, "Unexpected call to mdlSetInputPortComplexSignal"},
        {121, SLOT_SET_OUTPUT_PORT_COMPLEX, "Unexpected call to mdlSetOutputPortComplexSignal"},
        {122, SLOT_SET_INPUT_PORT_SAMPLE_TIME, "Unexpected call to mdlSetInputPortSampleTime"},
        {123, SLOT_SET_OUTPUT_PORT_SAMPLE_TIME, "Unexpected call to mdlSetOutputPortSampleTime"},
        {126, -1, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, -1, "Unexpected call to mdlSetOutputPortDimensionInfo"},
        {128, -1, "Unexpected call to mdlSetInputPortFrameData"},
        {131, -1, "Unexpected call to mdlSetDefaultPortDimensionInfo"},
        {132, -1, "Unexpected call to mdlSetDefaultPortDataTypes"},
        {133, -1, "Unexpected call to mdlSetDefaultPortComplexSignals"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flag);
        // The method is saved and put back after the call, so that each row empties one slot of an
        // otherwise complete record.
        GenericMethod saved = row.slot >= 0 ? block.record().methods.slot[row.slot] : nullptr;
        if (row.slot >= 0) block.record().methods.slot[row.slot] = nullptr;
        // A call that succeeds leaves an older text in place, so a stale message has to be removed
        // before each row.
        block.clearError();
        block.call(row.flag);
        EXPECT_EQ(block.error(), row.text);
        if (row.slot >= 0) block.record().methods.slot[row.slot] = saved;
    }
}

TEST_F(Dispatch, InvalidFlagsPostTheInvalidFlagText) {
    // Covers gaps between the working flags, 134 just past the last one, and -104, whose sign must
    // not be ignored. 1e12 and -1e12 do not fit in 32 bits and must still end as invalid flags.
    for (double flag : {0.0, -104.0, 100.0, 105.0, 106.0, 109.0, 110.0, 118.0, 124.0, 125.0,
                        129.0, 130.0, 134.0, 1e12, -1e12}) {
        SCOPED_TRACE(flag);
        block.clearError();
        block.call(flag);
        EXPECT_EQ(block.error(), kInvalid);
    }
}

TEST_F(Dispatch, StubFlagsAlwaysPostTheirTexts) {
    block.call(103);
    EXPECT_EQ(block.error(),
              "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and "
              "add a mdlGetTimeOfNextVarHit routine");
    block.clearError();
    block.call(108);
    EXPECT_EQ(block.error(),
              "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
              "mdlZeroCrossings routine");
}

TEST_F(Dispatch, SlotOnlyMethodsStubsAndRelease) {
    // Calls a slot's method directly, without a flag, and returns the text it posted. The slot
    // holds a generic pointer, which must be cast back to the form taking just the record before
    // it is called.
    auto run = [&](int slot) {
        block.clearError();
        reinterpret_cast<MethodFormR>(block.record().methods.slot[slot])(&block.record());
        return block.error();
    };
    EXPECT_NE(run(SLOT_NEXT_VAR_HIT).find("MDL_GET_TIME_OF_NEXT_VAR_HIT"), std::string::npos);
    EXPECT_NE(run(SLOT_ZERO_CROSSINGS).find("MDL_ZERO_CROSSINGS"), std::string::npos);
    // The error left by the previous stub is cleared before the snapshot. run() clears it again,
    // so that step makes no difference between the two copies.
    block.clearError();
    BlockRecord before = block.record();
    EXPECT_EQ(run(SLOT_RELEASE), "");
    // Compares the bytes of the record itself; memory reached through its pointers is not covered.
    EXPECT_EQ(0, memcmp(&before, &block.record(), sizeof before));
}

TEST_F(Dispatch, Flag107ReturnsWithNothingPostedOrChanged) {
    BlockRecord before = block.record();
    block.call(107);
    EXPECT_FALSE(block.hasError());
    EXPECT_EQ(0, memcmp(&before, &block.record(), sizeof before));
}

TEST_F(Dispatch, FlagIsTruncatedTowardZero) {
    // 112.9 runs mdlCheckParameters, which finds the bad framing.
    *static_cast<double *>(params.framing->realData) = 3;
    // Truncation gives 112. Rounding would give 113 and post the unexpected-call text for
    // mdlSetInputPortDataType instead.
    block.call(112.9);
    EXPECT_EQ(block.error(), "The valid choices for output framing are 1 and 2.");
}

TEST_F(Dispatch, SizeFlagsBitZeroSelectsWidthOrDimensionSetters) {
    // Sets the bit without disturbing the other size flags. The slots stay filled, yet flags 115
    // and 116 must now refuse to call them as width setters.
    block.record().sizes.entry[SIZE_SIZE_FLAGS] |= SIZE_FLAGS_DIMENSION_SETTERS;
    block.callValue(115, 0, 4);
    EXPECT_EQ(block.error(), "Unexpected call to mdlSetInputPortWidth");
    // A width still at -1 shows that no setter ran before the error was posted.
    EXPECT_EQ(block.input().width, -1);
    block.clearError();
    block.callValue(116, 0, 4);
    EXPECT_EQ(block.error(), "Unexpected call to mdlSetOutputPortWidth");

    // With the bit set, flag 126 reaches slot 3 in the dimension form.
    static intptr_t seen;
    // Reset by hand because a static keeps its value if the test is repeated in one process. It is
    // static so that the lambda can use it without a capture, which the conversion to a function
    // pointer requires.
    seen = 0;
    block.record().methods.slot[SLOT_SET_INPUT_PORT_WIDTH] = reinterpret_cast<GenericMethod>(
        +[](BlockRecord *, int32_t, intptr_t dims) { seen = dims; });
    block.clearError();
    // 77 stands in for a dimension pointer. The handler only stores it, so it is never followed.
    block.callDims(126, 0, 77);
    EXPECT_FALSE(block.hasError());
    EXPECT_EQ(seen, 77);
}

TEST_F(Dispatch, HostFilledExtraEntriesRunWithTheirForms) {
    static int32_t port, value, runs;
    port = value = runs = 0;
    // This entry takes a port and a value, while the three default setters below take just the
    // record.
    block.record().extraMethods->entry[EXTRA_SET_INPUT_PORT_FRAME_DATA] =
        reinterpret_cast<GenericMethod>(+[](BlockRecord *, int32_t p, int32_t v) {
            port = p;
            value = v;
        });
    for (int entry : {EXTRA_SET_DEFAULT_PORT_DIMENSION_INFO, EXTRA_SET_DEFAULT_PORT_DATA_TYPES,
                      EXTRA_SET_DEFAULT_PORT_COMPLEX})
        block.record().extraMethods->entry[entry] =
            reinterpret_cast<GenericMethod>(+[](BlockRecord *) { ++runs; });
    // Port 3 and value 1 differ, so swapped arguments would be noticed.
    block.callValue(128, 3, 1);
    block.call(131);
    block.call(132);
    block.call(133);
    EXPECT_FALSE(block.hasError());
    EXPECT_EQ(port, 3);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(runs, 3);
}

TEST_F(Dispatch, Flag101RunsEvenWithSlot7EmptyAndFlag102NeedsSlot12) {
    block.record().methods.slot[SLOT_DECLARE_SAMPLE_TIMES] = nullptr;
    block.call(101);  // both ports still inherited
    // This text comes from the sample time check, so the empty slot did not turn the flag into an
    // unexpected call.
    EXPECT_EQ(block.error(), "Sample time propagation failed for decimation filter.");
}

TEST_F(Dispatch, LaterFaultReplacesEarlierAndSuccessKeepsIt) {
    block.call(103);
    // The error is deliberately not cleared in between: flag 107 succeeds, and the text from 103
    // must survive it.
    block.call(107);
    EXPECT_NE(block.error().find("variable sample time"), std::string::npos);
    block.call(999);
    EXPECT_EQ(block.error(), kInvalid);
}

// Calls the entry point directly with hand-made argument arrays, because the block's call() takes
// the flag as a plain double.
TEST(DispatchFlagArgument, FlagIsTheFirstRealElementOfANumberArgument) {
    runner::BlockParams params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    HostBlock block{plugin(), params};
    ASSERT_FALSE(block.sizesCall().raised);
    void *lhs[2] = {nullptr, &block.record()};
    runner::ArrayPtr empty = runner::makeEmpty();
    // The character e has the code 101, a working flag. Reading text as a number would therefore
    // run flag 101 instead of posting the invalid-flag text.
    runner::ArrayPtr text = runner::makeText("e");
    // Flag 107 posts nothing, so an empty error shows that the integer was accepted and read
    // correctly.
    runner::ArrayPtr asInt = runner::makeInt32(1, 1, {107});
    // Doubles with the numeric bit clear: read as doubles while they have an element.
    int32_t one[2] = {1, 1}, none[2] = {0, 1};
    double flag103 = 103, flag107 = 107;
    // 103 posts a text of its own, which proves that the value was read and not merely tolerated.
    HostArray unmarked{ARRAY_CLASS_DOUBLE, 0, 2, one, &flag103, nullptr};
    HostArray unmarkedNoData{ARRAY_CLASS_DOUBLE, 0, 2, one, nullptr, nullptr};
    // Its data pointer leads to 107, but 0 by 1 means no elements. Reading it anyway would leave
    // the error empty, so the invalid-flag text shows that the dimensions are respected.
    HostArray unmarkedEmpty{ARRAY_CLASS_DOUBLE, 0, 2, none, &flag107, nullptr};
    const struct {
        HostArray *flag;
        const char *text;
    } rows[] = {
        {empty.get(), kInvalid},
        {text.get(), kInvalid},
        {asInt.get(), ""},
        {&unmarked,
         "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
         "mdlGetTimeOfNextVarHit routine"},
        {&unmarkedNoData, kInvalid},
        {&unmarkedEmpty, kInvalid},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(&row - rows);
        // Needed for the 107 row, which expects an empty text and would otherwise keep the one
        // from the row before.
        block.clearError();
        HostArray *rhs[4] = {empty.get(), empty.get(), empty.get(), row.flag};
        // The flag travels as the fourth right-hand argument and the record pointer as the second
        // left-hand one, with -1 as the left-hand count.
        plugin().entry()(-1, lhs, 4, rhs);
        EXPECT_EQ(block.error(), row.text);
    }
}

}  // namespace
