// pipeline.cpp - the shared simulation path of "run" and "demo".
#include "pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "plot.h"
#include "writer.h"

namespace qsim {

namespace {

// Carries a signal through the block and writes what comes out. prepareSimulation gathers
// parameters, layout and plug-in in a Simulated, which runSimulation needs complete before it
// drives the source into the sink; simulateSignal does both for a signal in memory. WavCheck
// carries the output file's name to the hook that refuses complex output. The remaining functions
// turn results into files: a whole sample rate, a signal file, and a PNG copied out of a scratch
// directory.
struct WavCheck {
    const std::string *name;
};

void refuseComplexForWav(const runner::Simulation &sim, void *context) {
    const auto *check = static_cast<const WavCheck *>(context);
    if (sim.summary().output.complexity == 1)
        throw fileError(*check->name,
                        "the block's output is complex, which WAV cannot hold; write a .csv file");
}

}  // namespace

// The layout is computed from the setup, so the setup comes first. The plug-in is loaded last, so
// errors thrown by those two steps come before a loading error.
Simulated prepareSimulation(const BlockOptions &options, int columns, bool complex,
                            double sampleTime) {
    Simulated run;
    run.setup = makeBlockSetup(options, columns);
    run.layout = makeInputLayout(options, run.setup, columns, complex, sampleTime);
    run.plugin = loadPlugin(options.plugin);
    return run;
}

void runSimulation(Simulated &run, const BlockOptions &options, FrameSource &source,
                   FrameSink &sink, bool wavOutput, const std::string &wavName) {
    // The check lives in this stack frame and points at the caller's string, so the hook may use
    // it only while drive runs.
    WavCheck check{&wavName};
    run.result = drive(*run.plugin, run.setup, run.layout, source, sink, options.tasking,
                       wavOutput ? refuseComplexForWav : nullptr, &check);
}

Simulated simulateSignal(const BlockOptions &options, const Signal &input, double sampleTime,
                         bool wavOutput, const std::string &wavName) {
    Simulated run = prepareSimulation(options, static_cast<int>(input.channels()), input.complex,
                                      sampleTime);
    SignalSource source(input);
    Signal output;
    SignalCollector sink(output);
    runSimulation(run, options, source, sink, wavOutput, wavName);
    // runSimulation replaces run.result as a whole, so the collected output and its rate have to
    // be stored after it returns.
    run.result.output = std::move(output);
    run.result.output.sampleRate =
        input.sampleRate > 0.0 && run.setup.d ? input.sampleRate / *run.setup.d : 0.0;
    return run;
}

int outputWavRate(const std::string &name, double inputRate, const BlockSetup &setup) {
    double rate = setup.d ? inputRate / *setup.d : 0.0;
    // Rounds to the nearest whole rate, halves upward: 44100 Hz with a decimation of 8 is 5512.5
    // and becomes 5513.
    long long whole = std::llround(rate);
    // A missing decimation or an unknown input rate gives 0 and is refused here. The upper bound
    // keeps the cast to int in range.
    if (!(whole >= 1 && whole <= 1000000000LL))
        throw fileError(name, "the output's sample rate (" + std::to_string(rate) +
                                  " Hz) cannot be a WAV file's; give --sample-time or write a .csv file");
    return static_cast<int>(whole);
}

void writeSignalFile(OutputFile &file, const Signal &signal, int wavRate) {
    const SignalFormat format = outputFormat(file.name(), nullptr);
    std::unique_ptr<SignalWriter> writer =
        makeWriter(format, file, static_cast<int>(signal.channels()), signal.complex, wavRate);
    writeSignal(*writer, signal);
}

void writePlotFile(OutputFile &file, const BlockSetup &setup, const Spectrum &input,
                   const Spectrum &output, double inputRate) {
    // The PNG is made inside this directory, so scratch must stay in scope until the copy is done.
    ScratchDir scratch(kPlotScratchFiles);
    PlotInput plot;
    plot.taps = setup.prototype;
    plot.filterComplex = setup.filterComplex;
    plot.input = input;
    plot.output = output;
    plot.inputRate = inputRate;
    plot.decimation = setup.d ? *setup.d : 1;
    const std::string png = renderPlot(plot, scratch.path());
    int fd = ::open(png.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileError(png, std::string("cannot open: ") + std::strerror(errno));
    std::vector<char> buffer(std::size_t(1) << 16);
    try {
        while (true) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw fileError(png, std::string("read error: ") + std::strerror(errno));
            if (got == 0) break;
            file.write(buffer.data(), static_cast<std::size_t>(got));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // Reached only after the whole PNG was copied; a read or write error leaves by the rethrow
    // above.
    file.finish();
}

}  // namespace qsim
