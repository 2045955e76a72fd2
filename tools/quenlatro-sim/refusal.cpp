// refusal.cpp - the block's messages mapped to the options that set what
// each one judges. The block's texts are matched by their start.
#include "refusal.h"

namespace qsim {

namespace {

// Turns a refusal message into the option text that goes with it. refusalHint walks a constant
// table from the top, compares the start of the message with each entry's first words, and words
// its answer around the options of the first entry that matches. A message that matches no entry
// gets a general list of the block's options.
struct Hint {
    const char *start;    // the message's first words
    const char *options;  // what sets the value the message is about
};

// The first match wins, so an entry whose start extends another entry's start must stand above it.
// The comparison is exact, letter case and punctuation included.
const Hint kHints[] = {
    {"Decimation factor must be", "--decimation"},
    {"Number of channels must be", "--channels"},
    {"The valid choices for output framing", "--framing"},
    {"Decimation filter must be a polyphase matrix", "--filter, --taps or --decimation"},
    {"For proper operation, the number of filter coefficients", "--filter, --taps or --decimation"},
    {"Output buffer initial conditions must be numeric", "--ic"},
    {"Invalid number of output buffer initial conditions", "--ic"},
    {"Output initial conditions vector has incorrect dimensions", "--ic"},
    {"Complex output initial conditions are not allowed", "--ic, or a complex --input or filter"},
    {"The input frame size must be a multiple of the decimation factor",
     "--frame-size or --decimation"},
    {"(Input port width)/(Output port width) must equal the decimation factor",
     "--frame-size or --decimation"},
    {"The port width must be a multiple of the number of channels", "--channels or --frame-size"},
    {"Input port width must equal output port width", "--framing or --channels"},
    {"The work vectors for this filter and port width are too large",
     "--filter, --taps, --frame-size or --channels"},
    {"If the input or filter coefficients are complex", "--input, --filter or --taps"},
    {"Continuous sample times not allowed", "--sample-time"},
    {"Input to block must have a discrete sample time", "--sample-time"},
    {"Non-zero sample time offsets not allowed", "--sample-time"},
    {"Sample time propagation failed", "--sample-time, --framing or --tasking"},
};

}  // namespace

std::string refusalHint(const std::string &message) {
    for (const Hint &hint : kHints) {
        const std::string start = hint.start;
        // A message shorter than start compares unequal, so it needs no length check of its own.
        if (message.compare(0, start.size(), start) == 0) {
            const std::string options = hint.options;
            // The wording of the table decides singular or plural: "--ic" gives "the option that
            // sets it", while "--framing or --channels" contains " or " and gives "the options
            // that set it".
            const bool several = options.find(',') != std::string::npos ||
                                 options.find(" or ") != std::string::npos;
            return std::string(several ? "the options that set it: " : "the option that sets it: ") +
                   options;
        }
    }
    return "the block's options: --filter, --taps, --decimation, --channels, --framing, --ic "
           "(see: quenlatro-sim run --help)";
}

}  // namespace qsim
