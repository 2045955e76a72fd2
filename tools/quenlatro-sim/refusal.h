// refusal.h - the options behind a message the block refused with.
#ifndef QUENLATRO_SIM_REFUSAL_H
#define QUENLATRO_SIM_REFUSAL_H

#include <string>

namespace qsim {

// The line printed after "the block refused: <message>": which of the
// tool's options produce what the message is about.
std::string refusalHint(const std::string &message);

}  // namespace qsim

#endif  // QUENLATRO_SIM_REFUSAL_H
