// limits.h - the sizes quenlatro-sim refuses past, so that a mistyped option
// or a hostile file ends with a message instead of exhausting the memory.
#ifndef QUENLATRO_SIM_LIMITS_H
#define QUENLATRO_SIM_LIMITS_H

#include <cstdint>
#include <string>

namespace qsim {

constexpr int64_t kMaxMatrixCoefficients = int64_t(1) << 27;  // polyphase matrix
constexpr int64_t kMaxDelayLineSamples = int64_t(1) << 28;    // channels x coefficients
constexpr int64_t kMaxFrameSamples = int64_t(1) << 26;        // per channel and frame
constexpr int64_t kMaxFrameElements = int64_t(1) << 27;       // all channels of a frame
constexpr std::size_t kMaxLineBytes = std::size_t(16) << 20;  // one line of a text file
constexpr int64_t kMaxColumns = 65536;                        // values in one row

// "2^27 (134217728)", for messages.
inline std::string powerOfTwoText(int64_t value) {
    int exponent = 0;
    while ((int64_t(1) << exponent) < value) ++exponent;
    return "2^" + std::to_string(exponent) + " (" + std::to_string(value) + ")";
}

}  // namespace qsim

#endif  // QUENLATRO_SIM_LIMITS_H
