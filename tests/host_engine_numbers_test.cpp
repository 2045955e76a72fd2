// The block run end to end through zorbFunction, checked against the direct
// convolution y[m] = sum_i h[i] x[mD - i].
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/engine_support.h"

namespace {

using engine_test::Case;
using runner::Tasking;

// {d, m, nch, frameSize, channels, framing, complexInput, complexCoeffs, tasking}
const Case kSetups[] = {
    // frame-based, framing 2 (single rate): one output frame per input frame
    {2, 3, 1, 4, 1, 2, false, false, Tasking::Single},
    {3, 2, 3, 6, 3, 2, false, true, Tasking::Multi},
    {4, 3, 2, 8, 2, 2, true, true, Tasking::Single},
    // frame-based, framing 1: frames not multiples of D, halves that fill
    // in the middle of a call, output one period late
    {2, 3, 2, 5, 2, 1, true, false, Tasking::Single},
    {4, 2, 2, 3, 2, 1, true, true, Tasking::Multi},
    {3, 3, 1, 7, 1, 1, false, true, Tasking::Single},
    {2, 2, 2, 4, 2, 1, false, false, Tasking::Multi},
    // sample-based: every element a channel, output D times slower
    {3, 2, -1, 1, 3, 1, true, true, Tasking::Single},
    {2, 4, -1, 1, 2, 1, false, false, Tasking::Multi},
    {2, 3, -1, 1, 1, 2, false, true, Tasking::Single},
    {3, 2, -1, 1, 2, 2, true, false, Tasking::Multi},
    // M = 1: no tap reads the delay line
    {3, 1, 1, 6, 1, 2, false, false, Tasking::Single},
    {2, 1, -1, 1, 2, 1, true, false, Tasking::Multi},
    {4, 1, 2, 3, 2, 1, false, true, Tasking::Single},
    {2, 1, 1, 5, 1, 1, true, true, Tasking::Single},
    // many channels: the plain kernel takes them side by side in groups of
    // 4, 2 and 1 (on 32-bit x86, complex data in groups of 2 and 1)
    {3, 4, -1, 1, 7, 1, false, false, Tasking::Single},
    {2, 3, -1, 1, 6, 2, true, true, Tasking::Multi},
    {2, 3, 5, 5, 5, 1, true, false, Tasking::Single},
    {4, 2, 7, 8, 7, 2, false, true, Tasking::Single},
    // D = 1: every sample completes an output sample; single rate always
    {1, 4, 2, 3, 2, 1, true, true, Tasking::Single},
    {1, 3, -1, 1, 3, 1, false, false, Tasking::Multi},
    {1, 2, 1, 5, 1, 2, false, true, Tasking::Multi},
};

struct Outcome {
    runner::SimulationResult result;
    size_t expectedHits = 0;
};

Outcome runSetup(const Case &cs, const engine_test::Coefficients &c, const engine_test::Signal &x) {
    runner::BlockParams params = engine_test::blockParams(cs, c);
    auto frames = engine_test::inputFrames(cs, x);
    Outcome run;
    run.result = runner::simulate(engine_test::plugin(), params,
                                  runner::InputSpec{cs.inputWidth(), cs.complexInput, 0.5},
                                  cs.tasking, frames);
    const size_t period = cs.multiRate() ? static_cast<size_t>(cs.d) : 1;
    run.expectedHits = (frames.size() + period - 1) / period;
    return run;
}

int32_t samplesFor(const Case &cs) {
    const int32_t f = cs.nch == -1 ? 1 : cs.frameSize;
    return f * (6 * cs.d + 5);
}

class Numbers : public ::testing::TestWithParam<Case> {};

TEST_P(Numbers, RandomDataMatchesTheConvolutionWithinRoundingBounds) {
    const Case cs = GetParam();
    std::mt19937 rng(1234u + static_cast<unsigned>(cs.d * 31 + cs.m * 7 + cs.channels));
    const auto c = engine_test::randomCoefficients(rng, cs);
    const auto x = engine_test::randomSignal(rng, cs, samplesFor(cs));
    const Outcome run = runSetup(cs, c, x);
    ASSERT_EQ(run.result.error, "");
    ASSERT_EQ(run.result.outputs.size(), run.expectedHits);
    EXPECT_EQ(run.result.summary.delayedOutput, cs.delayed());

    const engine_test::Reference ref = engine_test::convolve(cs, c, x);
    std::vector<std::vector<engine_test::Value>> scale;
    for (const auto &sc : ref.scale) {
        scale.emplace_back();
        for (double v : sc) scale.back().push_back(engine_test::Value{v, v});
    }
    const auto zeros = engine_test::zeroFrame(cs);
    const auto want = engine_test::expectedFrames(cs, ref.y, run.expectedHits, zeros);
    const auto bound = engine_test::expectedFrames(cs, scale, run.expectedHits, zeros);
    ASSERT_EQ(want.size(), run.expectedHits);
    // Every addition rounds by at most half an ulp of a partial sum, and no
    // partial sum exceeds the sum of the terms' magnitudes.
    const double eps = std::numeric_limits<double>::epsilon();
    const double perTerm = static_cast<double>(cs.d * cs.m + 2) * eps;
    for (size_t j = 0; j < want.size(); ++j) {
        ASSERT_EQ(run.result.outputs[j].size(), want[j].size());
        for (size_t i = 0; i < want[j].size(); ++i)
            EXPECT_NEAR(run.result.outputs[j][i], want[j][i], perTerm * bound[j][i] + DBL_MIN)
                << "frame " << j << " element " << i;
    }
}

TEST_P(Numbers, WholeNumberDataMatchesTheConvolutionExactly) {
    const Case cs = GetParam();
    const auto c = engine_test::integerCoefficients(cs);
    const auto x = engine_test::integerSignal(cs, samplesFor(cs));
    const Outcome run = runSetup(cs, c, x);
    ASSERT_EQ(run.result.error, "");
    ASSERT_EQ(run.result.outputs.size(), run.expectedHits);
    const engine_test::Reference ref = engine_test::convolve(cs, c, x);
    const auto want = engine_test::expectedFrames(cs, ref.y, run.expectedHits,
                                                  engine_test::zeroFrame(cs));
    ASSERT_EQ(want.size(), run.expectedHits);
    for (size_t j = 0; j < want.size(); ++j) EXPECT_EQ(run.result.outputs[j], want[j]) << "frame " << j;
}

INSTANTIATE_TEST_SUITE_P(Setups, Numbers, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
