// cmd_design.cpp - "design": the prototype lowpass alone, written as taps or
// as the polyphase matrix, with its response measured on the taps.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "design.h"
#include "design_options.h"
#include "files.h"
#include "numbers.h"
#include "version.h"

namespace qsim {

// Designs one decimation lowpass and writes its taps, or the same taps arranged as a polyphase
// matrix, to a file or to standard output. runDesign settles the options, obtains the design,
// renders the whole result into one string and only then sets up an output, so a design that
// throws leaves the target as it was. The summary follows on stderr once the data is out, which
// keeps a pipe on standard output free of it.
const char kDesignHelp[] =
    "usage: quenlatro-sim design [--decimation D] [design options] [--rate HZ]\n"
    "                            [--matrix] [--output FILE] [--quiet]\n"
    "\n"
    "Designs the lowpass that run and demo use for decimation by D (liquid-dsp)\n"
    "and writes its taps, one per line with 17 significant digits, or with\n"
    "--matrix the polyphase matrix that --filter reads (one row per line, D\n"
    "columns separated by commas). The summary on stderr gives the pass-band\n"
    "ripple and the stop-band attenuation measured on the taps.\n"
    "  --decimation D      decimation factor, 1 to 4096 (default 4); the length is\n"
    "                      a whole number of D polyphase rows\n"
    "  --rate HZ           the input's sample rate, for band edges given in Hz\n"
    "  --matrix            write the polyphase matrix instead of the taps\n"
    "  --output FILE       write to FILE (default: standard output)\n"
    "  --quiet             no summary on stderr\n"
    "\n"
    "Example:\n"
    "  quenlatro-sim design --decimation 4 --attenuation 80 --method equiripple \\\n"
    "                       --output taps.txt\n"
    "  quenlatro-sim design --decimation 6 --rate 48000 --passband 3kHz --stopband 4kHz \\\n"
    "                       --matrix --output polyphase.txt\n"
    "\n";

namespace {

// Compared while the factor is still a long long, so the later narrowing to int cannot change it.
constexpr long long kMaxDesignedDecimation = 4096;

// Band edges are fractions of the input rate; a rate of 0 means none was given and drops the Hz
// part. For example 0 to 0.0625 at 48000 reads "0 to 0.0625 of the input rate (0 to 3000 Hz)".
std::string edges(double from, double to, double rate) {
    // Four %.6g numbers take at most 13 characters each, so with the fixed words the text stays
    // well under 160.
    char text[160];
    if (rate > 0.0)
        std::snprintf(text, sizeof text, "%.6g to %.6g of the input rate (%.6g to %.6g Hz)", from,
                      to, from * rate, to * rate);
    else
        std::snprintf(text, sizeof text, "%.6g to %.6g of the input rate", from, to);
    return text;
}

}  // namespace

int runDesign(const std::vector<std::string> &args) {
    static const std::string help = std::string(kDesignHelp) + kDesignOptionsHelp;
    if (wantsHelp(args, help.c_str())) return kExitOk;
    AcceptedOptions accepted;
    addDesignOptions(accepted);
    accepted.valued.insert({"--decimation", "--rate", "--output"});
    accepted.switches.insert({"--matrix", "--quiet"});
    ParsedOptions parsed = parseOptions("design", args, accepted);
    long long d = 4;
    if (const std::string *v = parsed.get("--decimation")) {
        d = positiveInteger("--decimation", *v);
        if (d > kMaxDesignedDecimation)
            throw usageError("--decimation " + *v + ": the tool designs filters up to D = " +
                             std::to_string(kMaxDesignedDecimation));
    }
    // Zero stands for "no rate" both in resolveDesignSpec and in edges.
    double rate = 0.0;
    if (const std::string *v = parsed.get("--rate")) rate = positiveReal("--rate", *v);
    const DesignKnobs knobs = readDesignKnobs(parsed);
    const int dd = static_cast<int>(d);
    // Without any knob the default design for D is used, and --rate then only adds Hz to the
    // summary.
    LowpassDesign design = knobs.any() ? designLowpass(resolveDesignSpec(knobs, dd, rate), dd)
                                       : designDecimationLowpass(dd);

    // polyphaseMatrix takes complex taps, so the real ones are widened with zero imaginary parts;
    // that is why the matrix output below prints real() alone.
    std::vector<std::complex<double>> prototype(design.taps.begin(), design.taps.end());
    int rows = 0;
    // Computed even when the taps are what gets written, because the summary prints the row count
    // that this call stores in rows.
    std::vector<std::complex<double>> matrix = polyphaseMatrix(prototype, dd, rows);
    std::string text;
    if (parsed.has("--matrix")) {
        // The matrix is stored column by column, rows values to a column, while the text goes row
        // by row. With D = 4 and 3 rows, row 1 of column 2 is element 2 * 3 + 1 = 7.
        for (int r = 0; r < rows; ++r) {
            for (int p = 0; p < dd; ++p) {
                if (p > 0) text += ",";
                text += formatReal(matrix[static_cast<std::size_t>(p) * static_cast<std::size_t>(rows) +
                                          static_cast<std::size_t>(r)].real());
            }
            text += "\n";
        }
    } else {
        for (double tap : design.taps) text += formatReal(tap) + "\n";
    }
    const std::string *output = parsed.get("--output");
    if (output != nullptr) {
        // The handlers are in place before the output set exists, so an interruption during the
        // write finds them installed.
        installCleanupHandlers();
        OutputSet files;
        OutputFile &file = files.add(*output, "--output");
        file.write(text.data(), text.size());
        // Order matters: the file is finished before commit puts it at its final name.
        file.finish();
        files.commit();
    } else {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    if (!parsed.has("--quiet")) {
        std::FILE *out = stderr;
        std::fprintf(out, "quenlatro-sim design: lowpass for D = %d\n", dd);
        std::fprintf(out, "  version      %s\n", versionText().c_str());
        // A pass-through has no band edges or measured figures to show, so only its size is
        // printed.
        if (design.passThrough) {
            std::fprintf(out, "  filter       pass-through {1, 0}: D = 1 leaves no band to protect\n");
            std::fprintf(out, "               polyphase matrix %d x %d\n", rows, dd);
        } else {
            std::fprintf(out, "  filter       %s\n", describeDesign(design).c_str());
            std::fprintf(out, "               polyphase matrix %d x %d\n", rows, dd);
            std::fprintf(out, "  pass band    %s\n", edges(0.0, design.asked.passband, rate).c_str());
            // The stop band runs up to 0.5, the Nyquist limit: an edge of 0.125 at 48000 prints as
            // 6000 to 24000 Hz.
            std::fprintf(out, "  stop band    %s\n", edges(design.asked.stopband, 0.5, rate).c_str());
            // The ripple bound is not an option of its own here; it is derived from the
            // attenuation asked for.
            std::fprintf(out, "  ripple       %.4g dB peak to peak in the pass band (at most %.4g dB)\n",
                         design.achieved.rippleDb, allowedRippleDb(design.asked.attenuation));
            std::fprintf(out, "  attenuation  %.2f dB in the stop band (at least %.4g dB)\n",
                         design.achieved.attenuationDb, design.asked.attenuation);
        }
        if (output != nullptr) std::fprintf(out, "  wrote        %s\n", output->c_str());
    }
    return kExitOk;
}

}  // namespace qsim
