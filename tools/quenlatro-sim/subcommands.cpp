// subcommands.cpp - the subcommand table and helpers every subcommand uses.
#include <cstdio>
#include <stdexcept>

#include "cli.h"
#include "commands.h"
#include "plugin_path.h"

namespace qsim {

// Holds the subcommand table and the steps around a subcommand: finding it by name, answering a
// help request and loading the plug-in. The table is built on the first call and lives until the
// program ends, so the pointers findSubcommand returns stay valid.
const std::vector<Subcommand> &subcommands() {
    static const std::vector<Subcommand> table = {
        {"demo", "the built-in demo: tones and a chirp decimated by 4 (the default)", kDemoHelp,
         runDemo},
        {"run", "run the block on a CSV or WAV signal", kRunHelp, runRun},
        {"sizes", "the command-language sizes call: the 38 rows of the size column", kSizesHelp,
         runSizes},
        {"codegen", "the code-generation record as the host's hooks render it", kCodegenHelp,
         runCodegen},
        {"design", "design the lowpass alone: its taps or polyphase matrix, and its response",
         kDesignHelp, runDesign},
        {"validate", "drive the plug-in through host lifecycle variations; exit 0 when all pass",
         kValidateHelp, runValidate},
    };
    return table;
}

// Names must match exactly; an unknown one gives null, which the caller has to check.
const Subcommand *findSubcommand(const std::string &name) {
    for (const Subcommand &command : subcommands())
        if (name == command.name) return &command;
    return nullptr;
}

// Looks at every argument, so a help flag counts even when it stands where an option's value
// would.
bool wantsHelp(const std::vector<std::string> &args, const char *help) {
    for (const std::string &arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(help, stdout);
            return true;
        }
    }
    return false;
}

// An empty path means a search by locatePlugin. That call sits inside the try, so a failed search
// and a failed load both end as a usage error.
std::unique_ptr<runner::Plugin> loadPlugin(const std::string &path) {
    try {
        return std::make_unique<runner::Plugin>(path.empty() ? locatePlugin() : path);
    } catch (const std::exception &error) {
        throw CliError(kExitUsage, error.what());
    }
}

}  // namespace qsim
