// The plug-in allocates nothing while a simulation runs. The test process
// interposes the C allocator (which operator new also ends in), counts the
// calls made while flag-104 calls run, and expects none. The runner's step
// makes no allocation of its own when frame collection is off.
//
// Interposition needs glibc's __libc_* entry points and no sanitizer runtime
// (which brings its own allocator); elsewhere the test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "platform/ruq_host.h"
#include "tests/engine_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUENLATRO_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENLATRO_TEST_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(QUENLATRO_TEST_SANITIZED)
#define QUENLATRO_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

inline void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(QUENLATRO_COUNT_ALLOCATIONS)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void *realloc(void *memory, size_t size) {
    noteAllocation();
    return __libc_realloc(memory, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void *memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **memory, size_t alignment, size_t size) {
    noteAllocation();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *memory = p;
    return 0;
}
}
#endif

namespace {

using engine_test::Case;
using runner::Tasking;

class AllocationCount {
public:
    AllocationCount() {
        allocations.store(0);
        counting.store(true);
    }
    ~AllocationCount() { counting.store(false); }
    long stop() {
        counting.store(false);
        return allocations.load();
    }
};

TEST(Allocations, TheCounterSeesAllocationsInsideSharedLibraries) {
#if !defined(QUENLATRO_COUNT_ALLOCATIONS)
    GTEST_SKIP() << "allocator interposition is not available in this build";
#else
    // ruqCalloc allocates inside libruq: the interposed allocator must see it.
    AllocationCount count;
    void *memory = ruqCalloc(4, 8);
    const long seen = count.stop();
    ASSERT_NE(memory, nullptr);
    ruqHostFree(memory);
    EXPECT_GT(seen, 0);
#endif
}

TEST(Allocations, NoneWhileTheBlockRuns) {
#if !defined(QUENLATRO_COUNT_ALLOCATIONS)
    GTEST_SKIP() << "allocator interposition is not available in this build";
#else
    // {d, m, nch, frameSize, channels, framing, complexInput, complexCoeffs, tasking}
    const Case cases[] = {
        {3, 4, 2, 5, 2, 1, true, true, Tasking::Multi},
        {2, 3, -1, 1, 4, 1, false, true, Tasking::Single},
        {4, 2, 3, 8, 3, 2, true, false, Tasking::Single},
        {1, 5, 1, 7, 1, 1, false, false, Tasking::Multi},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.describe());
        std::mt19937 rng(5u);
        const auto c = engine_test::randomCoefficients(rng, cs);
        const auto x = engine_test::randomSignal(rng, cs, (cs.nch == -1 ? 1 : cs.frameSize) * 40);
        const auto frames = engine_test::inputFrames(cs, x);
        runner::BlockParams params = engine_test::blockParams(cs, c);
        runner::Simulation sim(engine_test::plugin(), params,
                               runner::InputSpec{cs.inputWidth(), cs.complexInput, 1.0}, cs.tasking);
        ASSERT_EQ(sim.configure(), "");
        sim.setCollect(false);
        long seen = 0;
        int64_t outputHits = 0;
        {
            AllocationCount count;
            for (const auto &frame : frames) {
                runner::StepResult r = sim.step(frame.data());
                if (!r.ok) break;
                sim.minorStep();
            }
            seen = count.stop();
            outputHits = sim.summary().outputHits;
        }
        EXPECT_EQ(sim.error(), "");
        EXPECT_GT(outputHits, 0);
        EXPECT_GT(sim.summary().outputCalls, static_cast<int64_t>(frames.size()));  // minor calls too
        EXPECT_EQ(seen, 0) << "allocations during " << sim.summary().outputCalls << " output calls";
    }
#endif
}

}  // namespace
