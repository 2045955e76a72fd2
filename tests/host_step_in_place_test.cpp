// Simulation::stepInPlace points the input element pointers at the caller's
// frame instead of copying it into the port. Driving a block with in-place
// steps, copying steps, or any mix of them must give the same output bytes;
// a copying step after an in-place one must read the port's own storage again.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/engine_support.h"

namespace {

using engine_test::Case;

// Frames long enough for the vectorized kernel's bulk, mostly.
Case randomCase(std::mt19937 &rng) { return engine_test::randomCase(rng, {8, 12, 4, 40, 300}); }

enum class Feeding { Copy, InPlace, Mixed };

// Steps through every frame; the frames lie one after another in one array.
// After each step the frame it read is overwritten with NaN, so a step that
// reads anything but its own frame shows in the output.
std::vector<std::vector<double>> drive(const Case &cs, const runner::BlockParams &params,
                                       const std::vector<std::vector<double>> &frames,
                                       Feeding feeding, std::mt19937 &rng) {
    runner::Simulation sim(engine_test::plugin(), params,
                           runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0}, cs.tasking);
    EXPECT_EQ(sim.configure(), "");
    const size_t n = sim.inputDoubles();
    std::vector<double> signal;
    for (const auto &f : frames) signal.insert(signal.end(), f.begin(), f.end());
    size_t next = 0;
    double *last = nullptr;
    while (next < frames.size()) {
        double *frame = sim.inputHitNext() ? signal.data() + next * n : last;
        const bool inPlace = feeding == Feeding::InPlace ||
                             (feeding == Feeding::Mixed && (rng() & 1) != 0);
        const runner::StepResult r = inPlace ? sim.stepInPlace(frame) : sim.step(frame);
        EXPECT_TRUE(r.ok) << sim.error();
        if (!r.ok) break;
        if (r.inputHit) {
            if (last != nullptr && last != frame)
                for (size_t i = 0; i < n; ++i) last[i] = std::numeric_limits<double>::quiet_NaN();
            last = frame;
            ++next;
        }
    }
    return sim.outputs();
}

bool sameBytes(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() ||
            std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(double)) != 0)
            return false;
    return true;
}

TEST(StepInPlace, InPlaceAndMixedStepsGiveTheCopyingStepsBytes) {
    std::mt19937 rng(20241218u);
    for (int trial = 0; trial < 120; ++trial) {
        const Case cs = randomCase(rng);
        SCOPED_TRACE(cs.describe());
        const auto c = engine_test::randomCoefficients(rng, cs);
        const int32_t count = 3 * cs.d + std::uniform_int_distribution<int>(2, 6)(rng);
        const auto x = engine_test::randomSignal(rng, cs, count * cs.frameSize);
        const auto frames = engine_test::inputFrames(cs, x);
        runner::BlockParams params = engine_test::blockParams(cs, c);

        const auto copied = drive(cs, params, frames, Feeding::Copy, rng);
        ASSERT_FALSE(copied.empty());
        EXPECT_TRUE(sameBytes(copied, drive(cs, params, frames, Feeding::InPlace, rng)))
            << "in-place steps";
        EXPECT_TRUE(sameBytes(copied, drive(cs, params, frames, Feeding::Mixed, rng)))
            << "mixed steps";
        if (HasFailure()) return;
    }
}

}  // namespace
