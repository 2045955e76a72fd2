// wav.h - WAV files through libsndfile.
#ifndef QUENLATRO_SIM_WAV_H
#define QUENLATRO_SIM_WAV_H

#include <string>

#include "signal.h"

namespace qsim {

// True when path ends in .wav (any case).
bool isWavPath(const std::string &path);

}  // namespace qsim

#endif  // QUENLATRO_SIM_WAV_H
