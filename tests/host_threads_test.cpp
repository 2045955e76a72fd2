// Many block instances on many threads at once, each through its own record:
// every output must be bit-identical to the same instance run alone. The
// block keeps no state outside its record, so nothing may leak between them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "runner/simulation.h"
#include "tests/plugin_fixture.h"

namespace {

using fixture::plugin;

constexpr int kInstances = 96;
constexpr int kThreads = 12;
constexpr int kFrames = 200;

// One instance: its parameters, input and tasking, all derived from its index.
struct Instance {
    runner::BlockParams params;
    runner::InputSpec input;
    runner::Tasking tasking = runner::Tasking::Single;
    std::vector<std::vector<double>> frames;
};

// A deterministic pseudo-random sequence per instance, full-precision values.
double noise(uint64_t &state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(static_cast<int64_t>(state >> 11)) / 4503599627370496.0 - 1.0;
}

Instance makeInstance(int index) {
    Instance inst;
    uint64_t state = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(index + 1);
    const int32_t d = 1 + index % 4;
    const int32_t rows = 2 + index % 5;
    const bool complexFilter = index % 3 == 0;
    const bool sampleBased = index % 5 == 0;
    const int32_t nch = sampleBased ? -1 : 1 + index % 3;
    const int32_t framing = sampleBased ? 1 : 1 + (index / 2) % 2;
    std::vector<double> re(static_cast<size_t>(rows * d)), im(re.size());
    for (double &v : re) v = noise(state);
    for (double &v : im) v = noise(state);
    inst.params.filter = complexFilter ? runner::makeComplexMatrix(rows, d, re, im)
                                       : runner::makeMatrix(rows, d, re);
    inst.params.dfactor = runner::makeScalar(d);
    inst.params.numChans = runner::makeScalar(nch);
    inst.params.framing = runner::makeScalar(framing);
    inst.params.ic = index % 4 == 1 ? runner::makeScalar(0.25 * index) : runner::makeEmpty();
    inst.input.width = sampleBased ? 1 + index % 3 : nch * d * (1 + index % 2);
    inst.input.complex = index % 7 == 2;
    inst.input.sampleTime = 1.0;
    inst.tasking = index % 2 == 0 ? runner::Tasking::Multi : runner::Tasking::Single;
    const size_t doubles = static_cast<size_t>(inst.input.width) * (inst.input.complex ? 2 : 1);
    for (int f = 0; f < kFrames; ++f) {
        std::vector<double> frame(doubles);
        for (double &v : frame) v = noise(state);
        inst.frames.push_back(frame);
    }
    return inst;
}

// One instance being stepped: a frame at each input hit, then zeros for a
// few more steps so that delayed output frames come out too.
struct Stepper {
    explicit Stepper(const Instance &inst)
        : inst(inst), sim(plugin(), inst.params, inst.input, inst.tasking) {}
    bool done() const { return !sim.configured() || (next >= inst.frames.size() && extra == 0); }
    void step() {
        if (zeros.size() != sim.inputDoubles()) zeros.assign(sim.inputDoubles(), 0.0);
        const std::vector<double> *frame = &zeros;
        if (sim.inputHitNext() && next < inst.frames.size()) frame = &inst.frames[next++];
        else if (next >= inst.frames.size()) --extra;
        sim.step(*frame);
    }
    const Instance &inst;
    runner::Simulation sim;
    std::vector<double> zeros;
    size_t next = 0;
    int extra = 8;
};

bool bitIdentical(const std::vector<std::vector<double>> &a,
                  const std::vector<std::vector<double>> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(double)) != 0)
            return false;
    }
    return true;
}

TEST(ManyInstances, ConcurrentRunsMatchTheSameInstanceRunAlone) {
    std::vector<Instance> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(makeInstance(i));

    // Alone, one after the other.
    std::vector<std::vector<std::vector<double>>> alone(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        Stepper run(instances[static_cast<size_t>(i)]);
        ASSERT_EQ(run.sim.configure(), "") << "instance " << i;
        while (!run.done()) run.step();
        alone[static_cast<size_t>(i)] = run.sim.outputs();
        ASSERT_GT(alone[static_cast<size_t>(i)].size(), 4u) << "instance " << i;
    }

    // All at once: the threads start together, and each steps its share of
    // the instances interleaved, one step each in turn.
    std::vector<std::vector<std::vector<double>>> together(kInstances);
    std::vector<std::string> errors(kInstances);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<Stepper>> mine;
            std::vector<size_t> ids;
            for (int i = t; i < kInstances; i += kThreads) {
                mine.push_back(std::make_unique<Stepper>(instances[static_cast<size_t>(i)]));
                ids.push_back(static_cast<size_t>(i));
            }
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (size_t j = 0; j < mine.size(); ++j) errors[ids[j]] = mine[j]->sim.configure();
            for (bool busy = true; busy;) {
                busy = false;
                for (auto &run : mine)
                    if (!run->done()) {
                        run->step();
                        busy = true;
                    }
            }
            for (size_t j = 0; j < mine.size(); ++j) together[ids[j]] = mine[j]->sim.outputs();
        });
    }
    for (std::thread &thread : threads) thread.join();

    for (int i = 0; i < kInstances; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[static_cast<size_t>(i)], "");
        EXPECT_TRUE(bitIdentical(together[static_cast<size_t>(i)], alone[static_cast<size_t>(i)]))
            << "instance " << i << ": " << together[static_cast<size_t>(i)].size() << " frames together, "
            << alone[static_cast<size_t>(i)].size() << " alone";
    }
}

// Runs work() on a new thread whose stack is `bytes` long (the host's
// threads come with stacks the block does not choose); false when no such
// thread could be made.
#if defined(_WIN32)
template <typename Work>
DWORD WINAPI smallStackThread(LPVOID arg) {
    (*static_cast<Work *>(arg))();
    return 0;
}
#endif

template <typename Work>
bool runOnSmallStack(size_t bytes, Work &work) {
#if defined(_WIN32)
    HANDLE thread = CreateThread(nullptr, bytes, smallStackThread<Work>, &work,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                      pthread_create(&thread, &attr,
                                     [](void *arg) -> void * {
                                         (*static_cast<Work *>(arg))();
                                         return nullptr;
                                     },
                                     &work) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(thread, nullptr);
    return made;
#endif
}

// The block on a thread with a 256 KiB stack, in the set-ups that take the
// kernel's deepest frames: long frames of short and long filters (the lane
// blocks and their copies, the passes of a filter longer than the scratch
// area), real and complex. Each run must give the bits of the same run on
// the main thread; overrunning the stack would end the program.
TEST(SmallStack, TheBlockRunsOnAThreadWith256KiBOfStack) {
    struct Setup {
        int32_t d, taps, frame;
        bool complexInput, complexFilter;
    };
    const Setup setups[] = {
        {4, 64, 4096, false, false},   {8, 512, 4096, false, false}, {8, 16384, 4096, false, false},
        {4, 64, 4096, true, true},     {2, 8000, 2048, true, false}, {64, 512, 4096, false, true},
    };
    for (const Setup &s : setups) {
        SCOPED_TRACE(::testing::Message() << "D " << s.d << ", " << s.taps << " taps, frame " << s.frame
                                          << (s.complexInput ? ", complex input" : "")
                                          << (s.complexFilter ? ", complex filter" : ""));
        uint64_t state = 0x2545f4914f6cdd1dULL + static_cast<uint64_t>(s.taps);
        const int32_t rows = s.taps / s.d;
        std::vector<double> re(static_cast<size_t>(s.taps)), im(re.size());
        for (double &v : re) v = noise(state);
        for (double &v : im) v = noise(state);
        runner::BlockParams params;
        params.filter = s.complexFilter ? runner::makeComplexMatrix(rows, s.d, re, im)
                                        : runner::makeMatrix(rows, s.d, re);
        params.dfactor = runner::makeScalar(s.d);
        params.numChans = runner::makeScalar(1);
        params.framing = runner::makeScalar(2);
        params.ic = runner::makeEmpty();
        runner::InputSpec input;
        input.width = s.frame;
        input.complex = s.complexInput;
        input.sampleTime = 1.0;
        std::vector<std::vector<double>> frames(4);
        for (auto &frame : frames) {
            frame.resize(static_cast<size_t>(s.frame) * (s.complexInput ? 2 : 1));
            for (double &v : frame) v = noise(state);
        }
        const auto onMain = runner::simulate(plugin(), params, input, runner::Tasking::Single, frames);
        ASSERT_EQ(onMain.error, "");
        ASSERT_EQ(onMain.outputs.size(), frames.size());
        runner::SimulationResult onSmall;
        auto work = [&] {
            onSmall = runner::simulate(plugin(), params, input, runner::Tasking::Single, frames);
        };
        ASSERT_TRUE(runOnSmallStack(256 * 1024, work));
        EXPECT_EQ(onSmall.error, "");
        EXPECT_TRUE(bitIdentical(onSmall.outputs, onMain.outputs));
    }
}

}  // namespace
