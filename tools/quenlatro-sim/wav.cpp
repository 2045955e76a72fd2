// wav.cpp - WAV reading and writing with libsndfile.
#include "wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli.h"
#include "files.h"

namespace qsim {

// Lower-cases a copy of the last four characters and compares it with ".wav", so "A.WAV" passes
// and a path under four characters does not.
bool isWavPath(const std::string &path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".wav";
}

}  // namespace qsim
