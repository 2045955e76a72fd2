// validator.h - drives a plug-in through lifecycle variations a host may
// produce and reports each check: re-initialisation after output calls,
// repeated parameter checks, output calls in minor time steps, calls without
// hits, widths and sample times settled from either port first, several
// configurations, and refusals with their exact texts.
#ifndef QUENLATRO_RUNNER_VALIDATOR_H
#define QUENLATRO_RUNNER_VALIDATOR_H

#include <string>
#include <vector>

#include "runner/host.h"

namespace runner {

struct ValidationCheck {
    std::string name;           // "<check> [<configuration>]"
    bool passed = false;
    std::string detail;         // what the check saw
};

// Runs every check on every configuration; one entry per check and configuration.
std::vector<ValidationCheck> validatePlugin(const Plugin &plugin);

}  // namespace runner

#endif  // QUENLATRO_RUNNER_VALIDATOR_H
