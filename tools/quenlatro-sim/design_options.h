// design_options.h - the options that shape the designed lowpass
// (--passband, --stopband, --attenuation, --method), shared by every
// subcommand that designs one.
#ifndef QUENLATRO_SIM_DESIGN_OPTIONS_H
#define QUENLATRO_SIM_DESIGN_OPTIONS_H

#include <optional>
#include <string>

#include "design.h"

namespace qsim {

struct AcceptedOptions;
struct ParsedOptions;

// A band edge as given: a fraction of the input rate, or Hz ("4800Hz", "4.8kHz").
struct Frequency {
    double value = 0.0;
    bool hz = false;
    std::string text;
};

struct DesignKnobs {
    std::optional<Frequency> passband, stopband;
    std::optional<double> attenuation;
    std::optional<DesignMethod> method;
    bool any() const { return passband || stopband || attenuation || method; }
};

extern const char kDesignOptionsHelp[];
void addDesignOptions(AcceptedOptions &accepted);
DesignKnobs readDesignKnobs(const ParsedOptions &options);

// The targets for decimation by d: the knobs given, defaultDesignSpec(d) for
// the rest. rate is the input's rate in Hz, 0 when it is not known (then a
// value in Hz is a usage error). Edges must satisfy 0 < pass < stop < 0.5.
DesignSpec resolveDesignSpec(const DesignKnobs &knobs, int d, double rate);

}  // namespace qsim

#endif  // QUENLATRO_SIM_DESIGN_OPTIONS_H
