// simulation.h - a host for one block: settles its ports, sizes its work,
// starts it and steps a fixed-step clock, calling zorbFunction as a host does.
//
//   runner::Plugin plugin;
//   runner::BlockParams params = runner::makeParams(4, 2, taps, 1, 1);
//   runner::Simulation sim(plugin, params, runner::InputSpec{8, false, 1.0},
//                          runner::Tasking::Single);
//   std::string err = sim.configure();      // "" or the block's exact message
//   while (...) {
//       if (sim.inputHitNext()) frame = nextFrame();   // width (or 2*width) doubles
//       runner::StepResult r = sim.step(frame);
//       if (!r.ok) break;                    // sim.error() holds the message
//       if (r.outputHit) use(sim.output());
//   }
//
// or, for a whole signal at once:
//
//   runner::SimulationResult res = runner::simulate(plugin, params, input,
//                                                   runner::Tasking::Multi, frames);
//
// Configuration, in order: the sizes call with a record handle; the output
// port's values the OutputSpec fixes (flags 116, 121, 123), as a downstream
// block would; input width (115), input complexity (120), output complexity
// (121) if still open, input sample time (122); then 101, 111, work and signal
// memory, the rate table, 117 and 102. The first posted message (or a raised
// sizes-call error) stops configuration and is returned; no sample is
// processed after it.
//
// The clock runs at the fastest port rate. Sample times are integer multiples
// of it in practice; each port's hit period is the rounded ratio. The faster
// rate has sample-time index 0 and task 0, a slower rate index 1 and task 1;
// equal rates share index 0 and task 0. Step k (from 0) is a hit for a task
// whose period divides k.
//
// Single-tasking: one flag-104 call per step, with the hit flags of every
// task set. Multitasking: one call per task with a hit, the faster task
// first, with only that task's hit flag set. After the calls of a step with
// an output hit, the output port's contents are collected.
//
// Each Simulation owns its own record, ports and work memory, so several can
// run side by side in one process. step() copies each frame into the input
// port's storage, as an upstream block writes its output buffer;
// stepInPlace() points the element pointers at the frame instead. Stepping makes no allocation when frame
// collection is off (setCollect(false)); the collected frames are kept in a
// vector otherwise.
#ifndef QUENLATRO_RUNNER_SIMULATION_H
#define QUENLATRO_RUNNER_SIMULATION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/host.h"

namespace runner {

enum class Tasking { Single, Multi };

// A method call's arguments as the host passes them: lhs[1] the record,
// rhs[3] the flag.
struct MethodCallArguments {
    ZorbFunctionPointer entry = nullptr;
    void *lhs[2] = {nullptr, nullptr};
    HostArray *rhs[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The input signal as the upstream block delivers it.
struct InputSpec {
    int32_t width = 1;          // elements per frame
    bool complex = false;       // (re, im) pairs when true
    double sampleTime = 1.0;    // -1.0: left open (inherited from the output side)
    double offsetTime = 0.0;
};

// Port values the downstream side fixes before the input is propagated.
// -1 (or -1.0) leaves the value to propagation.
struct OutputSpec {
    int32_t width = -1;
    int32_t complexity = -1;
    double sampleTime = -1.0;
    double offsetTime = 0.0;
};

// One port as propagation settled it, and its place in the rate table.
struct PortSummary {
    int32_t width = -1;
    int32_t complexity = -1;
    double sampleTime = -1.0;
    int32_t sampleTimeIndex = 0;
    int32_t taskId = 0;
    int32_t hitPeriod = 1;      // in clock steps
};

// What a summary of a run wants to show.
struct SimulationSummary {
    PortSummary input, output;
    double baseStep = 0.0;      // clock period: the fastest port sample time
    bool multiTasking = false;
    bool multiRate = false;     // the ports' sample times differ
    int32_t decimation = 0;     // D
    int32_t channels = 0;       // K
    int32_t frameSize = 0;      // samples per channel in one input frame
    int32_t outputPerChannel = 0;  // P: output samples per channel per output frame
    // The first output frame holds the initial conditions and every later one
    // the frame completed one output period earlier (InBuff1 starts false).
    bool delayedOutput = false;
    int32_t latencyOutputFrames = 0;  // 1 when delayedOutput, else 0
    int64_t steps = 0;          // clock steps taken
    int64_t inputHits = 0;      // steps with an input hit
    int64_t outputHits = 0;     // steps with an output hit (frames collected)
    int64_t outputCalls = 0;    // flag-104 calls made, minor steps included
};

struct StepResult {
    bool ok = true;             // false: a message was posted; see error()
    bool inputHit = false;
    bool outputHit = false;
};

class Simulation {
public:
    // The parameter arrays are borrowed and must outlive the simulation.
    Simulation(const Plugin &plugin, const BlockParams &params, InputSpec input,
               Tasking tasking, OutputSpec output = OutputSpec());
    Simulation(const Plugin &plugin, std::vector<HostArray *> params, InputSpec input,
               Tasking tasking, OutputSpec output = OutputSpec());
    ~Simulation();
    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    // Settles and starts the block. Returns "" on success or the first
    // message (posted or raised). Runs once; later calls return the same.
    std::string configure();
    bool configured() const { return configured_; }
    // The message that stopped the run, or "".
    const std::string &error() const { return error_; }
    // Which call posted it ("sizes", "115", ..., "104").
    const std::string &failedCall() const { return failedCall_; }

    // Doubles in one input frame: width, or 2*width when complex.
    std::size_t inputDoubles() const;
    // Doubles in one output frame: width, or 2*width when complex.
    std::size_t outputDoubles() const;

    // True when the next step has an input hit, i.e. reads a new frame.
    bool inputHitNext() const;
    bool outputHitNext() const;
    // One major clock step. frame (inputDoubles() values) is written to the
    // input port when the step has an input hit; otherwise it is not read and
    // may be empty. Stops (ok false) on a posted message, or when called
    // before a successful configure().
    StepResult step(const std::vector<double> &frame);
    StepResult step(const double *frame);
    // The same step without the copy: at an input hit the input element
    // pointers point into frame itself, as a host points them at the upstream
    // block's output buffer. frame must stay valid until the next step (minor
    // steps read it too). A later step() points them back at the port's own
    // storage.
    StepResult stepInPlace(const double *frame);
    // Extra flag-104 calls with timeStepKind 0 at the current (last) step's
    // hit flags, as a host makes between major steps. The clock does not
    // advance and nothing is collected.
    bool minorStep();
    // Runs flag 102 again (re-initialisation in the middle of a run).
    bool reinitialize();

    // The output port's contents after the last output hit.
    const std::vector<double> &output() const { return lastOutput_; }
    // Every collected output frame, oldest first.
    const std::vector<std::vector<double>> &outputs() const { return outputs_; }
    void setCollect(bool collect) { collect_ = collect; }

    const SimulationSummary &summary() const { return summary_; }
    // The block record and its memory, for inspection.
    HostBlock &block() { return *block_; }
    const HostBlock &block() const { return *block_; }

private:
    bool guardedCall(HostArray *flag, const char *name);
    bool run(double flag);
    bool runValue(double flag, int32_t value);
    bool runSampleTime(double flag, double sampleTime, double offsetTime);
    bool fail(const std::string &call, const std::string &message);
    bool failWith(const char *call, const char *message);
    bool checkPosted(const char *call);
    bool callOutputs();
    bool runTasks(const int32_t hits[2]);
    void setupRates();
    void fillSummary();
    bool hit(int32_t period, int64_t step) const;
    StepResult stepWith(const double *frame, bool inPlace);

    const Plugin &plugin_;
    std::vector<HostArray *> params_;
    InputSpec inputSpec_;
    OutputSpec outputSpec_;
    Tasking tasking_;
    std::unique_ptr<HostBlock> block_;
    ArrayPtr outputFlag_;       // the flag-104 argument, made once
    ArrayPtr unused_;           // the arguments the entry does not read
    MethodCallArguments outputCall_;  // the flag-104 call's arguments, made once
    bool attempted_ = false;
    bool configured_ = false;
    bool stopped_ = false;
    bool collect_ = true;
    bool inputBorrowed_ = false;  // element pointers point into a caller's frame
    std::string error_;
    std::string failedCall_;
    SimulationSummary summary_;
    int32_t taskCount_ = 1;
    int32_t taskPeriod_[2] = {1, 1};
    int32_t lastHits_[2] = {0, 0};
    std::vector<double> lastOutput_;
    std::vector<std::vector<double>> outputs_;
};

// The outcome of a whole run.
struct SimulationResult {
    std::string error;          // "" or the message that stopped the run
    std::string failedCall;
    std::vector<std::vector<double>> outputs;  // one per output hit
    SimulationSummary summary;
};

// Feeds frames (each inputDoubles() values) one per input hit and steps
// until every frame is consumed, plus extraSteps further steps (with zero
// frames at their input hits). minorCalls minor-step calls follow
// every major step.
SimulationResult simulate(const Plugin &plugin, const BlockParams &params, InputSpec input,
                          Tasking tasking, const std::vector<std::vector<double>> &frames,
                          OutputSpec output = OutputSpec(), int64_t extraSteps = 0,
                          int32_t minorCalls = 0);

// Splits a flat signal into frames of frameDoubles values; a short tail is
// padded with zeros.
std::vector<std::vector<double>> splitFrames(const std::vector<double> &signal,
                                             std::size_t frameDoubles);

}  // namespace runner

#endif  // QUENLATRO_RUNNER_SIMULATION_H
