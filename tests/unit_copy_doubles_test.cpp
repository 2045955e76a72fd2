// The copy of a run of doubles used for frames, delay lines and outputs:
// every count, at the distances between the two runs where it moves the
// doubles itself and where it calls the library, copies exactly the run and
// writes nothing around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/copy_doubles.h"

namespace {

constexpr ptrdiff_t kPageDoubles = 512;  // 4 KiB
constexpr double kGuard = -7.25;

TEST(CopyDoubles, CopiesTheRunAndNothingElseAtEveryDistance) {
    // Distances of the destination past the source, in doubles modulo a
    // page: 1 to 3 are the near ones.
    const ptrdiff_t distances[] = {0, 1, 2, 3, 4, 8, 100, 511};
    const ptrdiff_t counts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 600, 1025};
    const ptrdiff_t most = 1025;
    std::vector<double> source(static_cast<size_t>(most + 2 * kPageDoubles));
    std::vector<double> target(static_cast<size_t>(most + 4 * kPageDoubles));
    const auto pageAligned = [](double *p) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return reinterpret_cast<double *>((a + 4095) & ~static_cast<uintptr_t>(4095));
    };
    double *from = pageAligned(source.data());
    for (ptrdiff_t i = 0; i < most; ++i) from[i] = 0.5 + static_cast<double>(i);
    for (ptrdiff_t distance : distances) {
        // One page in, so the guard before the run is inside the buffer.
        double *to = pageAligned(target.data()) + kPageDoubles + distance;
        for (ptrdiff_t count : counts) {
            SCOPED_TRACE("distance " + std::to_string(distance) + ", count " + std::to_string(count));
            for (ptrdiff_t i = -4; i < count + 4; ++i) to[i] = kGuard;
            quenlatro::copyDoubles(to, from, count);
            for (ptrdiff_t i = -4; i < 0; ++i) ASSERT_EQ(to[i], kGuard);
            for (ptrdiff_t i = 0; i < count; ++i) ASSERT_EQ(to[i], from[i]) << "element " << i;
            for (ptrdiff_t i = count; i < count + 4; ++i) ASSERT_EQ(to[i], kGuard);
        }
    }
}

}  // namespace
