// cmd_validate.cpp - quenlatro-sim validate: the lifecycle checks of
// runner/validator.h on a plug-in, one line per check, exit 0 only when all
// pass.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "runner/validator.h"

namespace qsim {

// Runs the validator over one plug-in and turns its report into lines of text and an exit status.
// runValidate reads its single option by hand, loads the plug-in, prints each check as passed or
// failed with its detail, and counts the failures for the last line.
const char kValidateHelp[] =
    "usage: quenlatro-sim validate [--plugin PATH]\n"
    "\n"
    "Drives the plug-in through lifecycle variations a host may produce:\n"
    "re-initialisation after output calls, repeated parameter checks, output\n"
    "calls in minor time steps, calls without hits, widths and sample times\n"
    "settled from either port first, refusals with their texts, on several\n"
    "configurations. Prints PASS or FAIL with what each check saw.\n"
    "Exit status: 0 when every check passes, 1 otherwise, 2 on bad usage.\n";

int runValidate(const std::vector<std::string> &args) {
    if (wantsHelp(args, kValidateHelp)) return kExitOk;
    std::string path;
    // A --plugin with nothing after it fails the bounds test and lands in the unknown-argument
    // error. When the option is repeated, the last path wins.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--plugin" && i + 1 < args.size()) path = args[++i];
        else throw usageError("validate: unknown argument " + args[i]);
    }
    // An empty path is valid here and leaves the choice to loadPlugin's own search.
    std::unique_ptr<runner::Plugin> plugin = loadPlugin(path);
    std::vector<runner::ValidationCheck> report = runner::validatePlugin(*plugin);
    int failed = 0;
    for (const runner::ValidationCheck &check : report) {
        std::printf("%s %s: %s\n", check.passed ? "PASS" : "FAIL", check.name.c_str(), check.detail.c_str());
        failed += check.passed ? 0 : 1;
    }
    std::printf("%zu checks, %d failed\n", report.size(), failed);
    // One failed check is enough for the non-zero status.
    return failed == 0 ? kExitOk : kExitBlockRefused;
}

}  // namespace qsim
