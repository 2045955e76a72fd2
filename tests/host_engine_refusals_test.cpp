// Every configuration the block refuses stops the simulation with the block's
// exact message, at the call that posted it, before any sample is processed.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine_support.h"

namespace {

using runner::Tasking;

// Numbers the coefficients 1, 2, 3 and so on, so a 2x2 filter holds 1 to 4. There is no argument
// for the decimation factor: it follows the column count, and rows that need the two to disagree
// overwrite p.dfactor on the returned value.
runner::BlockParams realParams(int32_t rows, int32_t columns, double nch, double framing,
                               std::vector<double> ic = {}) {
    std::vector<double> taps(static_cast<size_t>(rows * columns));
    for (size_t i = 0; i < taps.size(); ++i) taps[i] = static_cast<double>(i + 1);
    return runner::makeParams(rows, columns, taps, nch, framing, ic);
}

// One set-up and the refusal it must cause. The call is text because it is compared with
// failedCall(): "sizes" for the declaration, otherwise the number of the flag that posted the
// message.
struct RefusalRow {
    const char *what;
    // A function rather than a value, so the parameter arrays are built when the test runs and
    // anew for each tasking mode.
    std::function<runner::BlockParams()> params;
    // Written as width, complex flag, sample time and, where needed, offset. A sample time of -1
    // leaves the period open and 0 means continuous.
    runner::InputSpec input;
    // Written as width, complexity and sample time, with -1 leaving an entry open. An empty
    // initializer fixes nothing on the output side.
    runner::OutputSpec output;
    const char *message;
    const char *call;
};

// Each row has to pass every check made before the one it names, or another message would come
// first. In "half an IC", framing 1 keeps the output width at 4, the buffer takes 2 * 4 = 8
// values, and the four given are refused only once flag 111 knows that width.
const RefusalRow kRows[] = {
    {"DFACTOR 0",
     [] {
         auto p = realParams(2, 2, 1, 1);
         // The two filter columns do not match a factor of 0 either, but the factor is checked
         // first, so its message is the one expected.
         p.dfactor = runner::makeScalar(0);
         return p;
     },
     {4, false, 1.0}, {}, "Decimation factor must be a real, scalar integer > 0.", "sizes"},
    {"FILTER with fewer columns than D",
     [] {
         auto p = realParams(3, 2, 1, 1);
         // 3 is a valid factor by itself; the refusal comes from comparing it with the filter's
         // two columns.
         p.dfactor = runner::makeScalar(3);
         return p;
     },
     {4, false, 1.0}, {},
     "Decimation filter must be a polyphase matrix with the number of columns equal to the decimation factor.",
     "sizes"},
    {"one coefficient", [] { return realParams(1, 1, 1, 1); }, {4, false, 1.0}, {},
     "For proper operation, the number of filter coefficients in the polyphase matrix must be at least two.  "
     "Use a decimation factor >= 2 or increase the filter order.",
     "sizes"},
    {"NUM_CHANS 0", [] { return realParams(2, 2, 0, 1); }, {4, false, 1.0}, {},
     "Number of channels must be a real, scalar integer > 0.If it is -1, the number of channels equals the "
     "input port width.",
     "sizes"},
    {"IC text",
     [] {
         auto p = realParams(2, 2, 1, 1);
         // The text must not be empty, because the type of an empty IC is not held against it.
         p.ic = runner::makeText("ab");
         return p;
     },
     {4, false, 1.0}, {}, "Output buffer initial conditions must be numeric.", "sizes"},
    {"FRAMING 3", [] { return realParams(2, 2, 1, 3); }, {4, false, 1.0}, {},
     "The valid choices for output framing are 1 and 2.", "sizes"},
    {"framing 2, width not divisible by D", [] { return realParams(2, 2, 1, 2); }, {5, false, 1.0}, {},
     "(Input port width)/(Output port width) must equal the decimation factor.", "115"},
    {"framing 1, output width fixed apart", [] { return realParams(2, 2, 1, 1); }, {4, false, 1.0},
     {3, -1, -1.0}, "Input port width must equal output port width.", "115"},
    {"framing 2, output width fixed apart", [] { return realParams(2, 2, 1, 2); }, {4, false, 1.0},
     {3, -1, -1.0}, "(Input port width)/(Output port width) must equal the decimation factor.", "115"},
    {"continuous input", [] { return realParams(2, 2, 1, 1); }, {4, false, 0.0}, {},
     "Continuous sample times not allowed for decimation filter.", "122"},
    {"input offset", [] { return realParams(2, 2, 1, 1); }, {4, false, 1.0, 0.5}, {},
     "Non-zero sample time offsets not allowed.", "122"},
    {"continuous output", [] { return realParams(2, 2, 1, 1); }, {4, false, -1.0}, {-1, -1, 0.0},
     "Continuous sample times not allowed for decimation filter.", "123"},
    {"no sample time anywhere", [] { return realParams(2, 2, 1, 1); }, {4, false, -1.0}, {},
     "Sample time propagation failed for decimation filter.", "101"},
    {"framing 2, frame not a multiple of D", [] { return realParams(2, 2, 2, 2); }, {6, false, 1.0}, {},
     "The input frame size must be a multiple of the decimation factor.", "117"},
    {"width not a multiple of the channels", [] { return realParams(2, 2, 2, 1); }, {5, false, 1.0}, {},
     "The port width must be a multiple of the number of channels.", "117"},
    {"real output for a complex input", [] { return realParams(2, 2, 1, 1); }, {4, true, 1.0},
     {-1, 0, -1.0}, "If the input or filter coefficients are complex then the output must be complex.", "117"},
    {"half an IC", [] { return realParams(2, 2, 1, 1, {1, 2, 3, 4}); }, {4, false, 1.0}, {},
     "Invalid number of output buffer initial conditions.", "111"},
    {"complex IC for a real output",
     [] {
         auto p = realParams(2, 2, 1, 1);
         // A single value is an accepted count, so flag 111 lets it through. The clash between a
         // complex IC and the real output is found only when flag 102 fills the starting state.
         p.ic = runner::makeComplexMatrix(1, 1, {1}, {2});
         return p;
     },
     {4, false, 1.0}, {}, "Complex output initial conditions are not allowed with real outputs.", "102"},
};

TEST(Refusals, EachStopsTheRunWithTheBlocksMessageBeforeAnySample) {
    for (const RefusalRow &row : kRows) {
        SCOPED_TRACE(row.what);
        // The refusal must not depend on the tasking mode: both modes have to give the same
        // message at the same call.
        for (Tasking tasking : {Tasking::Single, Tasking::Multi}) {
            runner::BlockParams params = row.params();
            runner::Simulation sim(engine_test::plugin(), params, row.input, tasking, row.output);
            EXPECT_EQ(sim.configure(), row.message);
            EXPECT_EQ(sim.failedCall(), row.call);
            EXPECT_FALSE(sim.configured());
            // Nothing runs afterwards.
            const std::vector<double> frame(8, 1.0);
            // Eight doubles would fill the widest input of the table, the complex one of width 4.
            // The step must fail because of the refused configuration, not because the frame is
            // too short.
            EXPECT_FALSE(sim.step(frame).ok);
            EXPECT_FALSE(sim.minorStep());
            EXPECT_EQ(sim.summary().outputCalls, 0);
            EXPECT_EQ(sim.summary().steps, 0);
            EXPECT_TRUE(sim.outputs().empty());

            // The one-shot entry point has to report the same message as the step-by-step object
            // and return no outputs, even though two frames are waiting.
            auto result = runner::simulate(engine_test::plugin(), params, row.input, tasking,
                                           {frame, frame}, row.output);
            EXPECT_EQ(result.error, row.message);
            EXPECT_TRUE(result.outputs.empty());
        }
    }
}

TEST(Refusals, AcceptedNeighboursOfTheRefusedSetUpsRun) {
    // Each refused row above, with the one value that made it fail put right.
    struct Row {
        const char *what;
        runner::BlockParams params;
        runner::InputSpec input;
        runner::OutputSpec output;
    };
    // With D = 2 and width 4, framing 2 divides evenly, a fixed output width of 4 equals the input
    // width, and eight IC values fill 2 * 4 elements. In the third row the input period stays open
    // at -1 and the 2.0 on the output side is enough to settle both.
    Row rows[] = {
        {"framing 2, width divisible by D", realParams(2, 2, 1, 2), {4, false, 1.0}, {}},
        {"output width fixed equal", realParams(2, 2, 1, 1), {4, false, 1.0}, {4, -1, -1.0}},
        {"sample time from the output side", realParams(2, 2, 1, 1), {4, false, -1.0}, {-1, -1, 2.0}},
        {"complex output for a complex input", realParams(2, 2, 1, 1), {4, true, 1.0}, {-1, 1, -1.0}},
        {"both halves of IC", realParams(2, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}), {4, false, 1.0}, {}},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.what);
        runner::Simulation sim(engine_test::plugin(), row.params, row.input, Tasking::Single, row.output);
        EXPECT_EQ(sim.configure(), "");
        // The simulation is asked for the frame length because the complex row needs more doubles
        // than its four elements.
        EXPECT_TRUE(sim.step(std::vector<double>(sim.inputDoubles(), 1.0)).ok);
        // The first step already counts as an output hit, also in the framing 1 rows.
        EXPECT_EQ(sim.summary().outputHits, 1);
    }
}

}  // namespace
