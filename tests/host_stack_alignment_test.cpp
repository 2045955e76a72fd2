// The plug-in on a 32-bit stack of any alignment. Windows' 32-bit calling
// convention keeps the stack aligned to 4 bytes only, and a host built with
// another compiler calls the entry so; the plug-in's functions that spill
// 16-, 32- or 64-byte registers must align their own frames. Each run here
// makes every entry call with the stack pointer a given number of bytes
// below a 64-byte boundary, and its results must be the bits of the run at
// the compiler's own alignment.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/engine_support.h"

namespace {

using engine_test::Case;
using runner::Tasking;

#if defined(__i386__)
std::vector<std::vector<double>> run(const runner::Plugin &plugin, const Case &cs,
                                     const engine_test::Coefficients &c, const engine_test::Signal &x,
                                     uint32_t skew) {
    runner::setEntryStackSkew(skew);
    const runner::BlockParams params = engine_test::blockParams(cs, c);
    auto result = runner::simulate(plugin, params, runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0},
                                   cs.tasking, engine_test::inputFrames(cs, x));
    runner::setEntryStackSkew(0);
    EXPECT_EQ(result.error, "");
    return result.outputs;
}
#endif

TEST(StackAlignment, EveryEntryCallGivesTheSameBitsOnAnyAlignment) {
#if !defined(__i386__)
    GTEST_SKIP() << "the 64-bit calling conventions fix the stack's alignment";
#else
    // Multiples of 16 are what the 32-bit Linux convention allows; Windows'
    // allows every multiple of 4.
    std::vector<uint32_t> skews = {16, 32, 48};
#if defined(_WIN32)
    for (uint32_t s = 4; s < 64; s += 4)
        if (s % 16 != 0) skews.push_back(s);
#endif
    std::vector<std::unique_ptr<runner::Plugin>> builds;
    builds.emplace_back(new runner::Plugin());
#if defined(QUENLATRO_TEST_PLUGIN_SSE2)
    builds.emplace_back(new runner::Plugin(QUENLATRO_TEST_PLUGIN_SSE2));
#endif
#if defined(QUENLATRO_TEST_PLUGIN_AVX2)
    builds.emplace_back(new runner::Plugin(QUENLATRO_TEST_PLUGIN_AVX2));
#endif
    // All four variants, frames long enough for full lane blocks (and, for
    // real data with 16 rows, the transposed copies of the widest path),
    // frames that end mid-sample, several channels.
    const Case cases[] = {
        {4, 16, 1, 1024, 1, 2, false, false, Tasking::Single},
        {3, 5, 2, 301, 2, 1, true, false, Tasking::Single},
        {4, 6, 1, 260, 1, 2, false, true, Tasking::Single},
        {2, 9, 3, 97, 3, 1, true, true, Tasking::Multi},
    };
    for (const auto &plugin : builds) {
        SCOPED_TRACE(plugin->path());
        for (const Case &cs : cases) {
            SCOPED_TRACE(cs.describe());
            std::mt19937 rng(31u);
            const auto c = engine_test::randomCoefficients(rng, cs);
            const auto x = engine_test::randomSignal(rng, cs, cs.frameSize * 4 * cs.d);
            const auto want = run(*plugin, cs, c, x, 0);
            ASSERT_FALSE(want.empty());
            for (uint32_t skew : skews) {
                SCOPED_TRACE("stack pointer " + std::to_string(skew) + " bytes below a 64-byte boundary");
                const auto got = run(*plugin, cs, c, x, skew);
                ASSERT_EQ(got.size(), want.size());
                for (size_t j = 0; j < want.size(); ++j)
                    ASSERT_EQ(std::memcmp(got[j].data(), want[j].data(), want[j].size() * sizeof(double)), 0)
                        << "frame " << j;
            }
        }
    }
#endif
}

}  // namespace
