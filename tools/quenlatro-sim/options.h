// options.h - command-line parsing: generic "--name value" options and the
// block options that every subcommand shares.
#ifndef QUENLATRO_SIM_OPTIONS_H
#define QUENLATRO_SIM_OPTIONS_H

#include <complex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "design_options.h"
#include "runner/simulation.h"

namespace qsim {

// The options a subcommand accepts: names with a value, and switches.
struct AcceptedOptions {
    std::set<std::string> valued;
    std::set<std::string> switches;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // name (with "--") to value
    std::set<std::string> switches;
    bool has(const std::string &name) const {
        return values.count(name) != 0 || switches.count(name) != 0;
    }
    const std::string *get(const std::string &name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Parses "--name value" and "--name=value". An unknown option, a missing
// value, a repeated option or a positional argument is a usage error that
// names the subcommand.
ParsedOptions parseOptions(const std::string &subcommand, const std::vector<std::string> &args,
                           const AcceptedOptions &accepted);

// The block options and the run options built on them.
// The block's own options (--filter ... --ic, --plugin), and the options of
// a run (--frame-size, --tasking, --sample-time).
extern const char kBlockOptionsHelp[];
extern const char kRunOptionsHelp[];
void addBlockOptions(AcceptedOptions &accepted);
void addRunOptions(AcceptedOptions &accepted);

// A number as the user wrote it: real, or complex when written as a+bj.
struct UserNumber {
    std::complex<double> value;
    bool complex = false;
    // The value as a whole number when it is a real, finite integer in [lo, hi].
    std::optional<long long> whole(long long lo, long long hi) const;
};

struct BlockOptions {
    std::optional<std::string> filterFile, tapsFile;
    std::optional<UserNumber> decimation, channels, framing;
    std::vector<std::complex<double>> ic;
    bool icComplex = false;
    std::optional<long long> frameSize;
    runner::Tasking tasking = runner::Tasking::Single;
    std::optional<double> sampleTime;
    std::string plugin;  // empty: the built plug-in
    DesignKnobs design;      // the designed lowpass's knobs
    double inputRate = 0.0;  // Hz, when known: for design knobs given in Hz
};

BlockOptions readBlockOptions(const ParsedOptions &options);

// A positive whole number option of the tool's own (not judged by the block).
long long positiveInteger(const std::string &option, const std::string &text);
double positiveReal(const std::string &option, const std::string &text);

}  // namespace qsim

#endif  // QUENLATRO_SIM_OPTIONS_H
