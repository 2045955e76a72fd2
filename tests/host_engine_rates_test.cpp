// Rate gating and the double-buffered output: where the initial conditions
// come out first, what minor steps and task calls may touch, re-initialisation
// in the middle of a run, and blocks running side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "block/work_layout.h"
#include "tests/engine_support.h"

namespace {

using engine_test::Case;
using runner::Tasking;

// Initial conditions that no filter output of the whole-number data equals.
std::vector<double> distinctIc(const Case &cs) {
    // Builds values for both halves of the output buffer, real parts only. Numbering them upward
    // from 1000 makes a swapped half or element show as a wrong number: with an output width of 2
    // the halves hold 1000, 1001 and 1002, 1003.
    std::vector<double> ic;
    for (int32_t j = 0; j < 2 * cs.outputWidth(); ++j) ic.push_back(1000.0 + j);
    return ic;
}

// The expected delay is written out by hand beside each set-up, so that the latency test checks
// the helper's cs.delayed() against an independent answer before it relies on that helper to build
// the expected frames.
struct LatencyRow {
    Case cs;
    bool delayed;  // InBuff1 starts false: the output lags one period
};

// {d, m, nch, frameSize, channels, framing, complexInput, complexCoeffs, tasking}
const LatencyRow kLatencyRows[] = {
    // multirate in a multitasking model: delayed
    {{2, 2, -1, 1, 1, 1, false, false, Tasking::Multi}, true},
    {{2, 2, 1, 2, 1, 1, false, false, Tasking::Multi}, true},
    {{3, 2, -1, 1, 2, 2, true, false, Tasking::Multi}, true},
    // frame-based input with framing 1: delayed in single-tasking too
    {{2, 2, 1, 2, 1, 1, false, false, Tasking::Single}, true},
    {{3, 2, 2, 4, 2, 1, false, true, Tasking::Single}, true},
    // sample-based input in a single-tasking model: no delay
    {{2, 2, -1, 1, 1, 1, false, false, Tasking::Single}, false},
    {{3, 3, -1, 1, 3, 2, true, true, Tasking::Single}, false},
    // single rate (framing 2, or D = 1): no delay in either tasking mode
    {{2, 2, 1, 4, 1, 2, false, false, Tasking::Single}, false},
    {{2, 3, 2, 4, 2, 2, true, false, Tasking::Multi}, false},
    {{1, 3, 1, 3, 1, 1, false, false, Tasking::Multi}, false},
    {{1, 2, -1, 1, 2, 1, false, true, Tasking::Multi}, false},
};

// Each row is checked twice: first the two start flags right after configure, then the frames of a
// whole run. The expected frames come from the plain model, with the second half of the initial
// conditions placed in front where the row is delayed.
TEST(Latency, InitialConditionsComeOutFirstExactlyWhereTheFlagsStartDifferent) {
    for (const LatencyRow &row : kLatencyRows) {
        const Case &cs = row.cs;
        SCOPED_TRACE(cs.describe());
        ASSERT_EQ(cs.delayed(), row.delayed);  // the table and the helper agree
        const auto c = engine_test::integerCoefficients(cs);
        // This is enough signal for 4 * D input frames, which makes four output periods in a
        // multirate set-up. With D = 3 and frames of 4 samples that is 48 samples per channel, 12
        // frames and 4 output hits.
        const auto x = engine_test::integerSignal(cs, cs.frameSize * 4 * cs.d);
        const std::vector<double> ic = distinctIc(cs);
        runner::BlockParams params = engine_test::blockParams(cs, c, ic);
        runner::Simulation sim(engine_test::plugin(), params,
                               runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0}, cs.tasking);
        ASSERT_EQ(sim.configure(), "");
        // OutBuff1 selects the half that the next output call copies, and 1 means the second half.
        // InBuff1 starting at 0 puts the kernel on the opposite half, so the first emitted frame
        // is still an initial condition. With both at 1, the output reads the half the kernel has
        // just filled.
        EXPECT_EQ(sim.block().work<uint8_t>(quenlatro::WORK_OUT_BUFF1)[0], 1);
        EXPECT_EQ(sim.block().work<uint8_t>(quenlatro::WORK_IN_BUFF1)[0], row.delayed ? 0 : 1);
        EXPECT_EQ(sim.summary().delayedOutput, row.delayed);
        for (const auto &frame : engine_test::inputFrames(cs, x)) ASSERT_TRUE(sim.step(frame).ok);

        engine_test::PlainModel model(cs, c);
        model.pushSignal(x, 0, x[0].size());
        // The expected first frame of a delayed run has the layout of the output port, with real
        // and imaginary parts interleaved. Only real initial conditions were passed to
        // blockParams, so the imaginary parts must come out as 0. For a complex output of width 2
        // this gives 1002, 0, 1003, 0.
        std::vector<double> secondHalf;
        for (int32_t j = cs.outputWidth(); j < 2 * cs.outputWidth(); ++j) {
            secondHalf.push_back(ic[j]);
            if (cs.complexOutput()) secondHalf.push_back(0.0);
        }
        const auto want = engine_test::expectedFrames(cs, model.outputs(), sim.outputs().size(), secondHalf);
        ASSERT_EQ(want.size(), sim.outputs().size());
        for (size_t j = 0; j < want.size(); ++j) EXPECT_EQ(sim.outputs()[j], want[j]) << "frame " << j;
        // Where the flags start equal no initial condition is ever shown.
        if (!row.delayed) {
            // This rests on the whole-number data keeping filter outputs below 1000. Larger
            // coefficients or signals in the helpers would break the check even with a correct
            // block.
            for (const auto &frame : sim.outputs())
                for (double v : frame) EXPECT_LT(v, 1000.0);
        }
    }
}

// The input frame 5, 6 must not influence the first output. OutBuff1 starts at 1, so the copy
// begins at offset W = 2 in the buffer, whatever the kernel does with that frame in its own task.
TEST(Latency, MultitaskingMultirateFirstOutputIsTheSecondHalfOfIc) {
    // W = 2 and an IC of 1, 2, 3, 4: the first output call delivers 3, 4.
    Case cs{2, 2, 1, 2, 1, 1, false, false, Tasking::Multi};
    runner::BlockParams params = engine_test::blockParams(cs, engine_test::integerCoefficients(cs), {1, 2, 3, 4});
    runner::Simulation sim(engine_test::plugin(), params, runner::InputSpec{2, false, 1.0}, Tasking::Multi);
    ASSERT_EQ(sim.configure(), "");
    runner::StepResult r = sim.step({5.0, 6.0});
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.outputHit);
    EXPECT_EQ(sim.output(), (std::vector<double>{3.0, 4.0}));
}

// The tasking pattern the runner produces: one call per step in
// single-tasking mode, one per task with a hit in multitasking mode.
TEST(Tasks, OutputCallsPerStepFollowTheTaskingMode) {
    // Nine steps with D = 3 hit the output at steps 0, 3 and 6. Single-tasking makes one call per
    // step, 9 in all; multitasking makes 9 calls for the input task and 3 more for the output
    // task, 12 in all. The output sample time is 3 * 0.25 = 0.75.
    Case cs{3, 2, -1, 1, 1, 1, false, false, Tasking::Single};
    for (Tasking tasking : {Tasking::Single, Tasking::Multi}) {
        cs.tasking = tasking;
        runner::BlockParams params = engine_test::blockParams(cs, engine_test::integerCoefficients(cs));
        runner::Simulation sim(engine_test::plugin(), params, runner::InputSpec{1, false, 0.25}, tasking);
        ASSERT_EQ(sim.configure(), "");
        EXPECT_EQ(sim.summary().input.hitPeriod, 1);
        EXPECT_EQ(sim.summary().output.hitPeriod, 3);
        EXPECT_EQ(sim.summary().input.taskId, 0);
        EXPECT_EQ(sim.summary().output.taskId, 1);
        EXPECT_DOUBLE_EQ(sim.summary().output.sampleTime, 0.75);
        for (int k = 0; k < 9; ++k) ASSERT_TRUE(sim.step({1.0}).ok);
        EXPECT_EQ(sim.summary().outputHits, 3);
        EXPECT_EQ(sim.summary().outputCalls, tasking == Tasking::Single ? 9 : 12);
    }
}

// Snapshot of every work vector's bytes.
std::vector<std::vector<uint8_t>> workBytes(runner::HostBlock &block) {
    // The bytes are copied, so a snapshot stays as it was while the block goes on changing its
    // work vectors. Two snapshots compared with == therefore show a change in a single bit, and
    // the outer index tells which work vector it happened in.
    std::vector<std::vector<uint8_t>> bytes;
    const BlockRecord &record = block.record();
    for (int i = 0; i < quenlatro::WORK_COUNT; ++i) {
        const WorkRecord &w = record.workRecords[i];
        // The size is width times element size, doubled for complex data: a complex double vector
        // of width 3 takes 3 * 8 * 2 = 48 bytes. Types other than double and int32 count as one
        // byte per element, which fits the uint8_t buffer flags; a wider type added to the work
        // vectors needs its own case here.
        size_t size = static_cast<size_t>(w.width) * (w.dataType == DATA_TYPE_DOUBLE ? 8 : w.dataType == DATA_TYPE_INT32 ? 4 : 1) *
                      (w.complexity == 1 ? 2 : 1);
        const auto *p = static_cast<const uint8_t *>(w.storage);
        bytes.emplace_back(p, p + size);
    }
    return bytes;
}

TEST(Gating, MinorStepsNeitherEmitNorConsume) {
    // A minor step repeats the major step's input frame; the block must
    // neither write the port nor filter that frame a second time, in every
    // tasking mode and rate relation. The run's outputs then match a run
    // without minor steps.
    const Case rows[] = {
        {2, 2, 1, 2, 1, 1, false, false, Tasking::Single},
        {2, 2, 1, 4, 1, 2, true, false, Tasking::Multi},   // single rate
        {2, 2, 1, 2, 1, 1, false, true, Tasking::Multi},   // multirate, multitasking
        {2, 2, -1, 1, 2, 1, false, false, Tasking::Multi},
        {2, 2, 1, 4, 1, 2, false, false, Tasking::Single},
    };
    for (const Case &cs : rows) {
        SCOPED_TRACE(cs.describe());
        std::mt19937 rng(5u);
        const auto c = engine_test::randomCoefficients(rng, cs);
        runner::BlockParams params = engine_test::blockParams(cs, c);
        const runner::InputSpec input{cs.inputWidth(), cs.complexInput, 1.0};
        runner::Simulation sim(engine_test::plugin(), params, input, cs.tasking);
        // The second simulation gets the same parameters and frames but no minor steps. It serves
        // as the reference for the bit comparison at the end.
        runner::Simulation plain(engine_test::plugin(), params, input, cs.tasking);
        ASSERT_EQ(sim.configure(), "");
        ASSERT_EQ(plain.configure(), "");
        const int32_t f = cs.nch == -1 ? 1 : cs.frameSize;
        const auto frames = engine_test::inputFrames(cs, engine_test::randomSignal(rng, cs, f * 12));
        runner::HostBlock &block = sim.block();
        for (const auto &frame : frames) {
            ASSERT_TRUE(sim.step(frame).ok);
            ASSERT_TRUE(plain.step(frame).ok);
            // The port is overwritten with a marker after the major step, because a minor step
            // that wrote the same output again would otherwise go unnoticed. The runner has
            // recorded the frame by then, so the marker does not reach sim.outputs().
            for (size_t i = 0; i < block.outputDoubles(); ++i) block.outputData()[i] = -77.0;
            // The snapshot must come after the major step and before the minor one. It covers the
            // sums, the delay line and both buffer flags, so a frame filtered a second time shows
            // up here at once and not only in later outputs.
            const auto before = workBytes(block);
            ASSERT_TRUE(sim.minorStep());
            for (size_t i = 0; i < block.outputDoubles(); ++i) ASSERT_EQ(block.outputData()[i], -77.0);
            ASSERT_EQ(workBytes(block), before);
        }
        ASSERT_EQ(sim.outputs().size(), plain.outputs().size());
        for (size_t j = 0; j < plain.outputs().size(); ++j)
            EXPECT_EQ(std::memcmp(sim.outputs()[j].data(), plain.outputs()[j].data(),
                                  plain.outputs()[j].size() * sizeof(double)), 0) << "frame " << j;
    }
}

// The task hit flags are set by hand so that each half of the block's work can be called by
// itself. The output call may change only the port and OutBuff1; the input call must run the
// kernel and leave those two as they are.
TEST(Gating, OutputTaskCallCopiesAndFlipsButLeavesTheKernelStateAlone) {
    Case cs{2, 3, 2, 2, 2, 1, true, true, Tasking::Multi};
    runner::BlockParams params = engine_test::blockParams(cs, engine_test::integerCoefficients(cs), distinctIc(cs));
    runner::Simulation sim(engine_test::plugin(), params, runner::InputSpec{4, true, 1.0}, Tasking::Multi);
    ASSERT_EQ(sim.configure(), "");
    runner::HostBlock &block = sim.block();
    // Three steps with D = 2 hit the output at the first and third step, so OutBuff1 has flipped
    // twice and is back at 1 when the calls by hand begin. The input is complex with width 4,
    // hence 8 doubles per frame.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(sim.step(std::vector<double>(8, 1.0 + k)).ok);

    // Only the output's task has a hit.
    block.taskHitFlags()[0] = 0;
    block.taskHitFlags()[1] = 1;
    const auto before = workBytes(block);
    // The half must be read before the call, since the call flips the flag. The value from before
    // the call is the one that says where the emitted data came from.
    const uint8_t half = block.work<uint8_t>(quenlatro::WORK_OUT_BUFF1)[0];
    block.call(104);
    ASSERT_FALSE(block.hasError());
    auto after = workBytes(block);
    EXPECT_EQ(block.work<uint8_t>(quenlatro::WORK_OUT_BUFF1)[0], half ? 0 : 1);
    for (int i = 0; i < quenlatro::WORK_COUNT; ++i)
        if (i != quenlatro::WORK_OUT_BUFF1) {
            EXPECT_EQ(after[i], before[i]) << "work vector " << i;
        }
    // outputDoubles counts a complex element as two, so it is also the distance between the two
    // halves in doubles. Here the output has 4 complex elements: a half is 8 doubles long and the
    // second one starts at offset 8.
    const size_t doubles = block.outputDoubles();
    const double *source = block.work<double>(quenlatro::WORK_OUT_BUFF) + (half ? doubles : 0);
    EXPECT_EQ(std::memcmp(block.outputData(), source, doubles * sizeof(double)), 0);

    // Only the input's task: the kernel runs, the port and OutBuff1 stay.
    block.taskHitFlags()[0] = 1;
    block.taskHitFlags()[1] = 0;
    // The marker shows that the input task's call leaves the port alone. The changed delay line
    // checked below is the counterpart: without it, a call that did nothing at all would pass as
    // well.
    for (size_t i = 0; i < doubles; ++i) block.outputData()[i] = -5.0;
    const auto beforeInput = workBytes(block);
    block.call(104);
    after = workBytes(block);
    EXPECT_EQ(after[quenlatro::WORK_OUT_BUFF1], beforeInput[quenlatro::WORK_OUT_BUFF1]);
    EXPECT_NE(after[quenlatro::WORK_TAP_DELAY_BUFF], beforeInput[quenlatro::WORK_TAP_DELAY_BUFF]);
    EXPECT_EQ(block.outputData()[0], -5.0);
}

// One simulation is stepped by the runner and the other by hand, on the same frames. The
// hand-driven one must therefore do the runner's part itself: fill the input port, set both hit
// flags and then make the output call.
TEST(Gating, TaskIndicatorChangesNothing) {
    Case cs{3, 2, 1, 3, 1, 1, false, true, Tasking::Single};
    const auto c = engine_test::integerCoefficients(cs);
    const auto x = engine_test::integerSignal(cs, 3 * 12);
    runner::BlockParams params = engine_test::blockParams(cs, c);
    runner::Simulation plain(engine_test::plugin(), params, runner::InputSpec{3, false, 1.0}, Tasking::Single);
    runner::Simulation minusTwo(engine_test::plugin(), params, runner::InputSpec{3, false, 1.0}, Tasking::Single);
    ASSERT_EQ(plain.configure(), "");
    ASSERT_EQ(minusTwo.configure(), "");
    for (const auto &frame : engine_test::inputFrames(cs, x)) {
        // The runner passes 0; a host may pass -2 instead.
        ASSERT_TRUE(plain.step(frame).ok);
        std::copy(frame.begin(), frame.end(), minusTwo.block().inputData().begin());
        minusTwo.block().taskHitFlags()[0] = 1;
        // The runner's step has already counted itself, so steps is 1 after the first frame. The
        // output hit falls on counts 1, 4, 7 and 10, the same steps for which the comparison below
        // is made; the 12 frames give 4 compared outputs.
        minusTwo.block().taskHitFlags()[1] = plain.summary().steps % 3 == 1;
        minusTwo.block().record().sizes.entry[SIZE_CALL_ARGUMENT] = -2;
        minusTwo.block().call(104);
        ASSERT_FALSE(minusTwo.block().hasError());
        if ((plain.summary().steps - 1) % 3 == 0) {
            EXPECT_EQ(std::memcmp(plain.output().data(), minusTwo.block().outputData(),
                                  plain.output().size() * sizeof(double)), 0);
        }
    }
}

TEST(Gating, OutputFlagRunsInEveryFormOfItsArgument) {
    // Flag 104 as a host may pass it: a double (truncated toward zero), a
    // double with the numeric bit clear, another number class. Each block,
    // stepped by hand with its own flag array, gives the runner's outputs.
    Case cs{3, 2, 1, 3, 1, 1, false, true, Tasking::Single};
    const auto c = engine_test::integerCoefficients(cs);
    const auto x = engine_test::integerSignal(cs, 3 * 12);
    runner::BlockParams params = engine_test::blockParams(cs, c);
    runner::Simulation reference(engine_test::plugin(), params, runner::InputSpec{3, false, 1.0},
                                 Tasking::Single);
    ASSERT_EQ(reference.configure(), "");
    double whole = 104.0, truncated = 104.9;
    int32_t one[2] = {1, 1};
    // This array is built directly to get a second field of 0, the clear numeric bit. It only
    // points at one and whole, so both must outlive the calls below.
    HostArray unmarked{ARRAY_CLASS_DOUBLE, 0, 2, one, &whole, nullptr};
    const runner::ArrayPtr asDouble = runner::makeScalar(whole);
    const runner::ArrayPtr asTruncated = runner::makeScalar(truncated);
    const runner::ArrayPtr asInt = runner::makeInt32(1, 1, {104});
    // The position in this array is the number that SCOPED_TRACE prints on a failure: 0 is the
    // plain double, 1 is 104.9, 2 is the unmarked double and 3 is the int32. The pointers are
    // borrowed, and the ArrayPtr objects above keep their arrays alive.
    HostArray *flags[] = {asDouble.get(), asTruncated.get(), &unmarked, asInt.get()};
    // Each form of the flag gets a block of its own, because every call advances the filter state.
    // Sharing one block would filter each frame four times.
    std::vector<std::unique_ptr<runner::Simulation>> sims;
    for (size_t f = 0; f < sizeof flags / sizeof flags[0]; ++f) {
        sims.emplace_back(new runner::Simulation(engine_test::plugin(), params,
                                                 runner::InputSpec{3, false, 1.0}, Tasking::Single));
        ASSERT_EQ(sims.back()->configure(), "");
    }
    const runner::ArrayPtr empty = runner::makeEmpty();
    for (const auto &frame : engine_test::inputFrames(cs, x)) {
        ASSERT_TRUE(reference.step(frame).ok);
        const bool outputHit = (reference.summary().steps - 1) % 3 == 0;
        for (size_t f = 0; f < sims.size(); ++f) {
            SCOPED_TRACE(f);
            runner::HostBlock &block = sims[f]->block();
            std::copy(frame.begin(), frame.end(), block.inputData().begin());
            block.taskHitFlags()[0] = 1;
            block.taskHitFlags()[1] = outputHit;
            void *lhs[2] = {nullptr, &block.record()};
            HostArray *rhs[4] = {empty.get(), empty.get(), empty.get(), flags[f]};
            // The plugin's entry point is called directly so that the test can choose the flag
            // array itself. The flag is the fourth input argument, after three empty ones, and the
            // block's record is passed in the second slot of lhs.
            engine_test::plugin().entry()(-1, lhs, 4, rhs);
            ASSERT_FALSE(block.hasError()) << block.error();
            if (outputHit) {
                EXPECT_EQ(std::memcmp(reference.output().data(), block.outputData(),
                                      reference.output().size() * sizeof(double)), 0);
            }
        }
    }
}

TEST(Reinitialise, RestartsLikeAFreshBlock) {
    // Flag 102 in the middle of a run, with Sums and TapDelayBuff holding the
    // run's values and then whatever the host's memory held: every work
    // vector is back at its starting value, and the block goes on exactly as
    // a fresh instance fed the same frames.
    struct Row {
        Case cs;
        // The runner's step count keeps running over the restart, so only a multiple of the period
        // makes the first step afterwards an output hit, as it is for the fresh block. With D = 3,
        // six steps are two full periods; the single-rate row has period 1 and may use 3.
        int32_t stepsBefore;  // a multiple of the output period
    };
    const Row rows[] = {
        {{3, 2, 2, 4, 2, 1, true, true, Tasking::Single}, 6},
        {{2, 3, -1, 1, 3, 1, false, true, Tasking::Multi}, 4},
        {{2, 2, 1, 6, 1, 2, true, false, Tasking::Single}, 3},
        {{4, 2, -1, 1, 1, 1, false, false, Tasking::Single}, 8},
    };
    for (const Row &row : rows) {
        const Case &cs = row.cs;
        SCOPED_TRACE(cs.describe());
        std::mt19937 rng(99u);
        const auto c = engine_test::randomCoefficients(rng, cs);
        const int32_t f = cs.nch == -1 ? 1 : cs.frameSize;
        // The length leaves at least 5 * D frames after the restart. In the first row that is 15
        // frames with D = 3, hence 5 output frames to compare, well past the one that shows
        // initial conditions.
        const auto x = engine_test::randomSignal(rng, cs, f * (row.stepsBefore + 5 * cs.d) + 1);
        std::vector<double> icRe, icIm;
        for (int32_t j = 0; j < 2 * cs.outputWidth(); ++j) {
            icRe.push_back(50.0 + j);
            if (cs.complexOutput()) icIm.push_back(-50.0 - j);
        }
        runner::BlockParams params = engine_test::blockParams(cs, c, icRe, icIm);
        const runner::InputSpec input{cs.inputWidth(), cs.complexInput, 1.0};
        runner::Simulation sim(engine_test::plugin(), params, input, cs.tasking);
        runner::Simulation fresh(engine_test::plugin(), params, input, cs.tasking);
        ASSERT_EQ(sim.configure(), "");
        ASSERT_EQ(fresh.configure(), "");
        runner::HostBlock &block = sim.block();
        const auto initial = workBytes(block);
        const auto frames = engine_test::inputFrames(cs, x);
        for (int32_t k = 0; k < row.stepsBefore; ++k) ASSERT_TRUE(sim.step(frames[k]).ok);
        // If the run had not changed Sums, finding the starting value after the restart would
        // prove nothing.
        ASSERT_NE(workBytes(block)[quenlatro::WORK_SUMS], initial[quenlatro::WORK_SUMS]);
        for (int i : {quenlatro::WORK_SUMS, quenlatro::WORK_TAP_DELAY_BUFF}) {
            const WorkRecord &w = block.record().workRecords[i];
            double *v = static_cast<double *>(w.storage);
            // Only every second double is overwritten, so the vectors hold a mix of the run's
            // values and foreign ones. In a complex vector these are the real parts, and the
            // imaginary parts keep what the run left there.
            for (int32_t j = 0; j < w.width * (w.complexity == 1 ? 2 : 1); j += 2) v[j] = 7.0;
        }

        ASSERT_TRUE(sim.reinitialize());
        const auto reset = workBytes(block);
        for (int i = 0; i < quenlatro::WORK_COUNT; ++i) EXPECT_EQ(reset[i], initial[i]) << "work vector " << i;
        // The coefficient pointer is not part of workBytes and needs its own check. It must start
        // at the last group of M coefficients: with D = 3 and M = 2, n is 6 and the offset is 6 -
        // 2 = 4. It points into the parameter array itself, so params has to outlive the
        // simulations.
        const int32_t n = cs.d * cs.m;
        EXPECT_EQ(block.record().pointerWork[quenlatro::POINTER_WORK_REAL_COEFFS],
                  static_cast<const double *>(params.filter->realData) + (n - n / cs.d));

        // The runner goes on appending to the same list after a restart. Frames from before it are
        // skipped by this offset, so that frame j of the fresh block lines up with emittedBefore +
        // j.
        const size_t emittedBefore = sim.outputs().size();
        for (size_t k = static_cast<size_t>(row.stepsBefore); k < frames.size(); ++k) {
            ASSERT_TRUE(sim.step(frames[k]).ok);
            ASSERT_TRUE(fresh.step(frames[k]).ok);
        }
        ASSERT_EQ(sim.outputs().size() - emittedBefore, fresh.outputs().size());
        ASSERT_GT(fresh.outputs().size(), 2u);
        for (size_t j = 0; j < fresh.outputs().size(); ++j) {
            const auto &got = sim.outputs()[emittedBefore + j];
            const auto &want = fresh.outputs()[j];
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << "frame " << j;
        }
    }
}

TEST(SideBySide, BlocksInterleavedInOneProcessKeepTheirOwnState) {
    const Case a{3, 2, 2, 5, 2, 1, true, false, Tasking::Single};
    const Case b{2, 3, -1, 1, 3, 2, false, true, Tasking::Multi};
    const auto ca = engine_test::integerCoefficients(a);
    const auto cb = engine_test::integerCoefficients(b);
    // Both signals must give the same number of frames, since one loop index serves both lists
    // below: 5 * 20 samples in frames of 5 make 20 frames, and so do 20 samples taken one at a
    // time.
    const auto xa = engine_test::integerSignal(a, 5 * 20);
    const auto xb = engine_test::integerSignal(b, 20);
    runner::BlockParams pa = engine_test::blockParams(a, ca);
    runner::BlockParams pb = engine_test::blockParams(b, cb);
    const auto fa = engine_test::inputFrames(a, xa);
    const auto fb = engine_test::inputFrames(b, xb);
    // Runs a set-up from start to end with no other block stepping in between, which gives the
    // reference for the interleaved runs.
    auto alone = [](const Case &cs, const runner::BlockParams &p, const std::vector<std::vector<double>> &frames) {
        return runner::simulate(engine_test::plugin(), p, runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0},
                                cs.tasking, frames).outputs;
    };
    runner::Simulation sa(engine_test::plugin(), pa, runner::InputSpec{a.inputWidth(), true, 1.0}, a.tasking);
    runner::Simulation sb(engine_test::plugin(), pb, runner::InputSpec{b.inputWidth(), false, 1.0}, b.tasking);
    // A second instance with the very same parameters as sa, stepped in the same loop. State kept
    // per parameter set or in the plugin itself, and not per block, would make the two disturb
    // each other.
    runner::Simulation sa2(engine_test::plugin(), pa, runner::InputSpec{a.inputWidth(), true, 1.0}, a.tasking);
    ASSERT_EQ(sa.configure(), "");
    ASSERT_EQ(sb.configure(), "");
    ASSERT_EQ(sa2.configure(), "");
    for (size_t k = 0; k < fa.size(); ++k) {
        ASSERT_TRUE(sa.step(fa[k]).ok);
        ASSERT_TRUE(sb.step(fb[k]).ok);
        ASSERT_TRUE(sa2.step(fa[k]).ok);
    }
    EXPECT_EQ(sa.outputs(), alone(a, pa, fa));
    EXPECT_EQ(sa2.outputs(), sa.outputs());
    EXPECT_EQ(sb.outputs(), alone(b, pb, fb));
    // Two empty lists would compare equal above, so the runs must also have emitted something.
    EXPECT_FALSE(sa.outputs().empty());
    EXPECT_FALSE(sb.outputs().empty());
}

}  // namespace

namespace {

// A sample-based input of width 0 has no channel: the block must run its
// output calls without dividing by the channel count or touching memory.
TEST(ZeroWidth, SampleBasedInputWithoutElementsRunsAndEmitsEmptyFrames) {
    for (Tasking tasking : {Tasking::Single, Tasking::Multi}) {
        // These are D = 2, M = 2 with four coefficients, sample-based input and framing 1. Six
        // steps still produce 6 / 2 = 3 output hits, because the hits follow the rate and not the
        // amount of data; each recorded frame is simply empty.
        runner::BlockParams params = runner::makeParams(2, 2, {1, 2, 3, 4}, -1, 1);
        runner::Simulation sim(engine_test::plugin(), params, runner::InputSpec{0, false, 1.0}, tasking);
        ASSERT_EQ(sim.configure(), "");
        EXPECT_EQ(sim.summary().output.width, 0);
        for (int k = 0; k < 6; ++k) ASSERT_TRUE(sim.step(std::vector<double>()).ok);
        EXPECT_EQ(sim.summary().outputHits, 3);
        for (const auto &frame : sim.outputs()) EXPECT_TRUE(frame.empty());
    }
}

}  // namespace
