// design_options.cpp - parsing and checking the design options.
#include "design_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "numbers.h"
#include "options.h"

namespace qsim {

namespace {

// liquid-dsp designs in single precision: below some -130 dB its taps'
// rounding fills the stop band, so the tool designs up to 120 dB.
constexpr double kMinAttenuation = 10.0, kMaxAttenuation = 120.0;

// Strips a unit, parses what is left and scales it to Hz: "4.8kHz" gives 4800 with hz set, "0.04"
// stays a fraction. Conversion to a fraction waits for fraction(), since the rate is not known
// here.
Frequency frequency(const std::string &option, const std::string &text) {
    Frequency f;
    // Keeps the user's own spelling for the error message in fraction().
    f.text = text;
    std::string number = text;
    double scale = 1.0;
    // kHz must be tried first, because it also ends in "Hz": the other order would leave "4.8k",
    // with the wrong scale.
    for (const char *suffix : {"kHz", "Hz"}) {
        const std::string s = suffix;
        // The strict comparison leaves a bare "Hz" whole, so a unit is only removed when something
        // stands before it.
        if (number.size() > s.size() && number.compare(number.size() - s.size(), s.size(), s) == 0) {
            number.erase(number.size() - s.size());
            f.hz = true;
            scale = s == "kHz" ? 1000.0 : 1.0;
            break;
        }
    }
    std::optional<ParsedNumber> parsed = parseNumber(number);
    // Refusing zero and negative values here is what keeps the pass band above 0;
    // resolveDesignSpec checks only the upper limits.
    if (!parsed || parsed->complex || !std::isfinite(parsed->value.real()) ||
        parsed->value.real() <= 0.0)
        throw usageError(option + ": \"" + text +
                         "\" is not a positive frequency (a fraction of the input rate, or Hz "
                         "as in 4800Hz or 4.8kHz)");
    f.value = parsed->value.real() * scale;
    return f;
}

// Formats values for the error messages with up to six significant digits and no trailing zeros,
// so 120.0 prints as 120.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

double fraction(const std::string &option, const Frequency &f, double rate) {
    if (!f.hz) return f.value;
    // Also catches a NaN rate. With a known rate, 4800 Hz at 48000 Hz becomes 0.1.
    if (!(rate > 0.0))
        throw usageError(option + " " + f.text +
                         ": a frequency in Hz needs the input's rate (a WAV input, or "
                         "--sample-time)");
    return f.value / rate;
}

}  // namespace

const char kDesignOptionsHelp[] =
    "Design options (the designed lowpass only; not with --filter or --taps):\n"
    "  --passband F        pass band edge (default 0.4/D)\n"
    "  --stopband F        stop band edge (default 0.5/D, the output's Nyquist\n"
    "                      frequency); F is a fraction of the input rate, or Hz\n"
    "                      with a known rate (4800Hz, 4.8kHz); 0 < pass < stop < 0.5\n"
    "  --attenuation DB    least stop-band attenuation, 10 to 120 dB (default 60)\n"
    "  --method kaiser|equiripple\n"
    "                      Kaiser window (default) or Parks-McClellan with equal\n"
    "                      weights (liquid-dsp's firdespm); the length grows in\n"
    "                      whole polyphase rows until the taps measure at least the\n"
    "                      attenuation and a pass-band ripple of at most\n"
    "                      20 log10((1+e)/(1-e)) dB, e = 10^(-DB/20)\n";

void addDesignOptions(AcceptedOptions &accepted) {
    // These names must match the ones readDesignKnobs looks up.
    for (const char *name : {"--passband", "--stopband", "--attenuation", "--method"})
        accepted.valued.insert(name);
}

// Options not given stay empty rather than taking a default, because the default edges depend on
// the decimation, which is first known in resolveDesignSpec.
DesignKnobs readDesignKnobs(const ParsedOptions &options) {
    DesignKnobs knobs;
    if (const std::string *v = options.get("--passband")) knobs.passband = frequency("--passband", *v);
    if (const std::string *v = options.get("--stopband")) knobs.stopband = frequency("--stopband", *v);
    if (const std::string *v = options.get("--attenuation")) {
        double a = positiveReal("--attenuation", *v);
        // Both limits are themselves accepted.
        if (a < kMinAttenuation || a > kMaxAttenuation)
            throw usageError("--attenuation: " + *v + " dB is outside what the tool designs (" +
                             number(kMinAttenuation) + " to " + number(kMaxAttenuation) + " dB)");
        knobs.attenuation = a;
    }
    if (const std::string *v = options.get("--method")) {
        if (*v == "kaiser") knobs.method = DesignMethod::Kaiser;
        else if (*v == "equiripple") knobs.method = DesignMethod::Equiripple;
        else throw usageError("--method: \"" + *v + "\" is neither kaiser nor equiripple");
    }
    return knobs;
}

// Overlays the given knobs on the defaults for d, then checks the combined result, so a given edge
// can clash with a default one.
DesignSpec resolveDesignSpec(const DesignKnobs &knobs, int d, double rate) {
    DesignSpec asked = defaultDesignSpec(d);
    if (knobs.passband) asked.passband = fraction("--passband", *knobs.passband, rate);
    if (knobs.stopband) asked.stopband = fraction("--stopband", *knobs.stopband, rate);
    if (knobs.attenuation) asked.attenuation = *knobs.attenuation;
    if (knobs.method) asked.method = *knobs.method;
    // For d = 1 the default stop band starts at exactly 0.5 and is refused here, so designing a
    // filter at d = 1 requires --stopband.
    if (!(asked.stopband < 0.5))
        throw usageError("--stopband: the stop band must start below half the input rate (" +
                         number(asked.stopband) + " of the rate is not)");
    // With d = 10, --passband 0.06 alone fails because the default stop band starts at 0.05. Both
    // this test and the one above are negated so that a NaN is refused too.
    if (!(asked.passband < asked.stopband))
        throw usageError("--passband: the pass band must end below the stop band (pass band " +
                         number(asked.passband) + ", stop band " + number(asked.stopband) +
                         " of the input rate)");
    return asked;
}

}  // namespace qsim
