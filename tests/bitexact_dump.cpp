// bitexact_dump - runs a fixed set of sizes calls, code-generation records
// and simulations through the built plug-in and writes every double they
// produce as the hex of its bits, one line per result. Builds for different
// targets (64-bit, 32-bit x86, 32-bit Windows) must write identical files.
//
//   quenlatro_bitexact_dump OUT [REFERENCE]
//
// With REFERENCE, OUT is compared with it byte for byte; the first line that
// differs is reported and the exit status is 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/codegen_render.h"
#include "runner/host.h"
#include "runner/simulation.h"

namespace {

using runner::ArrayPtr;
using runner::BlockParams;

// Builds one text from a fixed list of cases and writes it to a file, so that runs on different
// targets can be compared byte for byte. Three passes append to the same stream in turn: sizes
// calls, code-generation records, simulations. Each pass walks cases() and seeds its data from the
// position in that list, so the order of cases and passes is part of the output. Doubles from the
// plug-in go through hex() or hexList(), which keeps decimal formatting out of the comparison.
// main() then writes the text and, if asked, compares it with a reference.
std::string hex(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit backwards, so the highest bits come first and leading zeros stay:
    // 1.0 gives 3ff0000000000000 and -0.0 gives 8000000000000000.
    for (int i = 15; i >= 0; --i, bits >>= 4) out[static_cast<size_t>(i)] = digits[bits & 0xf];
    return out;
}

// A space goes before every value, so an empty list adds nothing after the caller's label.
std::string hexList(const std::vector<double> &values) {
    std::string out;
    for (double v : values) {
        out += ' ';
        out += hex(v);
    }
    return out;
}

// Deterministic values in [-1, 1) with a full 53-bit mantissa, from integer
// arithmetic only, so every target starts from the same bits.
class Values {
public:
    // The product wraps modulo 2^64, which unsigned arithmetic defines on every target. Seed 0
    // gives state 1.
    explicit Values(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The shifted state is below 2^53, so after subtracting 2^52 it converts to double without
        // rounding, and dividing by a power of two is exact as well. 0 gives -1.0, 2^52 gives 0.0,
        // and the largest value gives 1 - 2^-52.
        return static_cast<double>(static_cast<int64_t>(state_ >> 11) - (int64_t(1) << 52)) /
               4503599627370496.0;  // 2^52
    }
    // Advances the state by count values, so the order of take() calls decides which data each
    // caller gets.
    std::vector<double> take(size_t count) {
        std::vector<double> out(count);
        for (double &v : out) v = next();
        return out;
    }

private:
    uint64_t state_;
};

struct Case {
    const char *name;
    int32_t rows, columns;   // FILTER shape; D = columns
    bool complexFilter;
    double numChans, framing;
    std::vector<double> ic;
    int32_t width;           // input port width
    bool complexInput;
    runner::Tasking tasking;
    double inputTs;
    int32_t frames;          // input frames fed
};

// The imaginary parts are drawn after the real ones, so a complex filter has the same real parts
// as a real filter of that shape and seed.
BlockParams paramsFor(const Case &c, uint64_t seed) {
    Values values(seed);
    const size_t taps = static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns);
    std::vector<double> re = values.take(taps);
    BlockParams p = runner::makeParams(c.rows, c.columns, re, c.numChans, c.framing, c.ic);
    if (c.complexFilter) p.filter = runner::makeComplexMatrix(c.rows, c.columns, re, values.take(taps));
    return p;
}

// count initial conditions: 0.125, -0.25, 0.375, ...
std::vector<double> ramp(int count) {
    std::vector<double> out;
    // Multiples of 1/8 are exact in binary, so the initial conditions add no rounding of their
    // own.
    for (int i = 1; i <= count; ++i) out.push_back((i % 2 ? 0.125 : -0.125) * i);
    return out;
}

// The position in the list sets the seeds: the 13 cases use 1 to 13, 100 to 112 and 200 to 212 in
// the three passes. Inserting or moving a case changes the data of those behind it, and references
// written earlier no longer match. The two "bad-" entries are there for the texts of refused
// set-ups.
const std::vector<Case> &cases() {
    using runner::Tasking;
    static const std::vector<Case> all = {
        {"sample-1ch-real-d3", 5, 3, false, -1, 1, {}, 1, false, Tasking::Single, 1.0, 60},
        {"sample-1ch-real-d3-multi", 5, 3, false, -1, 1, {0.25}, 1, false, Tasking::Multi, 1.0, 60},
        {"sample-3ch-cfilter-d2-multi", 4, 2, true, -1, 1, ramp(6), 3, false,
         Tasking::Multi, 0.5, 48},
        {"sample-2ch-cinput-d4", 16, 4, false, -1, 1, {}, 2, true, Tasking::Single, 1.0, 64},
        {"frame-2ch-real-d3-keeprate", 6, 3, false, 2, 2, {}, 12, false, Tasking::Single, 1.0, 20},
        {"frame-2ch-cinput-d3-keepsize", 6, 3, false, 2, 1, ramp(24), 12, true, Tasking::Single,
         1.0, 20},
        {"frame-1ch-complex-d4-keeprate-multi", 8, 4, true, 1, 2, {}, 8, true, Tasking::Multi, 2.0,
         24},
        {"frame-4ch-cfilter-d2-keepsize-multi", 3, 2, true, 4, 1, {0.75}, 16, false, Tasking::Multi,
         1.0, 16},
        {"sample-7ch-complex-d3", 4, 3, true, -1, 1, {}, 7, true, Tasking::Single, 1.0, 36},
        {"frame-6ch-cinput-d2-keepsize", 3, 2, false, 6, 1, {}, 30, true, Tasking::Single, 1.0, 12},
        {"d1-two-taps", 2, 1, false, -1, 1, {}, 1, false, Tasking::Single, 1.0, 10},
        {"bad-filter-shape", 1, 1, false, -1, 1, {}, 1, false, Tasking::Single, 1.0, 4},
        {"bad-width-keeprate", 6, 3, false, 2, 2, {}, 10, false, Tasking::Single, 1.0, 4},
    };
    return all;
}

// Makes the sizes call for each case twice, once through a HostBlock and once through
// standaloneSizesCall, and writes a line for each. A raised message becomes part of the line, so
// refusals are compared as well.
void dumpSizes(const runner::Plugin &plugin, std::ostream &out) {
    uint64_t seed = 1;
    for (const Case &c : cases()) {
        BlockParams p = paramsFor(c, seed++);
        runner::HostBlock block(plugin, p);
        runner::SizesResult r = block.sizesCall();
        out << "sizes " << c.name << ":" << (r.raised ? " raised " + r.message : "")
            << hexList(r.column) << " | " << block.error() << "\n";
        // These are raw pointers into p, which owns the arrays and has to stay alive during the
        // call.
        runner::SizesResult s = runner::standaloneSizesCall(
            plugin, {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get(), p.ic.get()});
        out << "standalone " << c.name << ":" << (s.raised ? " raised " + s.message : "")
            << hexList(s.column) << "\n";
    }
}

void dumpCodegen(const runner::Plugin &plugin, std::ostream &out) {
    uint64_t seed = 100;
    for (const Case &c : cases()) {
        BlockParams p = paramsFor(c, seed++);
        runner::HostBlock block(plugin, p);
        runner::SizesResult r = block.sizesCall();
        // The sizes call comes first, and flag 119 is sent only to a block that accepted it. A
        // refused case still writes a line, so it stays visible in the dump.
        if (r.raised || block.hasError()) {
            out << "codegen " << c.name << ": not declared " << r.message << block.error() << "\n";
            continue;
        }
        runner::CodegenRenderer renderer;
        // The renderer has to be installed before flag 119, as it collects what the block writes
        // during that call. A new one per case keeps records from running together.
        renderer.install(block.info());
        block.call(119);
        out << "codegen " << c.name << ": " << block.error() << "\n" << renderer.text();
        for (const runner::CodegenCall &pair : renderer.pairs())
            out << "  " << pair.name << ":" << hexList(pair.real) << " |" << hexList(pair.imag)
                << "\n";
    }
}

// Runs each case on generated frames and writes a summary line, then one line per output frame.
// Errors and the name of the failed call are in the summary line, so refused cases leave a trace
// too.
void dumpSimulations(const runner::Plugin &plugin, std::ostream &out) {
    uint64_t seed = 200;
    for (const Case &c : cases()) {
        BlockParams p = paramsFor(c, seed++);
        const size_t frameDoubles = static_cast<size_t>(c.width) * (c.complexInput ? 2 : 1);
        // seed has already been advanced on the line that made the parameters: the first case
        // takes its filter from 200 and its signal from 201 * 7 = 1407.
        Values values(seed * 7);
        std::vector<std::vector<double>> frames;
        for (int32_t i = 0; i < c.frames; ++i) frames.push_back(values.take(frameDoubles));
        runner::SimulationResult r =
            runner::simulate(plugin, p, runner::InputSpec{c.width, c.complexInput, c.inputTs},
                             c.tasking, frames, runner::OutputSpec(), 8, 1);
        const runner::SimulationSummary &s = r.summary;
        out << "simulate " << c.name << ": error '" << r.error << "' at '" << r.failedCall
            << "' out " << s.output.width << "x" << s.output.complexity << " ts "
            << hex(s.output.sampleTime) << " steps " << s.steps << " hits " << s.inputHits
            << "/" << s.outputHits << " calls " << s.outputCalls << "\n";
        for (size_t i = 0; i < r.outputs.size(); ++i)
            out << "  " << i << ":" << hexList(r.outputs[i]) << "\n";
    }
}

// True only if the reference can be read and equals the text byte for byte.
bool compareWith(const std::string &text, const char *referencePath) {
    std::ifstream in(referencePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read reference %s\n", referencePath);
        return false;
    }
    std::stringstream reference;
    reference << in.rdbuf();
    if (reference.str() == text) {
        // size_t differs in width between 32-bit and 64-bit targets, so the count is cast to match
        // %lu.
        std::printf("identical to %s (%lu bytes)\n", referencePath,
                    static_cast<unsigned long>(text.size()));
        return true;
    }
    // Equality is already ruled out; this second pass only finds the line to report.
    std::istringstream a(text), b(reference.str());
    std::string la, lb;
    for (size_t line = 1;; ++line) {
        // Both streams are read on every turn, even when one has ended, which keeps the line
        // numbers in step.
        bool ha = static_cast<bool>(std::getline(a, la));
        bool hb = static_cast<bool>(std::getline(b, lb));
        // Texts that differ only in a final newline have the same lines: the loop ends here
        // without naming one, and the result is still false.
        if (!ha && !hb) break;
        if (!ha || !hb || la != lb) {
            std::fprintf(stderr, "differs from %s at line %lu:\n  this:      %s\n  reference: %s\n",
                         referencePath, static_cast<unsigned long>(line), ha ? la.c_str() : "(end)", hb ? lb.c_str() : "(end)");
            break;
        }
    }
    return false;
}

}  // namespace

// Exit status 0 means written and, if a reference was given, identical; 1 means it differs or
// could not be read; 2 means wrong usage or a failed write.
int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT [REFERENCE]\n", argv[0]);
        return 2;
    }
    runner::Plugin plugin;
    // Collected in memory first, so the bytes written and the bytes compared come from the same
    // string.
    std::ostringstream text;
    dumpSizes(plugin, text);
    dumpCodegen(plugin, text);
    dumpSimulations(plugin, text);

    // Binary mode: the same bytes on every target, no CR before LF on Windows.
    std::ofstream out(argv[1], std::ios::binary);
    out << text.str();
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    // OUT is complete by now, so it remains available for a closer look when the comparison fails.
    if (argc == 3) return compareWith(text.str(), argv[2]) ? 0 : 1;
    return 0;
}
