// simulation.cpp - the runner's host for one block: propagation, preparation,
// start and a fixed-step clock, every call made through zorbFunction.
#include "runner/simulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/copy_doubles.h"
#include "platform/zorb_host.h"

namespace runner {

namespace {

// Hosts one block: configuration settles its ports in a fixed order, gives it memory and starts
// it, and stepping then advances an integer clock that decides which ports and tasks are due.
// Method calls go through a guard that turns a raised error into a message, after which the record
// is checked for a posted one. The first failure is latched, and from then on stepping, minor
// steps and re-initialisation refuse to run. A major step places the input, sets the hit flags,
// makes the output calls and copies the output, in that order. The whole-signal helper drives the
// same public calls.
void runMethodCall(void *context) {
    auto *call = static_cast<MethodCallArguments *>(context);
    callEntry(call->entry, -1, call->lhs, 4, call->rhs);
}

// Single-rate steps (period 1) skip the division.
inline bool periodHits(int32_t period, int64_t step) { return period == 1 || step % period == 0; }

// The cast drops the fraction, so 115.0 becomes "115"; std::to_string on the double itself would
// give "115.000000".
std::string flagName(double flag) { return std::to_string(static_cast<long long>(flag)); }

// A null, dataless or empty array reads as 0.0, so the summary can be filled from absent
// parameters. Any other array must hold doubles.
double firstValue(const HostArray *array) {
    if (array == nullptr || array->realData == nullptr || ruqGetNumberOfElements(array) < 1)
        return 0.0;
    return static_cast<const double *>(array->realData)[0];
}

const char kOutputCall[] = "104";

}  // namespace

Simulation::Simulation(const Plugin &plugin, const BlockParams &params, InputSpec input,
                       Tasking tasking, OutputSpec output)
    : Simulation(plugin,
                 {params.filter.get(), params.dfactor.get(), params.numChans.get(),
                  params.framing.get(), params.ic.get()},
                 input, tasking, output) {}

// The block is built from params_, not from the argument, which has already been moved from. This
// relies on params_ being declared before block_, since members are initialised in declaration
// order.
Simulation::Simulation(const Plugin &plugin, std::vector<HostArray *> params, InputSpec input,
                       Tasking tasking, OutputSpec output)
    : plugin_(plugin),
      params_(std::move(params)),
      inputSpec_(input),
      outputSpec_(output),
      tasking_(tasking),
      block_(new HostBlock(plugin, params_)),
      outputFlag_(makeScalar(104.0)),
      unused_(makeEmpty()) {
    // These arguments are reused by each flag-104 call, so stepping creates no arrays. The
    // record's address stays valid because block_ holds the same HostBlock for the simulation's
    // whole life.
    outputCall_.entry = plugin_.entry();
    outputCall_.lhs[1] = &block_->record();
    for (HostArray *&argument : outputCall_.rhs) argument = unused_.get();
    outputCall_.rhs[3] = outputFlag_.get();
    block_->setTasking(tasking == Tasking::Multi);
    summary_.multiTasking = tasking == Tasking::Multi;
}

Simulation::~Simulation() = default;

bool Simulation::fail(const std::string &call, const std::string &message) {
    // Only the first failure is kept; a later one cannot overwrite its message or call name. The
    // result is false in both cases, so callers can return it directly.
    if (!stopped_) {
        stopped_ = true;
        error_ = message;
        failedCall_ = call;
    }
    return false;
}

// Out of line, so that the calls that may fail stay small enough to inline.
bool Simulation::failWith(const char *call, const char *message) { return fail(call, message); }

// The member functions of a step are inline here so that they inline into
// it: this runs at every step, and a shared build would keep each a call.
inline bool Simulation::checkPosted(const char *call) {
    // The message is read through rootRecord, not from this record's own field, and is copied into
    // error_ when the failure is stored.
    const BlockRecord &record = block_->record();
    if (record.rootRecord->errorMessage != nullptr)
        return failWith(call, record.rootRecord->errorMessage);
    return true;
}

bool Simulation::guardedCall(HostArray *flag, const char *name) {
    // lhs[0] stays null, and runMethodCall passes an lhs count of -1, where the sizes call passes
    // 1.
    MethodCallArguments call;
    call.entry = plugin_.entry();
    call.lhs[1] = &block_->record();
    call.rhs[0] = call.rhs[1] = call.rhs[2] = unused_.get();
    call.rhs[3] = flag;
    const char *message = nullptr;
    // A nonzero result means the call was cut short by a raised error. That message is taken and
    // the posted one is not looked at.
    if (zorbHostGuardedCall(runMethodCall, &call, &message) != 0)
        return fail(name, message != nullptr ? message : "");
    return checkPosted(name);
}

bool Simulation::run(double flag) {
    // The flag array must live until the guarded call returns, because the argument list holds
    // only a raw pointer to it.
    ArrayPtr flagArray = makeScalar(flag);
    return guardedCall(flagArray.get(), flagName(flag).c_str());
}

bool Simulation::runValue(double flag, int32_t value) {
    // The call argument and the value travel in the record and the host information, not in the
    // argument list, so both must be set before run().
    block_->record().sizes.entry[SIZE_CALL_ARGUMENT] = 0;
    block_->info().callValue = value;
    return run(flag);
}

bool Simulation::runSampleTime(double flag, double sampleTime, double offsetTime) {
    block_->record().sizes.entry[SIZE_CALL_ARGUMENT] = 0;
    block_->info().callSampleTime = sampleTime;
    block_->info().callOffsetTime = offsetTime;
    return run(flag);
}

std::string Simulation::configure() {
    if (attempted_) return error_;
    // Set before any work, so a failed attempt is not repeated on a half-settled record; later
    // calls return the stored message.
    attempted_ = true;
    HostBlock &block = *block_;
    BlockRecord &record = block.record();

    SizesResult sizes = block.sizesCall();
    // The sizes call can fail in two ways: by raising, which ends it early, or by returning
    // normally with a message posted on the record.
    if (sizes.raised) {
        fail("sizes", sizes.message);
        return error_;
    }
    if (!checkPosted("sizes")) return error_;
    // The steps below use the first input and output port directly, so both port arrays must exist
    // from here on.
    if (record.inputPorts == nullptr || record.outputPorts == nullptr) {
        fail("sizes", "runner: the block declared no input or output port");
        return error_;
    }

    // The downstream side first, as a host settles a port fixed by a neighbour.
    if (outputSpec_.width >= 0 && !runValue(116, outputSpec_.width)) return error_;
    // A negative value means the port is left open, and the call is skipped. The early return
    // happens only when the call was made and failed.
    if (outputSpec_.complexity >= 0 && !runValue(121, outputSpec_.complexity)) return error_;
    if (outputSpec_.sampleTime != INHERITED_SAMPLE_TIME &&
        !runSampleTime(123, outputSpec_.sampleTime, outputSpec_.offsetTime))
        return error_;

    if (!runValue(115, inputSpec_.width)) return error_;
    const int32_t complexity = inputSpec_.complex ? COMPLEXITY_COMPLEX : COMPLEXITY_REAL;
    if (!runValue(120, complexity)) return error_;
    // Read after flag 120, since the block may have settled its output complexity during that call
    // or during the earlier 121. Only an output that is still open takes the input's complexity.
    if (block.output().complexity == INHERITED_COMPLEXITY && !runValue(121, complexity))
        return error_;
    if (inputSpec_.sampleTime != INHERITED_SAMPLE_TIME &&
        !runSampleTime(122, inputSpec_.sampleTime, inputSpec_.offsetTime))
        return error_;

    if (!run(101)) return error_;
    if (!run(111)) return error_;
    // Work storage is sized from these records, so flag 111 must have produced them before
    // anything is allocated.
    if (record.workRecords == nullptr) {
        fail("111", "runner: the block described no work vectors");
        return error_;
    }
    // Memory and the rate table are put in place before flags 117 and 102, so those calls already
    // find storage, signals and sample-time indices.
    block.allocateWork();
    block.allocateSignals();
    setupRates();
    if (!run(117)) return error_;
    if (!run(102)) return error_;

    // Must follow flag 102, because it reads the first byte of work vector 5 as the start calls
    // left it.
    fillSummary();
    // This size also fixes how many doubles each later output hit copies.
    lastOutput_.assign(outputDoubles(), 0.0);
    configured_ = true;
    return error_;
}

void Simulation::setupRates() {
    HostBlock &block = *block_;
    const double in = block.input().sampleTime;
    const double out = block.output().sampleTime;
    block.setSampleTimes(in, out);  // the faster first
    const double base = std::min(in, out);
    auto period = [base](double ts) {
        // Rounding matters: 0.3 / 0.1 is slightly below 3 in doubles, and truncation would give a
        // period of 2. A base of zero or less yields 1, which avoids the division.
        return base > 0.0 ? std::max<int32_t>(1, static_cast<int32_t>(std::llround(ts / base))) : 1;
    };
    if (in == out) {
        block.input().sampleTimeIndex = 0;
        block.output().sampleTimeIndex = 0;
        taskCount_ = 1;
        taskPeriod_[0] = taskPeriod_[1] = 1;
    } else {
        // With input 1.0 and output 4.0, the input gets index 0 and the output index 1. The
        // periods become 1 and 4, so the output is due at steps 0, 4, 8 and so on.
        block.input().sampleTimeIndex = in < out ? 0 : 1;
        block.output().sampleTimeIndex = in < out ? 1 : 0;
        taskCount_ = 2;
        taskPeriod_[0] = 1;
        taskPeriod_[1] = period(std::max(in, out));
    }
    // Task ids follow the sample-time index: 0 the faster rate, 1 the slower.
    const BlockRecord &record = block.record();
    summary_.baseStep = base;
    summary_.multiRate = in != out;
    summary_.input.sampleTime = in;
    summary_.output.sampleTime = out;
    summary_.input.sampleTimeIndex = block.input().sampleTimeIndex;
    summary_.output.sampleTimeIndex = block.output().sampleTimeIndex;
    summary_.input.taskId = record.sampleTimeTaskIds[block.input().sampleTimeIndex];
    summary_.output.taskId = record.sampleTimeTaskIds[block.output().sampleTimeIndex];
    // taskPeriod_ is indexed by task id here, not by port, so the ids in the record's table must
    // be 0 or 1.
    summary_.input.hitPeriod = taskPeriod_[summary_.input.taskId];
    summary_.output.hitPeriod = taskPeriod_[summary_.output.taskId];
}

void Simulation::fillSummary() {
    HostBlock &block = *block_;
    summary_.input.width = block.input().width;
    summary_.input.complexity = block.input().complexity;
    summary_.output.width = block.output().width;
    summary_.output.complexity = block.output().complexity;
    const int32_t d = static_cast<int32_t>(firstValue(params_[1]));
    const int32_t nch = static_cast<int32_t>(firstValue(params_[2]));
    summary_.decimation = d;
    // A channel count of -1 makes every input element its own channel with one sample per frame.
    // For an input width of 8, -1 gives 8 channels of 1 sample, while 2 gives 2 channels of 4. A
    // count of 0 yields zero sizes instead of a division by zero.
    summary_.channels = nch == -1 ? block.input().width : nch;
    summary_.frameSize = nch == -1 ? 1 : (nch > 0 ? block.input().width / nch : 0);
    summary_.outputPerChannel =
        summary_.channels > 0 ? block.output().width / summary_.channels : 0;
    // InBuff1 starting apart from OutBuff1 (true) is what delays the output.
    summary_.delayedOutput = block.work<uint8_t>(5)[0] == 0;
    summary_.latencyOutputFrames = summary_.delayedOutput ? 1 : 0;
}

std::size_t Simulation::inputDoubles() const {
    const HostBlock &block = *block_;
    const InputPortRecord *in = block.record().inputPorts;
    // A width that is still open is negative and would turn into a huge size_t, so it counts as 0,
    // as does a port that does not exist yet.
    if (in == nullptr || in->width < 0) return 0;
    return static_cast<std::size_t>(in->width) * (in->complexity == COMPLEXITY_COMPLEX ? 2 : 1);
}

std::size_t Simulation::outputDoubles() const {
    const HostBlock &block = *block_;
    const OutputPortRecord *out = block.record().outputPorts;
    if (out == nullptr || out->width < 0) return 0;
    return static_cast<std::size_t>(out->width) * (out->complexity == COMPLEXITY_COMPLEX ? 2 : 1);
}

inline bool Simulation::hit(int32_t period, int64_t step) const {
    return periodHits(period, step);
}

bool Simulation::inputHitNext() const {
    // summary_.steps is the index of the step about to be taken. Step 0 is a hit for every period.
    return hit(summary_.input.hitPeriod, summary_.steps);
}

bool Simulation::outputHitNext() const {
    return hit(summary_.output.hitPeriod, summary_.steps);
}

// The flag-104 call, guarded as every call, with the arguments made once.
inline bool Simulation::callOutputs() {
    // Counted before the call, so a call that fails is included.
    ++summary_.outputCalls;
    block_->record().sizes.entry[SIZE_CALL_ARGUMENT] = 0;
    const char *message = nullptr;
    if (zorbHostGuardedCall(runMethodCall, &outputCall_, &message) != 0)
        return failWith(kOutputCall, message != nullptr ? message : "");
    return checkPosted(kOutputCall);
}

inline bool Simulation::runTasks(const int32_t hits[2]) {
    int32_t *flags = block_->taskHitFlags();
    if (tasking_ == Tasking::Single) {
        // Both flags are rewritten each time; the second is forced to 0 when the ports share one
        // rate.
        for (int32_t t = 0; t < 2; ++t) flags[t] = t < taskCount_ ? hits[t] : 0;
        return callOutputs();
    }
    // With periods 1 and 4, step 4 makes two calls, with flags {1, 0} and then {0, 1}, while step
    // 5 makes only the first. If the faster task fails, the slower one is not called.
    for (int32_t t = 0; t < taskCount_; ++t) {
        if (!hits[t]) continue;
        for (int32_t u = 0; u < 2; ++u) flags[u] = u == t ? 1 : 0;
        if (!callOutputs()) return false;
    }
    return true;
}

StepResult Simulation::step(const std::vector<double> &frame) {
    // The size is checked only when this step will read the frame, so an empty vector is accepted
    // between input hits. A mismatch stops the simulation for good.
    if (configured_ && !stopped_ && inputHitNext() && frame.size() != inputDoubles()) {
        fail("step", "runner: an input frame holds " + std::to_string(frame.size()) +
                         " values where " + std::to_string(inputDoubles()) + " are expected");
        return StepResult{false, false, false};
    }
    return step(frame.data());
}

// No length reaches this overload, so at an input hit the caller must supply inputDoubles()
// values.
StepResult Simulation::step(const double *frame) { return stepWith(frame, false); }

StepResult Simulation::stepInPlace(const double *frame) { return stepWith(frame, true); }

inline StepResult Simulation::stepWith(const double *frame, bool inPlace) {
    StepResult result;
    if (!configured_ || stopped_) {
        result.ok = false;
        return result;
    }
    // The step's index is kept because the counter advances before the block is called.
    const int64_t k = summary_.steps;
    result.inputHit = hit(summary_.input.hitPeriod, k);
    result.outputHit = hit(summary_.output.hitPeriod, k);
    // The borrowed frame stays in use through later steps without an input hit, until another
    // input hit replaces it.
    if (result.inputHit && inPlace) {
        block_->pointInputAt(frame);
        inputBorrowed_ = true;
    } else if (result.inputHit) {
        // The pointers must return to the port's own storage before the copy below, or the block
        // would go on reading the caller's old frame. The flag avoids resetting them at every hit.
        if (inputBorrowed_) {
            block_->pointInputAt(nullptr);
            inputBorrowed_ = false;
        }
        std::vector<double> &data = block_->inputData();
        quenlatro::copyDoubles(data.data(), frame, static_cast<std::ptrdiff_t>(data.size()));
    }
    // taskCount_ is 1 or 2.
    lastHits_[0] = hit(taskPeriod_[0], k) ? 1 : 0;
    lastHits_[1] = taskCount_ > 1 && hit(taskPeriod_[1], k) ? 1 : 0;
    block_->info().timeStepKind = TIME_STEP_MAJOR;
    // Advanced before the calls, so a step that fails still counts, as does its input hit; output
    // hits count only after success.
    ++summary_.steps;
    if (result.inputHit) ++summary_.inputHits;
    if (!runTasks(lastHits_)) {
        result.ok = false;
        return result;
    }
    if (result.outputHit) {
        ++summary_.outputHits;
        quenlatro::copyDoubles(lastOutput_.data(), block_->outputData(),
                               static_cast<std::ptrdiff_t>(lastOutput_.size()));
        if (collect_) outputs_.push_back(lastOutput_);
    }
    return result;
}

bool Simulation::minorStep() {
    if (!configured_ || stopped_) return false;
    block_->info().timeStepKind = 0;
    // Before the first major step the stored hits are all 0: single-tasking still makes one call,
    // multitasking makes none.
    bool ok = runTasks(lastHits_);
    // Restored even when a call failed.
    block_->info().timeStepKind = TIME_STEP_MAJOR;
    return ok;
}

bool Simulation::reinitialize() {
    if (!configured_ || stopped_) return false;
    // Only the block is initialised again; the clock, the counters and the collected outputs carry
    // on.
    return run(102);
}

SimulationResult simulate(const Plugin &plugin, const BlockParams &params, InputSpec input,
                          Tasking tasking, const std::vector<std::vector<double>> &frames,
                          OutputSpec output, int64_t extraSteps, int32_t minorCalls) {
    SimulationResult result;
    Simulation sim(plugin, params, input, tasking, output);
    result.error = sim.configure();
    if (!result.error.empty()) {
        result.failedCall = sim.failedCall();
        result.summary = sim.summary();
        return result;
    }
    const std::vector<double> zeros(sim.inputDoubles(), 0.0);
    std::size_t next = 0;
    const std::vector<double> *current = &zeros;
    int64_t extra = extraSteps;
    // Without extra steps the loop ends at the step that consumes the last frame. Two frames at an
    // input period of 4 take steps 0 to 4, five in all; three extra steps make it eight.
    while (next < frames.size() || extra > 0) {
        if (sim.inputHitNext()) {
            if (next < frames.size())
                current = &frames[next++];
            else {
                current = &zeros;
                --extra;
            }
        } else if (next >= frames.size()) {
            // Steps between input hits use up extra steps only once all frames are consumed.
            --extra;
        }
        if (!sim.step(*current).ok) break;
        for (int32_t i = 0; i < minorCalls; ++i)
            if (!sim.minorStep()) break;
        // The break above leaves only the minor-step loop; this check ends the run.
        if (!sim.error().empty()) break;
    }
    // Outputs collected before a failure are returned along with its message.
    result.error = sim.error();
    result.failedCall = sim.failedCall();
    result.outputs = sim.outputs();
    result.summary = sim.summary();
    return result;
}

std::vector<std::vector<double>> splitFrames(const std::vector<double> &signal,
                                             std::size_t frameDoubles) {
    std::vector<std::vector<double>> frames;
    // A frame size of 0 would never advance the loop below.
    if (frameDoubles == 0) return frames;
    for (std::size_t at = 0; at < signal.size(); at += frameDoubles) {
        std::vector<double> frame(frameDoubles, 0.0);
        // Ten values in frames of 4 start at 0, 4 and 8; the last frame copies 2 values and keeps
        // two zeros.
        std::size_t n = std::min(frameDoubles, signal.size() - at);
        std::copy(signal.begin() + static_cast<std::ptrdiff_t>(at),
                  signal.begin() + static_cast<std::ptrdiff_t>(at + n), frame.begin());
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace runner
