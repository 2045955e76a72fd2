// pipeline.cpp - the shared simulation path of "run" and "demo".
#include "pipeline.h"

#include <cmath>

#include "cli.h"
#include "commands.h"
#include "plot.h"
#include "table.h"
#include "wav.h"

namespace qsim {

namespace {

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

Simulated simulateSignal(const BlockOptions &options, const Signal &input, double sampleTime,
                         bool wavOutput, const std::string &wavName) {
    Simulated run;
    run.setup = makeBlockSetup(options, static_cast<int>(input.channels()));
    run.layout = makeInputLayout(options, run.setup, static_cast<int>(input.channels()),
                                 input.complex, sampleTime);
    run.plugin = loadPlugin(options.plugin);
    WavCheck check{&wavName};
    run.result = drive(*run.plugin, run.setup, run.layout, input, options.tasking,
                       wavOutput ? refuseComplexForWav : nullptr, &check);
    return run;
}

int outputWavRate(const std::string &name, double inputRate, const BlockSetup &setup) {
    double rate = setup.d ? inputRate / *setup.d : 0.0;
    long long whole = std::llround(rate);
    if (!(whole >= 1 && whole <= 1000000000LL))
        throw fileError(name, "the output's sample rate (" + std::to_string(rate) +
                                  " Hz) cannot be a WAV file's; give --sample-time or write a .csv file");
    return static_cast<int>(whole);
}

void addSignalFile(OutputSet &files, const std::string &target, const Signal &signal,
                   int wavRate) {
    if (isWavPath(target)) {
        std::string temporary = files.add(target);
        writeWav(temporary, target, signal, wavRate);
    } else {
        files.writeText(target, formatCsvSignal(signal));
    }
}

void addPlotFile(OutputSet &files, const std::string &target, const Simulated &run,
                 const Signal &input, double inputRate) {
    ScratchDir scratch;
    PlotInput plot;
    plot.taps = run.setup.prototype;
    plot.filterComplex = run.setup.filterComplex;
    plot.input = &input;
    plot.output = &run.result.output;
    plot.inputRate = inputRate;
    plot.decimation = run.setup.d ? *run.setup.d : 1;
    std::string png = renderPlot(plot, scratch.path());
    files.copyFrom(target, png);
}

}  // namespace qsim
