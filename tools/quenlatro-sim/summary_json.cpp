// summary_json.cpp - the run summary as JSON, through nlohmann-json.
#include "summary_json.h"

#include <nlohmann/json.hpp>

#include "version.h"

namespace qsim {

namespace {

using json = nlohmann::ordered_json;

// Builds the run summary as one JSON object and returns it as text. summaryJson gathers the same
// results the text summary prints, with number() and port() shaping the values that recur. The
// json type is the ordered one, so the keys come out in the order the code adds them. Some keys
// are present only when their value exists, so a consumer must allow for their absence.
json number(const std::complex<double> &value) {
    // A reader must accept two shapes: 3+0i is written as 3.0, but 1+2i as an object with re 1.0
    // and im 2.0.
    if (value.imag() != 0.0) return json{{"re", value.real()}, {"im", value.imag()}};
    return value.real();
}

json port(const runner::PortSummary &p, int channels, int perChannel) {
    return json{{"width", p.width},
                {"channels", channels},
                {"per_channel", perChannel},
                {"complex", p.complexity == 1},
                {"sample_time", p.sampleTime},
                {"sample_time_index", p.sampleTimeIndex},
                {"task", p.taskId}};
}

}  // namespace

std::string summaryJson(const SummaryHeader &header, const BlockSetup &setup,
                        const BlockOptions &options, const InputLayout &layout,
                        const DriveResult &result, const SummaryExtras &extras) {
    const runner::SimulationSummary &s = result.summary;
    json filter{{"source", setup.filterSource},
                {"rows", setup.rows},
                {"columns", setup.columns},
                {"complex", setup.filterComplex},
                {"taps", setup.prototype.size()}};
    // The design key is left out, not set to null, for a pass-through design or a filter that was
    // not designed here.
    if (setup.design && !setup.design->passThrough) {
        filter["design"] = json{{"method", methodName(setup.design->asked.method)},
                                {"passband", setup.design->asked.passband},
                                {"stopband", setup.design->asked.stopband},
                                {"attenuation_asked_db", setup.design->asked.attenuation},
                                {"ripple_db", setup.design->achieved.rippleDb},
                                {"attenuation_db", setup.design->achieved.attenuationDb}};
    }
    // Starts as an explicit array so that no initial conditions give [], where a default json
    // value would give null.
    json ic = json::array();
    for (const std::complex<double> &v : options.ic) ic.push_back(number(v));
    // Made a double before multiplying, so the count over all channels cannot overflow an integer.
    const double total = static_cast<double>(result.inputSamples) * layout.channels;
    // A braced list of pairs that each begin with a string becomes an object, which is how the
    // nested groups below get their keys.
    json summary{
        {"title", header.title},
        {"version", projectVersion()},
        {"commit", buildCommit()},
        {"plugin", header.plugin},
        {"input_notes", header.inputNotes},
        {"filter", filter},
        {"block",
         {{"DFACTOR", number(setup.decimation)},
          {"NUM_CHANS", number(setup.channels)},
          {"FRAMING", number(setup.framing)},
          {"IC", ic}}},
        {"tasking", {{"multitasking", s.multiTasking}, {"multirate", s.multiRate}}},
        {"input_port", port(s.input, s.channels, s.frameSize)},
        {"output_port", port(s.output, s.channels, s.outputPerChannel)},
        {"frames",
         {{"in", result.inputFrames},
          {"out", s.outputHits},
          {"padded_samples_per_channel", result.paddedSamples},
          {"flush_frames", result.flushFrames}}},
        {"latency_output_frames", s.latencyOutputFrames},
        {"samples",
         {{"in_per_channel", result.inputSamples},
          {"out_per_channel", result.outputSamples},
          {"channels", layout.channels},
          {"frame_size", layout.frameSize}}},
        {"wall_time_s", result.seconds},
        {"input_samples_per_second", result.seconds > 0.0 ? total / result.seconds : 0.0},
        {"wrote", header.outputs},
    };
    if (extras.checkDifference) summary["check_largest_difference"] = *extras.checkDifference;
    // A negative count means there is nothing to report and drops the key; 0 is a real result and
    // is written.
    if (extras.clippedSamples >= 0) summary["clipped_samples"] = extras.clippedSamples;
    // Indents by two spaces and ends with a newline. dump throws when a string, such as a file
    // name in the title, is not valid UTF-8.
    return summary.dump(2) + "\n";
}

}  // namespace qsim
