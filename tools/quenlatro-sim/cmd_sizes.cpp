// cmd_sizes.cpp - "sizes": the command-language sizes call on a standalone
// record, the 38 rows of the size column printed one per line.
#include <cstdio>

#include "block_setup.h"
#include "cli.h"
#include "commands.h"
#include "numbers.h"
#include "runner/host.h"

namespace qsim {

// Asks the block for its size column through one standalone call, with no signal and no
// simulation, and prints it. runSizes turns the block options into a BlockSetup, loads the
// plug-in, passes the five dialog parameters and formats the returned rows. The text is built in
// full before it is written, so a refused call prints no rows.
const char kSizesHelp[] =
    "usage: quenlatro-sim sizes [block options]\n"
    "\n"
    "Calls zorbFunction the way the host's command language does: flag 0, no\n"
    "record handle, the five dialog parameters after it. The block builds a\n"
    "standalone record and returns its size column; the 38 rows are printed on\n"
    "stdout, one per line (rows 15-18 and 23 unsigned).\n"
    "A sizes-only call does not report parameter faults: a column comes back\n"
    "all the same (the block stops its declaration early).\n"
    "\n"
    "Example:\n"
    "  quenlatro-sim sizes --decimation 4 --channels 2 --framing 2\n"
    "\n";

int runSizes(const std::vector<std::string> &args) {
    static const std::string help =
        std::string(kSizesHelp) + kBlockOptionsHelp + "\n" + kDesignOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    addBlockOptions(accepted);
    BlockOptions options = readBlockOptions(parseOptions("sizes", args, accepted));
    BlockSetup setup = makeBlockSetup(options, 1);
    std::unique_ptr<runner::Plugin> plugin = loadPlugin(options.plugin);
    // The setup owns the five parameters and only lends them here, so it must stay alive across
    // the call. Their order is part of the call: filter, decimation factor, channels, framing,
    // initial conditions.
    runner::SizesResult result = runner::standaloneSizesCall(
        *plugin, {setup.params.filter.get(), setup.params.dfactor.get(),
                  setup.params.numChans.get(), setup.params.framing.get(), setup.params.ic.get()});
    // Two separate failures: the block raised an error and left a message, or it returned normally
    // without a column.
    if (result.raised) throw blockRefused(result.message);
    if (!result.hasColumn) throw blockRefused("the sizes call returned no size column");
    std::string text;
    for (double row : result.column) text += formatReal(row) + "\n";
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

}  // namespace qsim
