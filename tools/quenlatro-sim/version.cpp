// version.cpp - the project version from the build, and the commit from the
// header the build writes at each build.
#include "version.h"

#include "quenlatro_commit.h"

namespace qsim {

const char *projectVersion() { return QUENLATRO_VERSION; }

const char *buildCommit() { return QUENLATRO_COMMIT; }

std::string versionText() {
    std::string text = projectVersion();
    if (*buildCommit() != '\0') text += std::string(" (commit ") + buildCommit() + ")";
    return text;
}

}  // namespace qsim
