// plugin_path.h - where the tool finds the plug-in when --plugin is not given.
#ifndef QUENLATRO_SIM_PLUGIN_PATH_H
#define QUENLATRO_SIM_PLUGIN_PATH_H

#include <string>
#include <vector>

namespace qsim {

// The places looked at relative to the program, in order: beside it, in
// ../lib (an installed tree) and in .. (the build tree, where the program
// lies in tools/).
std::vector<std::string> pluginCandidates();

// $QUENLATRO_PLUGIN when set, else the first candidate that exists; a usage
// error naming every place looked at when none does.
std::string locatePlugin();

}  // namespace qsim

#endif  // QUENLATRO_SIM_PLUGIN_PATH_H
