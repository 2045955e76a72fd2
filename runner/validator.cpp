// validator.cpp - the lifecycle checks. Each variation runs a configuration
// the way a host may and compares with a plain run of the same
// configuration: outputs bit for bit, settled port values, posted texts.
#include "runner/validator.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "runner/simulation.h"

namespace runner {

namespace {

// Replays five block configurations through a plug-in in ways a host may use and compares each
// replay with a plain one. Setup turns a Config into parameters and input frames, runSetup drives
// them through a Simulation, and the Outcome keeps outputs, summary and the first failure.
// validatePlugin makes the plain run first and hands it to each entry of checks() as the base, so
// the checks rest on a plain run that passed. Variations enter through hooks that runSetup calls
// after configuring and around each step; a hook reports trouble by filling the note, which ends
// the run.
struct Config {
    const char *name;
    int32_t rows, d;
    bool complexFilter;
    // nch is -1 for the sample-based entries. Together with framing it selects the width rule that
    // the mismatched-width check expects.
    double nch, framing;
    int32_t inputWidth;
    bool complexInput;
    Tasking tasking;
    // An empty list becomes an empty array parameter in Setup; otherwise the values go in as a
    // column vector.
    std::vector<double> ic;
};

// The list is static because Setup keeps a reference to its Config instead of a copy, so entries
// have to outlive every Setup made from them.
const std::vector<Config> &configs() {
    static const std::vector<Config> list = {
        {"frame-based, framing 2, real, single-tasking", 4, 2, false, 1, 2, 4, false, Tasking::Single, {}},
        {"two channels, framing 1, complex input, multitasking", 3, 3, false, 2, 1, 6, true, Tasking::Multi, {}},
        {"sample-based, complex filter, single-tasking", 3, 2, true, -1, 1, 3, false, Tasking::Single, {0.5}},
        {"sample-based, D 3, multitasking", 2, 3, false, -1, 1, 2, false, Tasking::Multi, {}},
        {"two channels, framing 1, single-tasking, IC", 2, 2, false, 2, 1, 4, false, Tasking::Single,
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    return list;
}

// Input frames generated per Setup. The re-initialisation check indexes frames by step number up
// to 15, so this must not drop below 16.
constexpr int kFrames = 24;

// Parameters and frames of one configuration, owned here.
struct Setup {
    // The generator is seeded from the shape alone, so two Setups built from one Config hold the
    // same coefficients and frames. Checks that build a second Setup depend on this when they
    // compare with the base run.
    explicit Setup(const Config &c) : config(c) {
        std::vector<double> re(static_cast<size_t>(c.rows * c.d)), im(re.size());
        // For 4 rows and D 2 the seed is 12345 + 30 = 12375. Entries with the same rows and D
        // would share their data.
        uint64_t state = 12345u + static_cast<uint64_t>(c.rows * 7 + c.d);
        // The shift leaves 53 bits, a whole number below 2^53 that a double holds exactly.
        // Dividing by 2^52 gives [0, 2) and subtracting 1 gives [-1, 1); a shifted state of 2^52
        // yields 0.
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(static_cast<int64_t>(state >> 11)) / 4503599627370496.0 - 1.0;
        };
        for (double &v : re) v = next();
        // Imaginary parts are drawn for a real filter too, so the frames that follow do not depend
        // on whether the filter is complex.
        for (double &v : im) v = next();
        params.filter = c.complexFilter ? makeComplexMatrix(c.rows, c.d, re, im) : makeMatrix(c.rows, c.d, re);
        params.dfactor = makeScalar(c.d);
        params.numChans = makeScalar(c.nch);
        params.framing = makeScalar(c.framing);
        params.ic = c.ic.empty() ? makeEmpty() : makeMatrix(static_cast<int32_t>(c.ic.size()), 1, c.ic);
        input.width = c.inputWidth;
        input.complex = c.complexInput;
        input.sampleTime = 1.0;
        // A complex element takes two doubles: width 6 with complex input makes frames of 12.
        const size_t doubles = static_cast<size_t>(c.inputWidth) * (c.complexInput ? 2 : 1);
        for (int f = 0; f < kFrames; ++f) {
            std::vector<double> frame(doubles);
            for (double &v : frame) v = next();
            frames.push_back(frame);
        }
    }
    // A reference, not a copy: the Config must live as long as this Setup.
    const Config &config;
    BlockParams params;
    InputSpec input;
    std::vector<std::vector<double>> frames;
};

// A run that stops at the first failure; hooks between steps let a check
// add the calls a host may make.
struct Outcome {
    // Empty when the run succeeded; otherwise the text from configure() or from the step that
    // failed.
    std::string error;
    // Stays empty when configuration is refused, because runSetup returns before any step.
    std::vector<std::vector<double>> outputs;
    SimulationSummary summary;
    std::string note;  // a problem a hook found
};

using StepHook = std::function<void(Simulation &, int step, std::string &note)>;

// Configures, calls the configured hook once, then steps until the limit, an error or a note. A
// note from the configured hook prevents the first step; one from the before hook still lets its
// step run. The after hook is skipped when the step failed. Null hooks are simply not called.
Outcome runSetup(const Plugin &plugin, const Setup &s, OutputSpec out = OutputSpec(),
                 const StepHook &before = nullptr, const StepHook &after = nullptr,
                 const std::function<void(Simulation &, std::string &)> &configured = nullptr) {
    Outcome o;
    Simulation sim(plugin, s.params, s.input, s.config.tasking, out);
    o.error = sim.configure();
    if (!o.error.empty()) return o;
    if (configured) configured(sim, o.note);
    const std::vector<double> zeros(sim.inputDoubles(), 0.0);
    size_t next = 0;
    // At most 4 * 24 = 96 steps. There may be more steps than input frames, since a step without
    // an input hit uses none up.
    for (int step = 0; step < 4 * kFrames && o.error.empty() && o.note.empty(); ++step) {
        const std::vector<double> *frame = &zeros;
        // The index advances only on an input hit, so no frame is lost on a step that does not
        // read it. With hits at steps 0, 3 and 6, frames 0, 1 and 2 are fed there and zeros in
        // between. Once the frames run out, hits get zeros too.
        if (sim.inputHitNext() && next < s.frames.size()) frame = &s.frames[next++];
        if (before) before(sim, step, o.note);
        if (!sim.step(*frame).ok) o.error = sim.error();
        if (after && o.error.empty()) after(sim, step, o.note);
    }
    o.outputs = sim.outputs();
    o.summary = sim.summary();
    return o;
}

// Returns an empty string when the runs agree, otherwise the first difference found. The block's
// error and a hook's note come first, because a run cut short by either would otherwise show up
// merely as a wrong frame count. The base's own error is not looked at; validatePlugin has already
// dealt with it.
std::string compareOutputs(const Outcome &base, const Outcome &got) {
    if (!got.error.empty()) return "the block posted \"" + got.error + "\"";
    if (!got.note.empty()) return got.note;
    if (base.outputs.size() != got.outputs.size())
        return std::to_string(got.outputs.size()) + " output frames where a plain run has " +
               std::to_string(base.outputs.size());
    for (size_t f = 0; f < base.outputs.size(); ++f) {
        const auto &a = base.outputs[f], &b = got.outputs[f];
        if (a.size() != b.size()) return "frame " + std::to_string(f) + " has another size";
        // Bytes are compared instead of using ==, so 0.0 and -0.0 count as different and NaNs with
        // the same bits count as equal.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
                std::ostringstream text;
                // Seventeen significant digits tell any two different doubles apart, so a
                // difference in the last bit is visible in the message.
                text.precision(17);
                text << "frame " << f << " value " << i << ": " << b[i] << " where a plain run gives " << a[i];
                return text.str();
            }
    }
    return "";
}

// Builds the success text, with what appended after a comma when it is not empty. If the runs
// differ it gives back the difference instead.
std::string identical(const Outcome &base, const Outcome &got, const std::string &what) {
    std::string diff = compareOutputs(base, got);
    if (!diff.empty()) return diff;
    return std::to_string(got.outputs.size()) + " output frames bit-identical to a plain run" +
           (what.empty() ? "" : ", " + what);
}

// Bytes of one work vector, as the host allocated it.
std::vector<uint8_t> workBytes(HostBlock &block, int index) {
    const WorkRecord &w = block.record().workRecords[index];
    // Doubles take 8 bytes and int32 values 4; other types are counted as 1 byte per element.
    size_t element = w.dataType == DATA_TYPE_DOUBLE ? 8 : w.dataType == DATA_TYPE_INT32 ? 4 : 1;
    // Complexity doubles the size only for double vectors: width 6 is 48 bytes when real and 96
    // when complex.
    size_t bytes = static_cast<size_t>(w.width) * element * (w.dataType == DATA_TYPE_DOUBLE && w.complexity == 1 ? 2 : 1);
    const uint8_t *p = static_cast<const uint8_t *>(w.storage);
    // The bytes are copied, so a snapshot keeps its contents while later calls change the work
    // vector.
    return std::vector<uint8_t>(p, p + bytes);
}

// Snapshot of the eight work vectors in index order followed by the two pointer work entries. Only
// the pointer values are taken, not what they point to, so two exchanged pointers count as a
// change of state.
std::vector<uint8_t> allWork(HostBlock &block) {
    std::vector<uint8_t> all;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> one = workBytes(block, i);
        all.insert(all.end(), one.begin(), one.end());
    }
    const uint8_t *pw = reinterpret_cast<const uint8_t *>(block.record().pointerWork);
    all.insert(all.end(), pw, pw + 2 * sizeof(void *));
    return all;
}

// One variation. run answers true or false and writes detail in both cases; it gets the plain run
// of the same configuration so that it need not repeat it.
struct Check {
    const char *name;
    // Returns "" and sets detail on success, or the failure's description.
    std::function<bool(const Plugin &, const Setup &, const Outcome &base, std::string &detail)> run;
};

// Together with failWith, lets a check set its detail and return its verdict in one statement.
bool pass(std::string &detail, const std::string &text) {
    detail = text;
    return true;
}
bool failWith(std::string &detail, const std::string &text) {
    detail = text;
    return false;
}
// Closing step of the checks whose variation must leave the outputs untouched: passes only if
// compareOutputs finds no difference.
bool result(std::string &detail, const Outcome &base, const Outcome &got, const std::string &what) {
    std::string diff = compareOutputs(base, got);
    detail = diff.empty() ? identical(base, got, what) : diff;
    return diff.empty();
}

// The order here is the order of the report within a configuration. The lambdas capture nothing
// and receive what they need as arguments, so the one static list serves every plug-in and
// configuration.
const std::vector<Check> &checks() {
    static const std::vector<Check> list = {
        {"initialisation repeated before the first output",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             // The configured hook runs after configure() and before step 0, which is where the
             // extra initialisations belong. If one fails, the note keeps runSetup from stepping
             // at all.
             Outcome got = runSetup(p, s, OutputSpec(), nullptr, nullptr, [](Simulation &sim, std::string &note) {
                 for (int i = 0; i < 3; ++i)
                     if (!sim.reinitialize()) note = "flag 102 posted \"" + sim.error() + "\"";
             });
             return result(detail, base, got, "after three more flag-102 calls");
         }},
        {"re-initialisation after output calls",
         [](const Plugin &p, const Setup &s, const Outcome &, std::string &detail) {
             // Flag 102 after some output calls gives back the starting state
             // of every work vector, Sums and TapDelayBuff cleared included.
             Simulation fresh(p, s.params, s.input, s.config.tasking);
             if (!fresh.configure().empty()) return failWith(detail, "configuration refused: " + fresh.error());
             std::vector<uint8_t> start[8];
             // Taken after configure() and before the first step, so this is the state that flag
             // 102 has to bring back.
             for (int i = 0; i < 8; ++i) start[i] = workBytes(fresh.block(), i);
             const std::vector<double> zeros(fresh.inputDoubles(), 0.0);
             // Frames are picked by step number, not by a count of hits: hits at steps 0, 3 and 6
             // would use frames 0, 3 and 6. Seven steps are there to move the state away from its
             // start.
             for (int step = 0; step < 7; ++step) fresh.step(fresh.inputHitNext() ? s.frames[static_cast<size_t>(step)] : zeros);
             if (!fresh.reinitialize()) return failWith(detail, "flag 102 posted \"" + fresh.error() + "\"");
             // Same order as the work vector indices, so that names[i] labels the vector compared
             // at index i.
             static const char *names[8] = {"PhaseIdx", "TapDelayIndex", "OutIdx", "Sums", "OutBuff", "InBuff1", "OutBuff1", "TapDelayBuff"};
             for (int i = 0; i < 8; ++i)
                 if (workBytes(fresh.block(), i) != start[i])
                     return failWith(detail, std::string(names[i]) + " differs from its starting value");
             // Shows that the restored state can be run from; these outputs are not compared with
             // the base.
             for (int step = 0; step < 16; ++step)
                 if (!fresh.step(fresh.inputHitNext() ? s.frames[static_cast<size_t>(step)] : zeros).ok)
                     return failWith(detail, "a step after flag 102 failed: " + fresh.error());
             return pass(detail, "after 7 steps flag 102 restored the starting state of all eight work vectors, and 16 more steps ran");
         }},
        {"repeated parameter checks",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             Outcome got = runSetup(p, s, OutputSpec(), [](Simulation &sim, int, std::string &note) {
                 for (int i = 0; i < 2; ++i) {
                     sim.block().call(112);
                     // The flag is sent directly to the block, and runSetup looks only at the
                     // result of step(), so the hook has to pick up the error itself.
                     if (sim.block().hasError()) note = "flag 112 posted \"" + sim.block().error() + "\"";
                 }
             });
             return result(detail, base, got, "with two flag-112 calls before every step");
         }},
        {"output calls in minor time steps",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             // A minor step repeats the last major step's input: it must not
             // write the port, flip OutBuff1 or filter the frame again, so the
             // run's outputs are those of the plain run.
             Outcome got = runSetup(p, s, OutputSpec(), nullptr, [](Simulation &sim, int, std::string &note) {
                 HostBlock &b = sim.block();
                 // Port and work state are copied after the major step; both must be unchanged
                 // once the minor steps are done.
                 std::vector<double> before(b.outputData(), b.outputData() + b.outputDoubles());
                 std::vector<uint8_t> state = allWork(b);
                 for (int i = 0; i < 2; ++i)
                     if (!sim.minorStep()) note = "a minor step failed: " + sim.error();
                 // The size test keeps memcmp from being called for an empty port.
                 if (b.outputDoubles() && std::memcmp(before.data(), b.outputData(), b.outputDoubles() * sizeof(double)) != 0)
                     note = "a minor step wrote the output port";
                 if (allWork(b) != state) note = "a minor step changed the work state";
             });
             return result(detail, base, got, "with two minor-step calls after every step");
         }},
        {"output calls without hits",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             // Whether the configuration is multirate is taken from the plain run's summary, not
             // worked out again here.
             bool gated = s.config.tasking == Tasking::Multi && base.summary.multiRate;
             if (!gated)  // every call consumes input there: nothing to compare
                 return pass(detail, "not a multitasking multirate configuration: every call consumes input");
             Outcome got = runSetup(p, s, OutputSpec(), [](Simulation &sim, int, std::string &note) {
                 HostBlock &b = sim.block();
                 std::vector<uint8_t> state = allWork(b);
                 std::vector<double> before(b.outputData(), b.outputData() + b.outputDoubles());
                 // This call bypasses step(), so the hits and the call argument have to be set by
                 // hand before flag 104 is sent.
                 b.setHits(false, false, true);
                 b.record().sizes.entry[SIZE_CALL_ARGUMENT] = 0;
                 b.call(104);
                 if (b.hasError()) note = "flag 104 posted \"" + b.error() + "\"";
                 if (allWork(b) != state) note = "a call without hits changed the work state";
                 if (b.outputDoubles() && std::memcmp(before.data(), b.outputData(), b.outputDoubles() * sizeof(double)) != 0)
                     note = "a call without hits wrote the output port";
             });
             return result(detail, base, got, "with a flag-104 call without hits before every step");
         }},
        {"widths settled from the output port first",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             OutputSpec out;
             out.width = base.summary.output.width;
             Outcome got = runSetup(p, s, out);
             // Compared only when the run had no error, so that a refusal reaches result() and is
             // reported with its own text.
             if (got.error.empty() && got.summary.input.width != base.summary.input.width)
                 return failWith(detail, "input width " + std::to_string(got.summary.input.width));
             return result(detail, base, got, "output width " + std::to_string(out.width) + " set first");
         }},
        {"sample times settled from the output port first",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             OutputSpec out;
             out.sampleTime = base.summary.output.sampleTime;
             // A second Setup leaves the shared one untouched, and its frames are the same because
             // the seed depends only on the shape.
             Setup open(s.config);
             open.input.sampleTime = -1.0;  // the input's inherited from the output
             Outcome got = runSetup(p, open, out);
             if (got.error.empty() && got.summary.input.sampleTime != base.summary.input.sampleTime)
                 return failWith(detail, "input sample time " + std::to_string(got.summary.input.sampleTime));
             return result(detail, base, got, "input sample time derived from the output's");
         }},
        {"a mismatched output width is refused with its text",
         [](const Plugin &p, const Setup &s, const Outcome &base, std::string &detail) {
             OutputSpec out;
             // One more than the settled width breaks either rule. With framing 2, input 4 and D 2
             // the output is 2; asking for 3 no longer gives a ratio of 2. With equal widths of 6,
             // asking for 7 breaks the equality.
             out.width = base.summary.output.width + 1;
             Outcome got = runSetup(p, s, out);
             // Picks the expected text: the ratio rule applies to frame-based input with framing
             // 2, the equal-width rule to everything else.
             bool keepRate = s.config.nch != -1 && s.config.framing == 2;
             std::string want = keepRate ? "(Input port width)/(Output port width) must equal the decimation factor."
                                         : "Input port width must equal output port width.";
             // A configuration that was accepted leaves the error empty and so fails here as well.
             if (got.error != want) return failWith(detail, "posted \"" + got.error + "\" where \"" + want + "\" was due");
             return pass(detail, "\"" + got.error + "\"");
         }},
        {"a continuous input sample time is refused with its text",
         [](const Plugin &p, const Setup &s, const Outcome &, std::string &detail) {
             Setup continuous(s.config);
             continuous.input.sampleTime = 0.0;
             Outcome got = runSetup(p, continuous);
             const std::string want = "Continuous sample times not allowed for decimation filter.";
             if (got.error != want) return failWith(detail, "posted \"" + got.error + "\" where \"" + want + "\" was due");
             return pass(detail, "\"" + got.error + "\"");
         }},
    };
    return list;
}

}  // namespace

// Each configuration gives one entry for the plain run and, if that passed, one per check. With
// every plain run passing that is 5 * (1 + 9) = 50 entries.
std::vector<ValidationCheck> validatePlugin(const Plugin &plugin) {
    std::vector<ValidationCheck> report;
    for (const Config &config : configs()) {
        Setup setup(config);
        Outcome base = runSetup(plugin, setup);
        ValidationCheck plain;
        plain.name = std::string("a plain run [") + config.name + "]";
        // At least five output frames are required, so that the comparisons have something to
        // compare.
        plain.passed = base.error.empty() && base.outputs.size() > 4;
        plain.detail = !base.error.empty() ? "the block posted \"" + base.error + "\""
                                           : std::to_string(base.outputs.size()) + " output frames";
        // Bitwise comparison would accept the same NaN in both runs, so non-finite values are
        // ruled out here, in the base.
        for (const auto &frame : base.outputs)
            for (double v : frame)
                if (!std::isfinite(v)) {
                    plain.passed = false;
                    plain.detail = "an output value is not finite";
                }
        report.push_back(plain);
        // Without a sound base the comparisons would mean nothing, so the remaining checks of this
        // configuration are left out of the report.
        if (!plain.passed) continue;
        for (const Check &check : checks()) {
            ValidationCheck entry;
            entry.name = std::string(check.name) + " [" + config.name + "]";
            entry.passed = check.run(plugin, setup, base, entry.detail);
            report.push_back(entry);
        }
    }
    return report;
}

}  // namespace runner
