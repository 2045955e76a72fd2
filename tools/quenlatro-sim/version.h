// version.h - the tool's version as --version and the summaries print it.
#ifndef QUENLATRO_SIM_VERSION_H
#define QUENLATRO_SIM_VERSION_H

#include <string>

namespace qsim {

// The project version, e.g. "1.0".
const char *projectVersion();
// The commit the tool was built from ("" outside a git checkout).
const char *buildCommit();
// "1.0 (commit 0123456789ab)", or "1.0" without a commit.
std::string versionText();

}  // namespace qsim

#endif  // QUENLATRO_SIM_VERSION_H
