// plugin_path.cpp - finding the plug-in relative to the program, so that a
// moved build or install tree works unchanged.
#include "plugin_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli.h"

namespace qsim {

namespace {

constexpr const char kPluginFile[] = "libquenlatro.so";

// The directory of the running program, from /proc/self/exe (symbolic links
// resolved: a link to the tool elsewhere still finds the tree it lies in).
std::string programDirectory() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    return self.parent_path().string();
}

}  // namespace

std::vector<std::string> pluginCandidates() {
    std::vector<std::string> candidates;
    const std::string dir = programDirectory();
    if (dir.empty()) return candidates;
    for (const char *relative : {"", "../lib/", "../"})
        candidates.push_back(
            std::filesystem::path(dir + "/" + relative + kPluginFile).lexically_normal().string());
    return candidates;
}

std::string locatePlugin() {
    // A path from the environment is taken as given: loading it says why it fails.
    const char *fromEnvironment = std::getenv("QUENLATRO_PLUGIN");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    std::string looked;
    for (const std::string &candidate : pluginCandidates()) {
        if (::access(candidate.c_str(), F_OK) == 0) return candidate;
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    throw usageError("cannot find the plug-in " + std::string(kPluginFile) + " (looked for " +
                     (looked.empty() ? std::string("the program's directory") : looked) +
                     "); set QUENLATRO_PLUGIN or give --plugin PATH");
}

}  // namespace qsim
