// cmd_run.cpp - "run": one simulation of a CSV or WAV signal.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "pipeline.h"
#include "summary.h"
#include "table.h"
#include "wav.h"

namespace qsim {

const char kRunHelp[] =
    "usage: quenlatro-sim run [block options] [run options] --input FILE --output FILE\n"
    "                         [--plot FILE.png] [--quiet]\n"
    "\n"
    "Runs the block on a signal, frame by frame, and writes what its output port\n"
    "emits. A .wav file is read or written as WAV (libsndfile; the output's rate\n"
    "is the input's divided by D, samples as 32-bit float); anything else is CSV:\n"
    "one row per time instant, one column per channel, complex values as a+bj,\n"
    "output values with 17 significant digits. Output rows are the output\n"
    "port's samples in time order, initial-condition frames included where the\n"
    "block emits them. An incomplete last input frame is padded with zeros. When\n"
    "the block delays its output by a frame, zero frames follow the input until\n"
    "the frame holding its end is out.\n"
    "  --input FILE        the input signal (.wav or CSV)\n"
    "  --output FILE       the output signal (.wav or CSV)\n"
    "  --plot FILE.png     the filter's magnitude response and the input and output\n"
    "                      spectra (FFTW, drawn by gnuplot)\n"
    "  --quiet             no summary on stderr\n"
    "\n"
    "Example:\n"
    "  quenlatro-sim run --input speech.wav --output speech-12k.wav --decimation 4 \\\n"
    "                    --plot speech.png\n"
    "  quenlatro-sim run --input x.csv --output y.csv --taps h.txt --decimation 2 \\\n"
    "                    --frame-size 4 --framing 2\n"
    "\n";

int runRun(const std::vector<std::string> &args) {
    static const std::string help =
        std::string(kRunHelp) + kBlockOptionsHelp + "\n" + kDesignOptionsHelp + "\n" +
        kRunOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    addBlockOptions(accepted);
    addRunOptions(accepted);
    accepted.valued.insert({"--input", "--output", "--plot"});
    accepted.switches.insert("--quiet");
    ParsedOptions parsed = parseOptions("run", args, accepted);
    const std::string *inputPath = parsed.get("--input");
    const std::string *outputPath = parsed.get("--output");
    if (inputPath == nullptr || outputPath == nullptr)
        throw usageError("run needs --input FILE and --output FILE (see: quenlatro-sim run --help)");
    const std::string *plotPath = parsed.get("--plot");
    BlockOptions options = readBlockOptions(parsed);

    Signal input = isWavPath(*inputPath) ? readWav(*inputPath) : readCsvSignal(*inputPath);
    double sampleTime = options.sampleTime.value_or(input.sampleRate > 0.0 ? 1.0 / input.sampleRate : 1.0);
    double inputRate = options.sampleTime ? 1.0 / *options.sampleTime : input.sampleRate;

    OutputSet files;
    files.reserve(*outputPath);
    if (plotPath != nullptr) files.reserve(*plotPath);

    // Design knobs in Hz need a rate: the WAV input's, or 1/--sample-time.
    if (options.sampleTime || isWavPath(*inputPath)) options.inputRate = inputRate;
    const bool wavOut = isWavPath(*outputPath);
    Simulated run = simulateSignal(options, input, sampleTime, wavOut, *outputPath);
    int wavRate = wavOut ? outputWavRate(*outputPath, inputRate > 0.0 ? inputRate : 1.0 / sampleTime,
                                         run.setup)
                         : 0;
    addSignalFile(files, *outputPath, run.result.output, wavRate);
    if (plotPath != nullptr) addPlotFile(files, *plotPath, run, input, inputRate);
    files.commit();

    if (!parsed.has("--quiet")) {
        SummaryHeader header;
        header.title = "run: " + *inputPath + " -> " + *outputPath;
        header.plugin = run.plugin->path();
        std::string format = " (CSV)";
        if (wavOut) {
            format = " (WAV, " + std::to_string(wavRate) + " Hz";
            const double exact = (inputRate > 0.0 ? inputRate : 1.0 / sampleTime) / *run.setup.d;
            if (exact != wavRate) format += ", rounded from " + std::to_string(exact) + " Hz";
            format += ")";
        }
        header.outputs.push_back(*outputPath + format);
        if (plotPath != nullptr) header.outputs.push_back(*plotPath);
        printSummary(stderr, header, run.setup, options, run.layout, run.result);
    }
    return kExitOk;
}

}  // namespace qsim
