// summary.cpp - the run summary.
#include "summary.h"

#include "numbers.h"
#include "version.h"

namespace qsim {

namespace {

// Writes the run summary as aligned text lines. printSummary takes the block's ports, rates and
// latency from the simulation summary inside the drive result, the filter from the setup, and the
// file names and notes from the header. portLine and icText format the parts that need more than
// one conversion. Lines on the design, padding and flush frames appear only when they apply.
std::string portLine(const runner::PortSummary &port, int channels, int perChannel) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "width %d (%d ch x %d), %s, sample time %.6g s (index %d, task %d)",
                  port.width, channels, perChannel, port.complexity == 1 ? "complex" : "real",
                  port.sampleTime, port.sampleTimeIndex, port.taskId);
    return text;
}

// Shows at most six values, then the total: eight values 1 to 8 end in "6,... 8 values]". An empty
// list is shown as zeros.
std::string icText(const BlockOptions &options) {
    if (options.ic.empty()) return "[] (zeros)";
    std::string text = "[";
    for (std::size_t i = 0; i < options.ic.size() && i < 6; ++i) {
        if (i > 0) text += ",";
        text += describe(options.ic[i]);
    }
    if (options.ic.size() > 6) text += ",... " + std::to_string(options.ic.size()) + " values";
    return text + "]";
}

}  // namespace

void printSummary(std::FILE *out, const SummaryHeader &header, const BlockSetup &setup,
                  const BlockOptions &options, const InputLayout &layout,
                  const DriveResult &result) {
    const runner::SimulationSummary &s = result.summary;
    std::fprintf(out, "quenlatro-sim %s\n", header.title.c_str());
    std::fprintf(out, "  version      %s\n", versionText().c_str());
    std::fprintf(out, "  plug-in      %s\n", header.plugin.c_str());
    for (const std::string &note : header.inputNotes)
        std::fprintf(out, "  input        %s\n", note.c_str());
    std::fprintf(out, "  filter       %s\n", setup.filterSource.c_str());
    std::fprintf(out, "               polyphase matrix %d x %d, %s\n", setup.rows, setup.columns,
                 setup.filterComplex ? "complex" : "real");
    // A pass-through design has no bands to report, and without a design there are no figures at
    // all, so both cases skip this line.
    if (setup.design && !setup.design->passThrough)
        std::fprintf(out,
                     "               pass band to %.4g, stop band from %.4g: "
                     "ripple %.3g dB, attenuation %.1f dB\n",
                     setup.design->asked.passband, setup.design->asked.stopband,
                     setup.design->achieved.rippleDb, setup.design->achieved.attenuationDb);
    std::fprintf(out, "  block        DFACTOR %s, NUM_CHANS %s, FRAMING %s, IC %s\n",
                 describe(setup.decimation).c_str(), describe(setup.channels).c_str(),
                 describe(setup.framing).c_str(), icText(options).c_str());
    std::fprintf(out, "  tasking      %s, %s\n", s.multiTasking ? "multitasking" : "single-tasking",
                 s.multiRate ? "multirate" : "single-rate");
    std::fprintf(out, "  input port   %s\n",
                 portLine(s.input, s.channels, s.frameSize).c_str());
    std::fprintf(out, "  output port  %s\n",
                 portLine(s.output, s.channels, s.outputPerChannel).c_str());
    // Stays empty when the last frame was full, so the frames line can print it unconditionally.
    // Three padded samples give ", last one padded with 3 zero samples per channel".
    std::string padding;
    if (result.paddedSamples > 0)
        padding = ", last one padded with " + std::to_string(result.paddedSamples) +
                  " zero sample" + (result.paddedSamples == 1 ? "" : "s") + " per channel";
    std::fprintf(out, "  frames       %lld in%s; %lld out\n",
                 static_cast<long long>(result.inputFrames), padding.c_str(),
                 static_cast<long long>(s.outputHits));
    // These frames are reported apart from the padding: padding completes the last input frame,
    // while these are whole frames of zeros that push the remaining output out.
    if (result.flushFrames > 0)
        std::fprintf(out, "               %lld zero frame%s fed after the input to deliver the last output\n",
                     static_cast<long long>(result.flushFrames), result.flushFrames == 1 ? "" : "s");
    if (s.latencyOutputFrames > 0)
        std::fprintf(out, "  latency      %d output frame (the first frame holds the initial conditions)\n",
                     s.latencyOutputFrames);
    else
        std::fprintf(out, "  latency      0 output frames\n");
    std::fprintf(out, "  samples      %lld per channel in (%d ch, frame size %lld), %zu per channel out\n",
                 static_cast<long long>(result.inputSamples), layout.channels, layout.frameSize,
                 static_cast<std::size_t>(result.outputSamples));
    // Counts samples over all channels: 48000 per channel in 2 channels are 96000, and a run of
    // 0.5 s then shows 1.92e+05 per second. The total is a double, so the product cannot overflow
    // an integer.
    const double total = static_cast<double>(result.inputSamples) * layout.channels;
    // A run too short for the clock to measure shows a rate of 0 instead of dividing by zero.
    std::fprintf(out, "  wall time    %.3f s, %.3g input samples per second\n", result.seconds,
                 result.seconds > 0.0 ? total / result.seconds : 0.0);
    for (const std::string &file : header.outputs) std::fprintf(out, "  wrote        %s\n", file.c_str());
}

}  // namespace qsim
