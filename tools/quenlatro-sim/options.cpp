// options.cpp - command-line parsing.
#include "options.h"

#include <cmath>
#include <cstdlib>

#include "cli.h"
#include "numbers.h"
#include "table.h"

namespace qsim {

// Turns a subcommand's arguments into named text values, and those into typed block settings.
// addBlockOptions and addRunOptions fill the set of accepted names, parseOptions checks the
// arguments against it, and readBlockOptions then looks the values up by name, so the order is
// add, parse, read. Numbers that the block judges are kept as a UserNumber, while frame size and
// sample time must pass positiveInteger or positiveReal here. The first argument that breaks a
// rule throws a usage error, so the caller gets no partly filled result.
ParsedOptions parseOptions(const std::string &subcommand, const std::vector<std::string> &args,
                           const AcceptedOptions &accepted) {
    ParsedOptions parsed;
    const std::string hint = " (see: quenlatro-sim " + subcommand + " --help)";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // The size test also refuses a bare "--", so there is no marker that ends the options.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            throw usageError("unexpected argument \"" + arg + "\"" + hint);
        std::string name = arg;
        std::optional<std::string> value;
        // The split is at the first '=', so "--plugin=a=b" gives the value "a=b". "--ic=" gives an
        // empty value, which still counts as given.
        std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // has() looks at switches and values alike, so "--ic 1 --ic=2" is caught whichever form
        // comes second.
        if (parsed.has(name)) throw usageError(name + " is given twice" + hint);
        if (accepted.switches.count(name) != 0) {
            if (value) throw usageError(name + " takes no value" + hint);
            parsed.switches.insert(name);
        } else if (accepted.valued.count(name) != 0) {
            if (!value) {
                if (i + 1 >= args.size()) throw usageError(name + " needs a value" + hint);
                // The next argument is taken whatever it looks like, which is what lets
                // "--channels -1" work. Advancing i keeps the loop from reading it again as an
                // option.
                value = args[++i];
            }
            parsed.values[name] = *value;
        } else {
            throw usageError("unknown option " + name + hint);
        }
    }
    return parsed;
}

// The extern declaration in options.h gives this const array external linkage; without it the
// array would be private to this file.
const char kBlockOptionsHelp[] =
    "Block options:\n"
    "  --filter FILE       polyphase matrix, one row per line, columns separated by\n"
    "                      commas or blanks; complex values as a+bj\n"
    "  --taps FILE         prototype impulse response (one value per line or comma\n"
    "                      separated); arranged into D columns: column p, row r\n"
    "                      holds h[r*D + D-1-p], zero padded to whole rows\n"
    "                      (neither: a lowpass for the output band, designed with\n"
    "                      liquid-dsp; see the design options)\n"
    "  --decimation D      decimation factor (default 4, or the matrix's columns)\n"
    "  --channels N        channels; -1 for sample-based input (default: the input\n"
    "                      file's column count, else 1)\n"
    "  --framing 1|2       1 keeps the frame size, 2 keeps the frame rate (default 2)\n"
    "  --ic LIST           output initial conditions, comma separated (default none)\n"
    "  --plugin PATH       the plug-in library to load (default: $QUENLATRO_PLUGIN,\n"
    "                      else libquenlatro.so beside the program or in ../lib)\n"
    "The values of --decimation, --channels, --framing and --ic go to the block as\n"
    "given, and the block judges them.\n";

const char kRunOptionsHelp[] =
    "Run options:\n"
    "  --frame-size F      samples per channel in one input frame (default 64*D);\n"
    "                      ignored for sample-based input\n"
    "  --tasking single|multi   the model's tasking mode (default single)\n"
    "  --sample-time T     seconds between input samples (default: 1/rate of a WAV\n"
    "                      input, else 1)\n";

// A name listed here must also be read in readBlockOptions, or it would be accepted and then
// ignored.
void addBlockOptions(AcceptedOptions &accepted) {
    for (const char *name :
         {"--filter", "--taps", "--decimation", "--channels", "--framing", "--ic", "--plugin"})
        accepted.valued.insert(name);
    addDesignOptions(accepted);
}

// Kept apart from the block options so that a subcommand can leave these out. readBlockOptions
// then finds no value for them and keeps the defaults.
void addRunOptions(AcceptedOptions &accepted) {
    for (const char *name : {"--frame-size", "--tasking", "--sample-time"})
        accepted.valued.insert(name);
}

// A number flagged complex is refused even if its imaginary part is zero.
std::optional<long long> UserNumber::whole(long long lo, long long hi) const {
    if (complex) return std::nullopt;
    double v = value.real();
    // Infinity equals its own floor, so the floor test alone would let it through.
    if (!std::isfinite(v) || std::floor(v) != v) return std::nullopt;
    // The range is checked before the cast because converting a double that long long cannot hold
    // is undefined. The bounds are compared as doubles, which are exact up to 2^53.
    if (v < static_cast<double>(lo) || v > static_cast<double>(hi)) return std::nullopt;
    return static_cast<long long>(v);
}

namespace {

// Checks only that the text is a number. Zero, negative, fractional and complex values pass
// through for the block to judge.
UserNumber userNumber(const std::string &option, const std::string &text) {
    std::optional<ParsedNumber> number = parseNumber(text);
    if (!number) throw usageError(option + ": \"" + text + "\" is not a number");
    return UserNumber{number->value, number->complex};
}

}  // namespace

long long positiveInteger(const std::string &option, const std::string &text) {
    std::optional<ParsedNumber> number = parseNumber(text);
    std::optional<long long> value;
    // The upper bound is 2^40, or 1099511627776. Zero, 2.5 and larger values leave value empty and
    // end in the same error as text that is no number.
    if (number) value = UserNumber{number->value, number->complex}.whole(1, 1LL << 40);
    if (!value) throw usageError(option + ": \"" + text + "\" is not a positive whole number");
    return *value;
}

double positiveReal(const std::string &option, const std::string &text) {
    std::optional<ParsedNumber> number = parseNumber(text);
    // The empty case is tested first because the later tests dereference number. NaN needs
    // isfinite, since NaN <= 0.0 is false.
    if (!number || number->complex || !std::isfinite(number->value.real()) ||
        number->value.real() <= 0.0)
        throw usageError(option + ": \"" + text + "\" is not a positive number");
    return number->value.real();
}

// Fields stay at their defaults unless the option was given, so an empty optional means "not
// given". inputRate is not set here and stays 0.
BlockOptions readBlockOptions(const ParsedOptions &options) {
    BlockOptions block;
    if (const std::string *v = options.get("--filter")) block.filterFile = *v;
    if (const std::string *v = options.get("--taps")) block.tapsFile = *v;
    if (block.filterFile && block.tapsFile)
        throw usageError("give either --filter or --taps, not both");
    if (const std::string *v = options.get("--decimation"))
        block.decimation = userNumber("--decimation", *v);
    if (const std::string *v = options.get("--channels"))
        block.channels = userNumber("--channels", *v);
    if (const std::string *v = options.get("--framing")) block.framing = userNumber("--framing", *v);
    if (const std::string *v = options.get("--ic")) block.ic = parseList("--ic", *v, block.icComplex);
    if (const std::string *v = options.get("--frame-size"))
        block.frameSize = positiveInteger("--frame-size", *v);
    if (const std::string *v = options.get("--tasking")) {
        if (*v == "single") block.tasking = runner::Tasking::Single;
        else if (*v == "multi") block.tasking = runner::Tasking::Multi;
        else throw usageError("--tasking: \"" + *v + "\" is neither single nor multi");
    }
    if (const std::string *v = options.get("--sample-time"))
        block.sampleTime = positiveReal("--sample-time", *v);
    if (const std::string *v = options.get("--plugin")) {
        // An empty plugin field stands for the built plug-in, so "--plugin=" would otherwise pass
        // silently as no option at all.
        if (v->empty()) throw usageError("--plugin: the path is empty");
        block.plugin = *v;
    }
    block.design = readDesignKnobs(options);
    if (block.design.any() && (block.filterFile || block.tapsFile))
        throw usageError("--passband, --stopband, --attenuation and --method shape the designed "
                         "filter; they do not apply with --filter or --taps");
    return block;
}

}  // namespace qsim
