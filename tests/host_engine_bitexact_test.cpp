// Bit-exactness: the block's output, driven through zorbFunction, is compared
// byte for byte with a plain per-sample model of the same arithmetic order,
// over randomized set-ups and ways of splitting the signal into calls.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine_support.h"

namespace {

using engine_test::Case;
using runner::Tasking;

Case randomCase(std::mt19937 &rng) { return engine_test::randomCase(rng, {5, 4, 3, 3, 9}); }

struct Emitted {
    std::string error;
    std::vector<std::vector<double>> outputs;
};

Emitted run(const Case &cs, const engine_test::Coefficients &c, const engine_test::Signal &x,
            const std::vector<double> &icRe, const std::vector<double> &icIm) {
    runner::BlockParams params = engine_test::blockParams(cs, c, icRe, icIm);
    auto result = runner::simulate(engine_test::plugin(), params,
                                   runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0},
                                   cs.tasking, engine_test::inputFrames(cs, x));
    return Emitted{result.error, result.outputs};
}

TEST(BitExact, RandomSetupsMatchThePlainModelByteForByte) {
    std::mt19937 rng(20240917u);
    for (int trial = 0; trial < 300; ++trial) {
        const Case cs = randomCase(rng);
        SCOPED_TRACE(cs.describe());
        const auto c = engine_test::randomCoefficients(rng, cs);
        const int32_t frames = 4 * cs.d + std::uniform_int_distribution<int>(1, 6)(rng);
        const auto x = engine_test::randomSignal(rng, cs, frames * cs.frameSize);

        // Initial conditions for both halves; complex only for a complex output.
        std::uniform_real_distribution<double> dist(-9.0, 9.0);
        std::vector<double> icRe, icIm;
        for (int32_t i = 0; i < 2 * cs.outputWidth(); ++i) {
            icRe.push_back(dist(rng));
            if (cs.complexOutput()) icIm.push_back(dist(rng));
        }
        std::vector<double> secondHalf;
        for (int32_t i = cs.outputWidth(); i < 2 * cs.outputWidth(); ++i) {
            secondHalf.push_back(icRe[i]);
            if (cs.complexOutput()) secondHalf.push_back(icIm[i]);
        }

        const Emitted got = run(cs, c, x, icRe, icIm);
        ASSERT_EQ(got.error, "");
        engine_test::PlainModel model(cs, c);
        model.pushSignal(x, 0, x[0].size());
        const auto want = engine_test::expectedFrames(cs, model.outputs(), got.outputs.size(), secondHalf);
        ASSERT_EQ(want.size(), got.outputs.size());
        ASSERT_FALSE(want.empty());
        for (size_t j = 0; j < want.size(); ++j) {
            ASSERT_EQ(got.outputs[j].size(), want[j].size());
            EXPECT_EQ(std::memcmp(got.outputs[j].data(), want[j].data(), want[j].size() * sizeof(double)), 0)
                << "frame " << j;
        }
    }
}

// The same signal cut into calls of different frame sizes (framing 1): the
// partial sums, phase and coefficient positions carry over between calls, so
// the output samples come out with the same bits whatever the split.
TEST(BitExact, OutputSamplesDoNotDependOnHowTheSignalIsSplitIntoCalls) {
    std::mt19937 rng(77u);
    for (int trial = 0; trial < 40; ++trial) {
        Case base = randomCase(rng);
        base.nch = std::uniform_int_distribution<int>(1, 3)(rng);
        base.channels = base.nch;
        base.framing = 1;
        base.tasking = Tasking::Single;
        const auto c = engine_test::randomCoefficients(rng, base);
        const int32_t samples = 2 * 3 * 4 * 5 * 7;  // divisible by every frame size below
        const auto x = engine_test::randomSignal(rng, base, samples);

        std::vector<std::vector<engine_test::Value>> reference;
        for (int32_t f : {1, 2, 3, 4, 5, 7}) {
            Case cs = base;
            cs.frameSize = f;
            SCOPED_TRACE(cs.describe());
            const Emitted got = run(cs, c, x, {}, {});
            ASSERT_EQ(got.error, "");
            // Undo the framing: past the delay, each frame carries F samples per channel.
            std::vector<std::vector<engine_test::Value>> y(static_cast<size_t>(cs.channels));
            const int stride = cs.complexOutput() ? 2 : 1;
            for (size_t j = cs.delayed() ? 1 : 0; j < got.outputs.size(); ++j)
                for (int32_t ch = 0; ch < cs.channels; ++ch)
                    for (int32_t k = 0; k < f; ++k) {
                        const double *v = &got.outputs[j][static_cast<size_t>((ch * f + k) * stride)];
                        y[ch].push_back(engine_test::Value{v[0], stride == 2 ? v[1] : 0.0});
                    }
            if (reference.empty()) {
                reference = y;
                continue;
            }
            for (int32_t ch = 0; ch < cs.channels; ++ch) {
                const size_t common = std::min(reference[ch].size(), y[ch].size());
                ASSERT_GT(common, 0u);
                EXPECT_EQ(std::memcmp(reference[ch].data(), y[ch].data(), common * sizeof(engine_test::Value)), 0)
                    << "channel " << ch;
            }
        }
    }
}

}  // namespace
