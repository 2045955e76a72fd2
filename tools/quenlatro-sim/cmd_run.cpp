// cmd_run.cpp - "run": one simulation of a CSV or WAV signal, streamed from
// the input through the block to the output a frame at a time.
#include <cstdio>
#include <memory>

#include "cli.h"
#include "commands.h"
#include "files.h"
#include "pipeline.h"
#include "reader.h"
#include "spectrum.h"
#include "summary.h"
#include "summary_json.h"
#include "writer.h"

namespace qsim {

// Runs the block over one signal, pulling frames from a reader and pushing the block's output into
// a writer. runRun checks the options and every target, opens the input, and hands drive a
// ReaderSource and a WriterSink, which also feed two spectrum estimates when a plot is wanted. The
// sink gets its writer only through the prepareSink callback, since channels and complexity are
// known after the block is configured. Output, plot and JSON file are all finished before a single
// commit, and the summaries come after it.
const char kRunHelp[] =
    "usage: quenlatro-sim run [block options] [run options] --input FILE --output FILE\n"
    "                         [--plot FILE.png] [--wav-format F] [--quiet]\n"
    "                         [--summary-json FILE]\n"
    "\n"
    "Runs the block on a signal, frame by frame, and writes what its output port\n"
    "emits as it emits it, so that a signal of any length runs in the same\n"
    "memory. A .wav file is read or written as WAV (the output's rate is the\n"
    "input's divided by D, its samples in the WAV input's format, else 32-bit\n"
    "float, unless --wav-format says otherwise); anything else is CSV:\n"
    "one row per time instant, one column per channel, complex values as a+bj\n"
    "(numpy's (a+bj) and a+-bj are read too), output values with 17\n"
    "significant digits. '#' starts a comment. A first row that holds no number\n"
    "is skipped as a header, and the summary says so. Output rows are the output\n"
    "port's samples in time order, initial-condition frames included where the\n"
    "block emits them. An incomplete last input frame is padded with zeros. When\n"
    "the block delays its output by a frame, zero frames follow the input until\n"
    "the frame holding its end is out.\n"
    "  --input FILE        the input signal (.wav or CSV); - reads standard input\n"
    "                      (WAV when it starts as one, else CSV)\n"
    "  --output FILE       the output signal (.wav or CSV); - writes standard output\n"
    "  --output-format csv|wav|raw\n"
    "                      the output's format whatever its name (raw: 32-bit\n"
    "                      little-endian floats, channels interleaved, no header)\n"
    "  --plot FILE.png     the filter's magnitude response and the input and output\n"
    "                      spectra (Welch estimates through FFTW, drawn by gnuplot)\n"
    "  --skip-rows N       skip the CSV input's first N lines (no header detection)\n"
    "  --allow-truncated   read a WAV file that holds fewer samples than its header\n"
    "                      promises (without it, exit 2)\n"
    "  --wav-format pcm16|pcm24|float|double\n"
    "                      the WAV output's sample format; PCM samples beyond full\n"
    "                      scale are clipped and counted in the summary\n"
    "  --quiet             no summary on stderr\n"
    "  --summary-json FILE the summary as JSON, unrounded, to FILE (- for standard\n"
    "                      output); written whether or not --quiet is given\n"
    "\n"
    "The output and the plot are written to temporary files beside them and\n"
    "renamed into place together when the run succeeds (an existing file keeps\n"
    "its mode; a symbolic link's target is replaced); a device or FIFO is written\n"
    "directly. A target that is the input or another target, by any name or\n"
    "link, is refused before anything is read.\n"
    "\n"
    "Examples:\n"
    "  quenlatro-sim run --input speech.wav --output speech-12k.wav --decimation 4 \\\n"
    "                    --plot speech.png\n"
    "  quenlatro-sim run --input x.csv --output y.csv --taps h.txt --decimation 2 \\\n"
    "                    --frame-size 4 --framing 2\n"
    "  sox in.flac -t wav - | quenlatro-sim run --input - --output - \\\n"
    "                    --output-format wav --decimation 2 | sox -t wav - out.flac\n"
    "\n";

namespace {

// The reader as the frame loop's source; feeds the input's spectrum too.
class ReaderSource : public FrameSource {
public:
    // Both arguments are borrowed and must outlive the source; a null spectrum means that no plot
    // was asked for.
    ReaderSource(SignalReader &reader, WelchEstimate *spectrum)
        : reader_(reader), spectrum_(spectrum) {}
    // frameSize is the distance between channels in the buffer and count the number of instants
    // wanted. The spectrum is given only the got instants really read, so the zeros that pad a
    // short last frame do not enter the estimate.
    int64_t fill(double *frame, int64_t frameSize, int64_t count) override {
        const int64_t got = reader_.read(frame, frameSize, count);
        if (spectrum_ != nullptr) spectrum_->add(frame, frameSize, got);
        return got;
    }
    // This may read ahead: the CSV reader parses the next row to answer and keeps it for the
    // following fill.
    bool atEnd() override { return reader_.atEnd(); }
    double progress() const override { return reader_.progress(); }

private:
    SignalReader &reader_;
    WelchEstimate *spectrum_;
};

// The output file as the frame loop's sink: the writer is made once the
// block is configured, when the output's channels and complexity are known.
class WriterSink : public FrameSink {
public:
    // Only stores the settings. No writer exists until prepare has run.
    WriterSink(OutputFile &file, SignalFormat format, SampleFormat sample, double inputRate,
               bool plot)
        : file_(file), format_(format), sample_(sample), inputRate_(inputRate), plot_(plot) {}

    // Must run before frame and finish, which both use writer_ without a null test.
    void prepare(const runner::Simulation &sim, const BlockSetup &setup) {
        const runner::SimulationSummary &summary = sim.summary();
        const bool complex = summary.output.complexity == 1;
        // Complexity is settled by the block, not by the options, so this refusal cannot come
        // earlier; it still comes before a writer is made.
        if (format_ != SignalFormat::Csv && complex)
            throw fileError(file_.name(), std::string("the block's output is complex, which ") +
                                              (format_ == SignalFormat::Wav ? "WAV" : "raw output") +
                                              " cannot hold; write a .csv file");
        // Set before makeWriter, which takes it as an argument. For CSV and raw output it stays 0.
        if (format_ == SignalFormat::Wav) wavRate_ = outputWavRate(file_.name(), inputRate_, setup);
        writer_ = makeWriter(format_, file_, summary.channels, complex, wavRate_, sample_);
        if (plot_) spectrum_ = std::make_unique<WelchEstimate>(summary.channels, complex);
    }
    // perChannel serves as both the channel stride and the sample count, because each output frame
    // is full, unlike the input frames in ReaderSource::fill.
    void frame(const double *data, int channels, int perChannel, bool) override {
        writer_->writeFrame(data, channels, perChannel);
        if (spectrum_) spectrum_->add(data, perChannel, perChannel);
    }
    void finish() { writer_->finish(); }
    int wavRate() const { return wavRate_; }
    // Reads as 0 while there is no writer, so it can be called before prepare.
    long long clipped() const { return writer_ ? writer_->clipped() : 0; }
    WelchEstimate *spectrum() { return spectrum_.get(); }

private:
    OutputFile &file_;
    SignalFormat format_;
    SampleFormat sample_;
    double inputRate_;
    bool plot_;
    int wavRate_ = 0;
    std::unique_ptr<SignalWriter> writer_;
    // Null unless plot_ is set. runRun passes plot != nullptr for that flag and calls
    // spectrum()->result under the same test, so the two conditions must stay in step.
    std::unique_ptr<WelchEstimate> spectrum_;
};

// What prepareSink needs, packed behind the one void pointer that drive passes on. Both members
// point at locals of runRun that live until drive has returned.
struct PrepareContext {
    WriterSink *sink;
    const BlockSetup *setup;
};

// Turns the plain callback that drive accepts into a call on the sink; the context must be a
// PrepareContext.
void prepareSink(const runner::Simulation &sim, void *context) {
    auto *prepare = static_cast<PrepareContext *>(context);
    prepare->sink->prepare(sim, *prepare->setup);
}

}  // namespace

int runRun(const std::vector<std::string> &args) {
    static const std::string help =
        std::string(kRunHelp) + kBlockOptionsHelp + "\n" + kDesignOptionsHelp + "\n" +
        kRunOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    addBlockOptions(accepted);
    addRunOptions(accepted);
    accepted.valued.insert(
        {"--input", "--output", "--plot", "--output-format", "--skip-rows", "--summary-json",
         "--wav-format"});
    accepted.switches.insert({"--quiet", "--allow-truncated"});
    ParsedOptions parsed = parseOptions("run", args, accepted);
    const std::string *inputPath = parsed.get("--input");
    const std::string *outputPath = parsed.get("--output");
    if (inputPath == nullptr || outputPath == nullptr)
        throw usageError("run needs --input FILE and --output FILE (see: quenlatro-sim run --help)");
    const std::string *plotPath = parsed.get("--plot");
    // The other file options give "-" a meaning as a standard stream, so the plot has to refuse it
    // explicitly instead of creating a file of that name.
    if (plotPath != nullptr && *plotPath == "-")
        throw usageError("--plot: give a file name; the plot does not go to standard output");
    BlockOptions options = readBlockOptions(parsed);
    const SignalFormat format = outputFormat(*outputPath, parsed.get("--output-format"));
    const std::string *wavFormatOption = parsed.get("--wav-format");
    if (wavFormatOption != nullptr) {
        if (format != SignalFormat::Wav) throw usageError("--wav-format applies to a WAV output only");
        wavSampleFormat(*wavFormatOption);  // a bad value fails before anything is read
    }
    InputOptions input;
    input.path = *inputPath;
    input.allowTruncated = parsed.has("--allow-truncated");
    // "0" is taken apart from positiveInteger, which is for values above zero. An explicit 0 skips
    // nothing but still matters: CsvReader looks for a header only when skipRows is negative.
    if (const std::string *rows = parsed.get("--skip-rows"))
        input.skipRows = *rows == "0" ? 0 : static_cast<long>(positiveInteger("--skip-rows", *rows));

    installCleanupHandlers();
    // Every target is checked against the input and the others before a
    // sample is read.
    OutputSet files;
    files.addInput(*inputPath, "--input");
    OutputFile &output = files.add(*outputPath, "--output");
    // The pointer refers to a file held by the output set, so files has to outlive each use of it.
    // Null means no plot.
    OutputFile *plot = plotPath != nullptr ? &files.add(*plotPath, "--plot") : nullptr;
    const std::string *jsonPath = parsed.get("--summary-json");
    if (jsonPath != nullptr && *jsonPath == "-" && *outputPath == "-")
        throw usageError("--summary-json -: standard output already holds the --output signal");
    // A null jsonFile with a jsonPath set means standard output; that case is served at the very
    // end, after the commit.
    OutputFile *jsonFile =
        jsonPath != nullptr && *jsonPath != "-" ? &files.add(*jsonPath, "--summary-json") : nullptr;

    std::unique_ptr<SignalReader> reader = openSignalReader(input);
    const double rate = reader->sampleRate();
    // The option wins, then the input's own rate, then 1 second. A 48000 Hz input without
    // --sample-time gives 1/48000.
    const double sampleTime = options.sampleTime.value_or(rate > 0.0 ? 1.0 / rate : 1.0);
    // Unlike sampleTime this stays 0 when nothing states a rate, so that the code below can tell
    // an unknown rate from one of 1 Hz. A --sample-time of 0.001 gives 1000.
    const double inputRate = options.sampleTime ? 1.0 / *options.sampleTime : rate;

    // Design knobs in Hz need a rate: the WAV input's, or 1/--sample-time.
    if (options.sampleTime || reader->wav()) options.inputRate = inputRate;
    // Comes after options.inputRate is set, since band edges in Hz are resolved against that rate.
    Simulated run = prepareSimulation(options, reader->channels(), reader->complex(), sampleTime);
    std::unique_ptr<WelchEstimate> inputSpectrum;
    if (plot != nullptr)
        inputSpectrum = std::make_unique<WelchEstimate>(reader->channels(), reader->complex());
    // Borrows the reader and the spectrum, which is null when there is no plot.
    ReaderSource source(*reader, inputSpectrum.get());
    // A WAV output keeps a WAV input's sample format unless --wav-format is given.
    const SampleFormat sample = wavFormatOption != nullptr ? wavSampleFormat(*wavFormatOption)
                                : reader->wav()            ? reader->sampleFormat()
                                                           : SampleFormat::Float32;
    // A WAV header needs some rate, so an unknown one falls back to 1 / sampleTime, which is then
    // 1 Hz.
    WriterSink sink(output, format, sample, inputRate > 0.0 ? inputRate : 1.0 / sampleTime,
                    plot != nullptr);
    PrepareContext context{&sink, &run.setup};
    // Calls prepareSink with the context once the block is configured, and after that passes
    // frames from source to sink until the signal is through.
    run.result = drive(*run.plugin, run.setup, run.layout, source, sink, options.tasking,
                       prepareSink, &context);
    // Has to precede files.commit() below, which puts the output at its final name.
    sink.finish();
    // The output spectrum's rate is the input's divided by D, so 48000 with D = 4 gives 12000. An
    // unknown rate is replaced by 1, which leaves frequencies as fractions of the input rate,
    // while inputRate itself is passed on as 0 to mark that case.
    if (plot != nullptr)
        writePlotFile(*plot, run.setup, inputSpectrum->result(inputRate > 0.0 ? inputRate : 1.0),
                      sink.spectrum()->result((inputRate > 0.0 ? inputRate : 1.0) /
                                              (run.setup.d ? *run.setup.d : 1)),
                      inputRate);
    SummaryHeader header;
    const std::string inName = *inputPath == "-" ? "standard input" : *inputPath;
    const std::string outName = *outputPath == "-" ? "standard output" : *outputPath;
    header.title = "run: " + inName + " -> " + outName;
    header.plugin = run.plugin->path();
    header.inputNotes = reader->notes();
    std::string described = " (CSV)";
    if (format == SignalFormat::Raw) described = " (raw 32-bit float)";
    if (format == SignalFormat::Wav) {
        const int wavRate = sink.wavRate();
        described = " (WAV, " + std::to_string(wavRate) + " Hz, " + sampleFormatName(sample);
        // The header holds a whole number of Hz, so a rate that does not divide evenly is
        // reported: 11025 / 2 = 5512.5 differs from any int and adds the "rounded from" note.
        const double exact = (inputRate > 0.0 ? inputRate : 1.0 / sampleTime) / *run.setup.d;
        if (exact != wavRate) described += ", rounded from " + std::to_string(exact) + " Hz";
        described += ")";
    }
    header.outputs.push_back(outName + described);
    if (plotPath != nullptr) header.outputs.push_back(*plotPath);
    std::string json;
    if (jsonPath != nullptr) {
        // Added before summaryJson is called, so the JSON file names itself among the outputs.
        // Standard output is not listed.
        if (jsonFile != nullptr) header.outputs.push_back(*jsonPath);
        SummaryExtras extras;
        // Set only for PCM output; for other formats the field keeps its initial state, as no
        // clipping count applies.
        if (format == SignalFormat::Wav && isPcm(sample)) extras.clippedSamples = sink.clipped();
        json = summaryJson(header, run.setup, options, run.layout, run.result, extras);
        // Written before the commit so that the summary file appears together with the signal and
        // the plot.
        if (jsonFile != nullptr) {
            jsonFile->write(json.data(), json.size());
            jsonFile->finish();
        }
    }
    // An exception anywhere above skips this line, and then none of the targets is renamed into
    // place.
    files.commit();

    // Printed after the commit, so a summary on stderr means that the files are in place.
    if (!parsed.has("--quiet")) {
        printSummary(stderr, header, run.setup, options, run.layout, run.result);
        // outputSamples counts instants per channel, hence the product: 1000 instants on 2
        // channels are 2000 samples. The cast keeps the multiplication in long long.
        if (format == SignalFormat::Wav && isPcm(sample))
            std::fprintf(stderr, "  clipped      %lld of %lld samples beyond %s's full scale\n",
                         sink.clipped(),
                         static_cast<long long>(run.result.outputSamples) * run.result.summary.channels,
                         sampleFormatName(sample));
    }
    // Depends on jsonPath alone, so --quiet does not suppress it.
    if (jsonPath != nullptr && jsonFile == nullptr) {
        std::fputs(json.c_str(), stdout);
        std::fflush(stdout);
    }
    return kExitOk;
}

}  // namespace qsim
