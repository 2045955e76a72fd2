// cli.h - what every part of quenlatro-sim shares: the exit codes, the error
// that carries one of them to main, and the subcommand table's entry type.
#ifndef QUENLATRO_SIM_CLI_H
#define QUENLATRO_SIM_CLI_H

#include <stdexcept>
#include <string>
#include <vector>

namespace qsim {

enum ExitCode {
    kExitOk = 0,
    kExitBlockRefused = 1,  // the block posted or raised a message
    kExitUsage = 2,         // bad usage, or a missing, unreadable or malformed file
    kExitSelfCheck = 3,     // the demo's output is not the direct convolution
};

// Thrown anywhere below main; main prints the message and exits with code.
class CliError : public std::runtime_error {
public:
    CliError(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

inline CliError usageError(const std::string &message) { return CliError(kExitUsage, message); }
inline CliError fileError(const std::string &file, const std::string &message) {
    return CliError(kExitUsage, file + ": " + message);
}
inline CliError fileError(const std::string &file, long line, const std::string &message) {
    return CliError(kExitUsage, file + ":" + std::to_string(line) + ": " + message);
}
inline CliError blockRefused(const std::string &message) {
    return CliError(kExitBlockRefused, message);
}

// One subcommand: its name, a one-line description for the tool's help, its
// own help text, and the function that runs it on the arguments after its name.
struct Subcommand {
    const char *name;
    const char *summary;
    const char *help;
    int (*run)(const std::vector<std::string> &args);
};

// The table main dispatches on (subcommands.cpp). Adding a subcommand is one
// entry there and one file defining its run function and help text.
const std::vector<Subcommand> &subcommands();
const Subcommand *findSubcommand(const std::string &name);

}  // namespace qsim

#endif  // QUENLATRO_SIM_CLI_H
