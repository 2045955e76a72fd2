// commands.h - the subcommands' run functions and help texts, and helpers
// they share.
#ifndef QUENLATRO_SIM_COMMANDS_H
#define QUENLATRO_SIM_COMMANDS_H

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "runner/host.h"

namespace qsim {

int runSizes(const std::vector<std::string> &args);
int runCodegen(const std::vector<std::string> &args);
int runRun(const std::vector<std::string> &args);
int runDemo(const std::vector<std::string> &args);
int runValidate(const std::vector<std::string> &args);
int runDesign(const std::vector<std::string> &args);
extern const char kSizesHelp[];
extern const char kCodegenHelp[];
extern const char kRunHelp[];
extern const char kDemoHelp[];
extern const char kValidateHelp[];
extern const char kDesignHelp[];

// Prints help when args hold --help (or -h) and returns true.
bool wantsHelp(const std::vector<std::string> &args, const char *help);

// Loads the plug-in at path (when empty: $QUENLATRO_PLUGIN, else the one
// found relative to the program); a library that does not load is a file
// error (exit 2).
std::unique_ptr<runner::Plugin> loadPlugin(const std::string &path);

}  // namespace qsim

#endif  // QUENLATRO_SIM_COMMANDS_H
