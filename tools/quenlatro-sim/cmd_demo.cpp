// cmd_demo.cpp - "demo", the default: a made-up two-channel recording at
// 48 kHz decimated by 4 with a designed lowpass, written as WAV, CSV and a
// plot, and checked against a direct convolution.
#include <cmath>
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "design_options.h"
#include "numbers.h"
#include "pipeline.h"
#include "runner/direct_convolution.h"
#include "summary.h"
#include "summary_json.h"
#include "table.h"
#include "files.h"
#include "spectrum.h"

namespace qsim {

const char kDemoHelp[] =
    "usage: quenlatro-sim [demo] [--out-dir DIR] [--plugin PATH] [--quiet]\n"
    "                            [--summary-json FILE]\n"
    "                            [design options]\n"
    "\n"
    "The built-in default; it needs no files. It makes half a second of a\n"
    "two-channel signal at 48 kHz (channel 0: tones at 1 kHz and 9 kHz; channel\n"
    "1: a chirp from 100 Hz to 20 kHz), designs a Kaiser-window lowpass for\n"
    "D = 4 (pass band to 4.8 kHz, 60 dB from the output's Nyquist 6 kHz, unless\n"
    "the design options below say otherwise; Hz are welcome here), runs\n"
    "it through the block in frames of 240 samples (5 ms) per channel (framing 2) and\n"
    "writes to DIR (default out/demo):\n"
    "  input.wav, input.csv     the test signal\n"
    "  taps.txt                 the prototype filter, one tap per line\n"
    "  output.wav, output.csv   the block's output at 12 kHz\n"
    "  plot.png                 filter response, input and output spectra\n"
    "The summary on stderr ends with the largest difference between the block's\n"
    "output and a direct convolution of the input with the taps; the exit\n"
    "status is 3 when that difference is more than rounding. --summary-json FILE\n"
    "writes the summary as JSON to FILE (- for standard output).\n"
    "\n"
    "Example:\n"
    "  quenlatro-sim demo --out-dir /tmp/demo\n"
    "  quenlatro-sim demo --passband 5kHz --stopband 6kHz --attenuation 80 \\\n"
    "                     --method equiripple\n"
    "\n";

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
// Half a second at 48 kHz. It divides into 24000 / 240 = 100 whole frames, and decimating by 4
// leaves 6000 samples per channel.
constexpr std::size_t kSamples = 24000;
constexpr int kD = 4;
// A multiple of kD, so each input frame yields 240 / 4 = 60 output samples per channel.
constexpr long long kFrameSize = 240;  // 5 ms at 48 kHz

// The 9 kHz tone lies above the output's Nyquist frequency of 6 kHz; unfiltered it would fold to
// 12 - 9 = 3 kHz, so it shows whether the lowpass works. The tones' amplitudes sum to 0.75 and the
// chirp's is 0.5, which keeps both channels within full scale.
Signal demoSignal() {
    Signal s;
    s.resize(2, kSamples, false);
    s.sampleRate = kRate;
    const double duration = static_cast<double>(kSamples) / kRate;
    const double f0 = 100.0, f1 = 20000.0;
    for (std::size_t n = 0; n < kSamples; ++n) {
        const double t = static_cast<double>(n) / kRate;
        s.re[0][n] = 0.5 * std::sin(2.0 * kPi * 1000.0 * t) + 0.25 * std::sin(2.0 * kPi * 9000.0 * t);
        // The phase is the integral of a frequency rising linearly from f0 to f1, hence the factor
        // 0.5 on the squared term. The slope is 19900 / 0.5 = 39800 Hz per second, so the tone
        // passes 10050 Hz at t = 0.25 s. Without the 0.5 the sweep would rise twice as fast.
        s.re[1][n] = 0.5 * std::sin(2.0 * kPi * (f0 * t + 0.5 * (f1 - f0) / duration * t * t));
    }
    return s;
}

// The largest |y[m] - sum_i h[i] x[m*D - i]| over every channel and m.
double largestDifference(const Signal &x, const Signal &y, const std::vector<std::complex<double>> &h,
                         int d) {
    double worst = 0.0;
    for (std::size_t c = 0; c < y.channels(); ++c) {
        const std::vector<double> &xc = x.re[c];
        // The lookup does no range check of its own; directSample is given the input length along
        // with it. Samples are widened to complex because the taps are complex-typed.
        auto sample = [&xc](int64_t n) { return std::complex<double>(xc[static_cast<std::size_t>(n)], 0.0); };
        for (std::size_t m = 0; m < y.length(); ++m) {
            const runner::DirectSample s = runner::directSample(
                h, d, static_cast<int64_t>(m), static_cast<int64_t>(x.length()), sample);
            // Only real parts are compared, which suffices for the demo's real input and real
            // designed taps.
            worst = std::max(worst, std::fabs(s.y.real() - y.re[c][m]));
        }
    }
    return worst;
}

}  // namespace

// All outputs are registered first, then the signal is simulated, the files are written and
// checked, and the set is committed. The summary and the exit status come after the commit, so a
// failed self-check still leaves the files for inspection.
int runDemo(const std::vector<std::string> &args) {
    static const std::string help = std::string(kDemoHelp) + kDesignOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    accepted.valued.insert({"--out-dir", "--plugin", "--summary-json"});
    accepted.switches.insert("--quiet");
    addDesignOptions(accepted);
    ParsedOptions parsed = parseOptions("demo", args, accepted);
    const std::string dir = parsed.get("--out-dir") ? *parsed.get("--out-dir") : "out/demo";
    BlockOptions options;
    if (const std::string *plugin = parsed.get("--plugin")) options.plugin = *plugin;
    // Decimation, channels, framing and frame size are fixed, and they match the signal made by
    // demoSignal. The command line can change only the plugin and the filter design.
    options.decimation = UserNumber{static_cast<double>(kD), false};
    options.channels = UserNumber{2.0, false};
    options.framing = UserNumber{2.0, false};
    options.frameSize = kFrameSize;
    options.design = readDesignKnobs(parsed);
    // The known input rate is what lets the design options be given in Hz.
    options.inputRate = kRate;

    // Installed before the directory and any output are created.
    installCleanupHandlers();
    makeDirectories(dir);
    const std::string names[] = {"input.wav", "input.csv", "taps.txt", "output.wav", "output.csv",
                                 "plot.png"};
    OutputSet files;
    std::vector<OutputFile *> outputs;
    // The pointers follow the order of names, and the writes below pick them by index, so a name
    // that is inserted or moved needs those indices changed too.
    for (const std::string &name : names) outputs.push_back(&files.add(dir + "/" + name, "--out-dir"));
    const std::string *jsonPath = parsed.get("--summary-json");
    OutputFile *jsonFile = nullptr;
    // A dash means standard output, so no file is registered and jsonFile stays null; the JSON is
    // then printed near the end.
    if (jsonPath != nullptr && *jsonPath != "-") jsonFile = &files.add(*jsonPath, "--summary-json");

    Signal input = demoSignal();
    // The whole run happens before the first file is written, so a refusal by the block comes
    // before any output data.
    Simulated run = simulateSignal(options, input, 1.0 / kRate, true, dir + "/output.wav");
    const int outRate = outputWavRate(dir + "/output.wav", kRate, run.setup);

    // The WAV gets the sample rate as an integer, while the CSV files are written with a rate of
    // 0.
    writeSignalFile(*outputs[0], input, static_cast<int>(kRate));
    writeSignalFile(*outputs[1], input, 0);
    std::string taps;
    // One tap per line. Dropping the imaginary part loses nothing, because the demo's filter is
    // always a designed, real one.
    for (const std::complex<double> &tap : run.setup.prototype) taps += formatReal(tap.real()) + "\n";
    outputs[2]->write(taps.data(), taps.size());
    outputs[2]->finish();
    writeSignalFile(*outputs[3], run.result.output, outRate);
    writeSignalFile(*outputs[4], run.result.output, 0);
    // The output spectrum is taken at 48000 / 4 = 12000 Hz, so its frequencies line up with those
    // of the input.
    writePlotFile(*outputs[5], run.setup, powerSpectrum(input, kRate),
                  powerSpectrum(run.result.output, kRate / kD), kRate);

    // The check uses the same prototype the matrix was built from, so it tests the block's
    // arithmetic and not the quality of the design.
    const double difference = largestDifference(input, run.result.output, run.setup.prototype, kD);
    SummaryHeader header;
    header.title = "demo: 2 channels at 48 kHz (tones 1 kHz + 9 kHz; chirp 100 Hz - 20 kHz), D = 4";
    header.plugin = run.plugin->path();
    for (const std::string &name : names) header.outputs.push_back(dir + "/" + name);
    std::string json;
    if (jsonPath != nullptr) {
        // Added before the JSON is built, so that the summary lists its own file among the
        // outputs.
        if (jsonFile != nullptr) header.outputs.push_back(*jsonPath);
        SummaryExtras extras;
        extras.checkDifference = difference;
        json = summaryJson(header, run.setup, options, run.layout, run.result, extras);
        if (jsonFile != nullptr) {
            jsonFile->write(json.data(), json.size());
            jsonFile->finish();
        }
    }
    files.commit();

    if (!parsed.has("--quiet")) {
        printSummary(stderr, header, run.setup, options, run.layout, run.result);
        std::fprintf(stderr, "  check        largest |output - direct convolution| = %.3g\n", difference);
    }
    // Printed whether or not --quiet is given, since that switch silences only the summary on
    // stderr.
    if (jsonPath != nullptr && *jsonPath == "-") {
        std::fputs(json.c_str(), stdout);
        std::fflush(stdout);
    }
    // A float rounding-level difference is expected (the block sums in its own
    // order); anything larger means the output is not the convolution.
    if (!(difference < 1e-9)) {
        // This message appears even with --quiet, so exit status 3 never comes without an
        // explanation.
        std::fprintf(stderr, "quenlatro-sim: the demo's output differs from the direct convolution\n");
        return kExitSelfCheck;
    }
    return kExitOk;
}

}  // namespace qsim
