// Parameter validation and the block declaration, through the sizes call and
// flag 112 on a host-made record.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace {

using runner::ArrayPtr;
using runner::BlockParams;
using runner::HostBlock;
using runner::makeScalar;

using fixture::plugin;

const char kDecimation[] = "Decimation factor must be a real, scalar integer > 0.";
const char kFilter[] =
    "Decimation filter must be a polyphase matrix with the number of columns equal to the "
    "decimation factor.";
const char kTwo[] =
    "For proper operation, the number of filter coefficients in the polyphase matrix must be at "
    "least two.  Use a decimation factor >= 2 or increase the filter order.";
const char kChannels[] =
    "Number of channels must be a real, scalar integer > 0.If it is -1, the number of channels "
    "equals the input port width.";
const char kIc[] = "Output buffer initial conditions must be numeric.";
const char kFraming[] = "The valid choices for output framing are 1 and 2.";

// A valid block to start from: 3-by-2 real filter, D = 2, one channel, framing 2.
BlockParams validParams() { return runner::makeParams(3, 2, {1, 2, 3, 4, 5, 6}, 1, 2); }

// A case is a change applied to validParams(), so a row lists only what differs from a passing
// block. With sizesOnly the block runs in the host's sizes-only mode, where empty parameters may
// be tolerated.
struct ParamCase {
    const char *what;
    bool sizesOnly;
    std::function<void(BlockParams &)> change;
    const char *message;  // "" when the parameters pass
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The checks run in a fixed order: decimation factor, filter, channels, IC, framing. Most rows
// break one rule, and those that break two fix that order. In sizes-only mode an empty factor,
// filter or channel count is passed over, but an empty framing is still refused. Numeric
// parameters must be full real doubles, so the int32 and sparse forms fail even when their value
// is fine. The 2x1x2 filter counts as 1 * 2 = 2 columns and matches D = 2.
const ParamCase kCases[] = {
    {"valid", false, [](BlockParams &) {}, ""},
    {"D 2.5", false, [](BlockParams &p) { p.dfactor = makeScalar(2.5); }, kDecimation},
    {"D 0", false, [](BlockParams &p) { p.dfactor = makeScalar(0); }, kDecimation},
    {"D -3", false, [](BlockParams &p) { p.dfactor = makeScalar(-3); }, kDecimation},
    {"D 1x2", false, [](BlockParams &p) { p.dfactor = runner::makeMatrix(1, 2, {2, 2}); }, kDecimation},
    {"D complex 2+0i", false,
     [](BlockParams &p) { p.dfactor = runner::makeComplexMatrix(1, 1, {2}, {0}); }, kDecimation},
    {"D int32", false, [](BlockParams &p) { p.dfactor = runner::makeInt32(1, 1, {2}); }, kDecimation},
    {"D sparse", false, [](BlockParams &p) { p.dfactor = runner::makeSparse(1, 1, {2}); }, kDecimation},
    {"D Inf", false, [](BlockParams &p) { p.dfactor = makeScalar(kInf); }, kDecimation},
    {"D NaN", false, [](BlockParams &p) { p.dfactor = makeScalar(kNan); }, kDecimation},
    {"D empty", false, [](BlockParams &p) { p.dfactor = runner::makeEmpty(); }, kDecimation},
    {"D 0 and bad framing", false,
     [](BlockParams &p) {
         // Both the factor and the framing are wrong here; only the factor's message is expected,
         // because checking stops at the first refusal.
         p.dfactor = makeScalar(0);
         p.framing = makeScalar(3);
     },
     kDecimation},
    {"sizes-only empty D skips the filter", true,
     [](BlockParams &p) {
         p.dfactor = runner::makeEmpty();
         // A text filter is refused when it is looked at. It passes here because the filter step
         // needs a factor to compare with and is skipped along with the empty one.
         p.filter = runner::makeText("abc");
     },
     ""},
    {"sizes-only empty filter skipped", true, [](BlockParams &p) { p.filter = runner::makeEmpty(); }, ""},
    {"empty filter", false, [](BlockParams &p) { p.filter = runner::makeEmpty(); }, kFilter},
    {"5x3 filter, D 3", false,
     [](BlockParams &p) {
         // Five rows by three columns: only the column count is tied to D, while the number of
         // rows is free.
         p.filter = runner::makeMatrix(5, 3, std::vector<double>(15, 1.0));
         p.dfactor = makeScalar(3);
     },
     ""},
    {"2 columns, D 3", false, [](BlockParams &p) { p.dfactor = makeScalar(3); }, kFilter},
    {"sizes-only with one D and a filter runs the filter step", true,
     [](BlockParams &p) { p.dfactor = makeScalar(3); }, kFilter},
    {"column test before the two-coefficient test", false,
     [](BlockParams &p) { p.filter = makeScalar(1); }, kFilter},
    {"1x1 filter, D 1", false,
     [](BlockParams &p) {
         // With D = 1 the single column matches, so the check gets past the column rule to the
         // count of coefficients, which is one short of two.
         p.filter = makeScalar(1);
         p.dfactor = makeScalar(1);
     },
     kTwo},
    {"2x1 filter, D 1", false,
     [](BlockParams &p) {
         // The smallest filter that D = 1 allows: one column with two coefficients.
         p.filter = runner::makeMatrix(2, 1, {1, 2});
         p.dfactor = makeScalar(1);
     },
     ""},
    {"complex filter", false,
     [](BlockParams &p) { p.filter = runner::makeComplexMatrix(1, 2, {1, 2}, {3, 4}); }, ""},
    {"3-D filter counts columns past the first dimension", false,
     [](BlockParams &p) { p.filter = runner::makeArray({2, 1, 2}, {1, 2, 3, 4}); }, ""},
    {"int32 filter is refused", false,
     [](BlockParams &p) { p.filter = runner::makeInt32(2, 2, {1, 2, 3, 4}); }, kFilter},
    {"sparse filter is refused", false,
     [](BlockParams &p) { p.filter = runner::makeSparse(2, 2, {1, 0, 0, 4}); }, kFilter},
    {"text filter is refused", false, [](BlockParams &p) { p.filter = runner::makeText("ab"); }, kFilter},
    {"channels -1", false, [](BlockParams &p) { p.numChans = makeScalar(-1); }, ""},
    {"channels 7", false, [](BlockParams &p) { p.numChans = makeScalar(7); }, ""},
    {"channels -2", false, [](BlockParams &p) { p.numChans = makeScalar(-2); }, kChannels},
    {"channels 0", false, [](BlockParams &p) { p.numChans = makeScalar(0); }, kChannels},
    {"channels 1.5", false, [](BlockParams &p) { p.numChans = makeScalar(1.5); }, kChannels},
    {"channels empty", false, [](BlockParams &p) { p.numChans = runner::makeEmpty(); }, kChannels},
    {"sizes-only channels empty", true, [](BlockParams &p) { p.numChans = runner::makeEmpty(); }, ""},
    {"channels before IC", false,
     [](BlockParams &p) {
         // The channel count is judged before the IC, so the text IC set on the next line is never
         // reported.
         p.numChans = makeScalar(0);
         p.ic = runner::makeText("1");
     },
     kChannels},
    {"IC complex", false,
     [](BlockParams &p) { p.ic = runner::makeComplexMatrix(1, 1, {1}, {2}); }, ""},
    {"IC text", false, [](BlockParams &p) { p.ic = runner::makeText("1"); }, kIc},
    {"IC sparse", false, [](BlockParams &p) { p.ic = runner::makeSparse(1, 2, {1, 0}); }, kIc},
    {"IC int32 is refused", false, [](BlockParams &p) { p.ic = runner::makeInt32(1, 1, {1}); }, kIc},
    {"IC empty int32 passes", false, [](BlockParams &p) { p.ic = runner::makeInt32(0, 0, {}); }, ""},
    {"sizes-only empty text IC", true,
     [](BlockParams &p) {
         // Unlike the text IC above, this one has no elements, so its type is not held against it,
         // just as with the empty int32 IC.
         p.ic = runner::makeText("");
     },
     ""},
    {"framing 1", false, [](BlockParams &p) { p.framing = makeScalar(1); }, ""},
    {"framing 0", false, [](BlockParams &p) { p.framing = makeScalar(0); }, kFraming},
    {"framing 3", false, [](BlockParams &p) { p.framing = makeScalar(3); }, kFraming},
    {"framing 1.5", false, [](BlockParams &p) { p.framing = makeScalar(1.5); }, kFraming},
    {"sizes-only empty framing", true, [](BlockParams &p) { p.framing = runner::makeEmpty(); }, kFraming},
};

TEST(CheckParameters, TableOfCases) {
    for (const ParamCase &c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts from new parameters each time, so one case's change cannot leak into the next.
        BlockParams p = validParams();
        c.change(p);
        HostBlock block(plugin(), p);
        // Has to be set before the sizes call, because the declaration runs the parameter check
        // itself and the mode decides which empty values it accepts.
        block.info().simulationMode = c.sizesOnly ? SIMULATION_MODE_SIZES_ONLY : 0;
        // The declaration runs the check ...
        auto sizes = block.sizesCall();
        // A refused parameter is not a failure of the call: sizesCall() returns normally and the
        // refusal is read from block.error().
        ASSERT_FALSE(sizes.raised) << sizes.message;
        EXPECT_EQ(block.error(), c.message);
        // Ports are declared only after the parameters pass, so the input record exists exactly
        // when no message is expected.
        EXPECT_EQ(block.record().inputPorts != nullptr, std::string(c.message).empty());
        // ... and so does flag 112, with the same answer.
        block.clearError();
        // The message was cleared first because a check that passes does not remove an old one,
        // and a leftover message would make a silent flag 112 look as if it had refused.
        block.call(112);
        EXPECT_EQ(block.error(), c.message);
    }
}

TEST(CheckParameters, PassingCheckLeavesAnEarlierMessage) {
    BlockParams p = validParams();
    HostBlock block(plugin(), p);
    ASSERT_FALSE(block.sizesCall().raised);
    // Planted after a successful declaration, so the only thing that could change it is the flag
    // 112 call below.
    block.record().errorMessage = "earlier";
    block.call(112);
    // Passing means posting nothing, and the message is not reset to empty. A host that wants a
    // fresh answer has to clear it before the call.
    EXPECT_EQ(block.error(), "earlier");
}

// ---- the declaration ---------------------------------------------------------

TEST(DeclareSizes, CompleteDeclaration) {
    BlockParams p = validParams();
    HostBlock block(plugin(), p);
    ASSERT_FALSE(block.sizesCall().raised);
    ASSERT_FALSE(block.hasError());
    const BlockRecord &r = block.record();
    EXPECT_EQ(r.sizes.entry[SIZE_DECLARED_PARAM_COUNT], 5);
    // -1 leaves the number of sample times open at this stage, like the widths, complexities and
    // periods of both ports below.
    EXPECT_EQ(r.sizes.entry[SIZE_SAMPLE_TIME_COUNT], -1);
    // One pointer each for the real and the imaginary coefficients.
    EXPECT_EQ(r.sizes.entry[SIZE_POINTER_WORK_COUNT], 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.paramAttributes[i], PARAM_ATTRIBUTE_NOT_TUNABLE);
    EXPECT_EQ(r.inputPorts[0].width, -1);
    EXPECT_EQ(r.inputPorts[0].complexity, -1);
    EXPECT_EQ(r.inputPorts[0].sampleTime, -1.0);
    EXPECT_EQ(r.inputPorts[0].directFeedthrough, 1);
    EXPECT_EQ(r.outputPorts[0].width, -1);
    EXPECT_EQ(r.outputPorts[0].complexity, -1);
    EXPECT_EQ(r.outputPorts[0].sampleTime, -1.0);
    // The declaration asks the hook once, with -1, because the work vectors cannot be counted
    // before the port width is known.
    EXPECT_EQ(block.workCountCalls(), std::vector<int32_t>{-1});

    // Run again directly from slot 0, as a host may: optionBits is exactly 2
    // when the method returns, and host bits of the attributes stay.
    block.record().sizes.entry[SIZE_OPTION_BITS] = 0x70;
    // A bit that belongs to the host, planted on the third parameter to see whether the
    // declaration keeps it.
    block.record().paramAttributes[2] = 0x10;
    // Calls the method through its slot and not through sizesCall(), so the values read next are
    // what the method itself left behind.
    reinterpret_cast<MethodFormR>(block.record().methods.slot[SLOT_DECLARE_SIZES])(&block.record());
    // The option bits are assigned and not merged: the 0x70 set before the call is gone.
    EXPECT_EQ(block.record().sizes.entry[SIZE_OPTION_BITS], 2);
    // Here the bit is merged: 0x10 from the host plus 0x01 from the declaration gives 0x11.
    EXPECT_EQ(block.record().paramAttributes[2], 0x11);
}

TEST(DeclareSizes, AttributeBitsAreClearedNotAssigned) {
    BlockParams p = validParams();
    HostBlock block(plugin(), p);
    // A host whose port records carry attribute bits of their own.
    block.record().inputPortCountHook = [](void *context, int32_t) -> int32_t {
        // Static because the record keeps a pointer to it after the hook has returned. The
        // assignment below resets it on each call, so nothing carries over from an earlier one.
        static InputPortRecord port;
        port = InputPortRecord{};
        // Starts with all eight bits set, so each bit the declaration clears shows up as a zero.
        port.attributeBits = 0xff;
        // The lambda captures nothing, so it reaches the record through the context, which must
        // therefore be set before the sizes call.
        static_cast<BlockRecord *>(context)->inputPorts = &port;
        return 1;
    };
    block.record().inputPortCountContext = &block.record();
    block.record().outputPortCountHook = [](void *context, int32_t) -> int32_t {
        static OutputPortRecord port;
        port = OutputPortRecord{};
        port.attributeBits = 0xff;
        static_cast<BlockRecord *>(context)->outputPorts = &port;
        return 1;
    };
    block.record().outputPortCountContext = &block.record();
    ASSERT_FALSE(block.sizesCall().raised);
    // 0xff becomes 0xf8 when the three lowest bits are cleared; on the output port only the two
    // lowest go, leaving 0xfc. The higher bits stay as the host set them.
    EXPECT_EQ(block.record().inputPorts[0].attributeBits, 0xf8);
    EXPECT_EQ(block.record().outputPorts[0].attributeBits, 0xfc);
}

TEST(DeclareSizes, WrongParameterCountDeclaresOnlyTheCount) {
    BlockParams p = validParams();
    // These are bare pointers into p, which has to outlive each block built from them.
    std::vector<HostArray *> four = {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get()};
    std::vector<HostArray *> six = four;
    six.push_back(p.ic.get());
    six.push_back(p.ic.get());
    ArrayPtr zero = makeScalar(0);
    // Four parameters with a factor of 0: no message may appear, which shows that the values are
    // not looked at when the count is wrong.
    std::vector<HostArray *> fourWithBadFactor = {p.filter.get(), zero.get(), p.numChans.get(),
                                                  p.framing.get()};
    for (const auto &params : {four, six, fourWithBadFactor}) {
        SCOPED_TRACE(params.size());
        HostBlock block(plugin(), params);
        ASSERT_FALSE(block.sizesCall().raised);
        EXPECT_FALSE(block.hasError());
        // The expected count is still declared, so the host can compare it with the number of
        // parameters it was given.
        EXPECT_EQ(block.record().sizes.entry[SIZE_DECLARED_PARAM_COUNT], 5);
        // Stays at 0 where a full declaration writes -1, so the method left directly after the
        // count.
        EXPECT_EQ(block.record().sizes.entry[SIZE_SAMPLE_TIME_COUNT], 0);
        EXPECT_EQ(block.record().inputPorts, nullptr);
        EXPECT_EQ(block.record().paramAttributes[0], 0);
        EXPECT_TRUE(block.workCountCalls().empty());
        // Flag 112 reads no parameter of a record with fewer than five, and
        // checks the first five of a longer list.
        block.call(112);
        EXPECT_FALSE(block.hasError());
    }
}

TEST(CheckParameters, FlagTwelveChecksTheFirstFiveOfALongerList) {
    BlockParams p = validParams();
    ArrayPtr zero = makeScalar(0);
    ArrayPtr badFraming = makeScalar(3);
    struct Case {
        const char *what;
        std::vector<HostArray *> params;
        const char *message;
    };
    // Extra entries are ignored, whatever they hold. The last case has a 0 in sixth place, which
    // would be refused as a factor or a channel count, and still passes.
    const Case cases[] = {
        {"six, D 0",
         {p.filter.get(), zero.get(), p.numChans.get(), p.framing.get(), p.ic.get(), p.ic.get()},
         kDecimation},
        {"seven, framing 3",
         {p.filter.get(), p.dfactor.get(), p.numChans.get(), badFraming.get(), p.ic.get(),
          zero.get(), zero.get()},
         kFraming},
        {"six valid, the sixth not read",
         {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get(), p.ic.get(),
          zero.get()},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostBlock block(plugin(), c.params);
        ASSERT_FALSE(block.sizesCall().raised);
        EXPECT_FALSE(block.hasError());  // the declaration stops at the count
        // The declaration and flag 112 treat a long list differently: the first stops at the count
        // without judging any value, while the second goes on to check the leading five.
        block.call(112);
        EXPECT_EQ(block.error(), c.message);
    }
}

TEST(DeclareSizes, RefusedHooksStopSilently) {
    {
        BlockParams p = validParams();
        HostBlock block(plugin(), p);
        // The parameter attributes and the sample time count are set before the input ports are
        // requested, so they remain. The output ports come later and are never asked for.
        block.refuseInputPorts(true);
        ASSERT_FALSE(block.sizesCall().raised);
        EXPECT_FALSE(block.hasError());
        EXPECT_EQ(block.record().paramAttributes[4], PARAM_ATTRIBUTE_NOT_TUNABLE);
        EXPECT_EQ(block.record().sizes.entry[SIZE_SAMPLE_TIME_COUNT], -1);
        EXPECT_EQ(block.record().inputPorts, nullptr);
        EXPECT_EQ(block.record().outputPorts, nullptr);
    }
    {
        BlockParams p = validParams();
        HostBlock block(plugin(), p);
        // The input port is already described by now and keeps its open width, but the work count
        // hook that follows the ports is not reached.
        block.refuseOutputPorts(true);
        ASSERT_FALSE(block.sizesCall().raised);
        EXPECT_EQ(block.input().width, -1);
        EXPECT_EQ(block.record().outputPorts, nullptr);
        EXPECT_TRUE(block.workCountCalls().empty());
    }
    {
        BlockParams p = validParams();
        HostBlock block(plugin(), p);
        // Refuses the open count of -1 that the declaration asks for last, after both ports are in
        // place.
        block.refuseWorkCount(-1);
        auto sizes = block.sizesCall();
        EXPECT_EQ(sizes.column[10], 0);
        EXPECT_EQ(sizes.column[23], 0x2000);
    }
    {
        BlockParams p = validParams();
        HostBlock block(plugin(), p);
        block.removeWorkCountHook();
        // A host bit set beforehand shows where the declaration ends when there is no hook to
        // call. A complete one overwrites the option bits with 2; here the 0x10 survives and adds
        // to the 0x2000 of the case above, giving 0x2010.
        block.record().sizes.entry[SIZE_OPTION_BITS] = 0x10;
        auto sizes = block.sizesCall();
        EXPECT_EQ(sizes.column[10], 0);
        EXPECT_EQ(sizes.column[23], 0x2010);
        // The output port was declared before the missing hook was noticed, so its width is open
        // and not absent.
        EXPECT_EQ(block.output().width, -1);
    }
}

}  // namespace
