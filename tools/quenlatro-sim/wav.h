// wav.h - WAV files through libsndfile.
#ifndef QUENLATRO_SIM_WAV_H
#define QUENLATRO_SIM_WAV_H

#include <string>

#include "signal.h"

namespace qsim {

// True when path ends in .wav (any case).
bool isWavPath(const std::string &path);

// Reads every channel as doubles (PCM scaled to -1..1); sampleRate is set.
Signal readWav(const std::string &path);

// Writes a real signal as 32-bit float WAV at the given whole sample rate to
// the file at path (a temporary file of an OutputSet).
void writeWav(const std::string &path, const std::string &shownName, const Signal &signal,
              int sampleRate);

}  // namespace qsim

#endif  // QUENLATRO_SIM_WAV_H
