// cmd_codegen.cpp - "codegen": settles and starts the block, then asks it for
// its code-generation record (flag 119) and prints what the hooks received.
#include <cstdio>
#include <stdexcept>

#include "block_setup.h"
#include "cli.h"
#include "commands.h"
#include "runner/codegen_render.h"
#include "runner/simulation.h"

namespace qsim {

const char kCodegenHelp[] =
    "usage: quenlatro-sim codegen [block options] [run options] [--complex-input]\n"
    "\n"
    "Settles the block for a real input of --channels channels (1 element for\n"
    "sample-based input, --channels -1) and --frame-size samples per channel,\n"
    "then calls flag 119 with the host's code-generation hooks installed and\n"
    "prints the record as they rendered it, one entry per line.\n"
    "  --complex-input     settle the block for a complex input\n"
    "\n"
    "Example:\n"
    "  quenlatro-sim codegen --taps lowpass.txt --decimation 3 --ic 0,0,0\n"
    "\n";

// Parameters and layout are built first, then the block is configured, and only a block that
// accepted them is asked for its record. Every refusal by the block becomes a CliError carrying
// exit code 1.
int runCodegen(const std::vector<std::string> &args) {
    static const std::string help =
        std::string(kCodegenHelp) + kBlockOptionsHelp + "\n" + kDesignOptionsHelp + "\n" +
        kRunOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    addBlockOptions(accepted);
    addRunOptions(accepted);
    accepted.switches.insert("--complex-input");
    ParsedOptions parsed = parseOptions("codegen", args, accepted);
    BlockOptions options = readBlockOptions(parsed);
    // Stays 1 when --channels is absent, -1, or not whole within 1 to 2^20. The block still
    // receives the value as given, because makeBlockSetup uses this number only as a default.
    int channels = 1;
    if (options.channels)
        if (auto whole = options.channels->whole(1, 1 << 20)) channels = static_cast<int>(*whole);
    BlockSetup setup = makeBlockSetup(options, channels);
    InputLayout layout = makeInputLayout(options, setup, channels, parsed.has("--complex-input"),
                                         options.sampleTime.value_or(1.0));
    // Declared before the simulation that uses it, so it is destroyed after it.
    std::unique_ptr<runner::Plugin> plugin = loadPlugin(options.plugin);
    runner::Simulation sim(*plugin, setup.params, layout.port, options.tasking);
    // An empty string means the block accepted its parameters and input.
    std::string refusal = sim.configure();
    if (!refusal.empty()) throw blockRefused(refusal);

    runner::CodegenRenderer renderer;
    // The hooks must be in place before flag 119 is called, as the text printed below is what they
    // collected during that call.
    renderer.install(sim.block().info());
    try {
        sim.block().call(119);
    } catch (const std::runtime_error &error) {
        throw blockRefused(error.what());
    }
    // A failure can also be recorded on the block without an exception, so both routes are checked
    // before anything is printed.
    if (sim.block().hasError()) throw blockRefused(sim.block().error());
    std::fputs(renderer.text().c_str(), stdout);
    return kExitOk;
}

}  // namespace qsim
