// The designed lowpass: "design" and the design options of run, measured
// here on the written taps with FFTW, and the taps, the matrix and a run
// with the options giving the same output.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using cli::Outcome;
using cli::runTool;
using cli::TempDir;

// Runs the tool's design options and judges the filter from the files written, not from what the
// tool says of it. The written taps are loaded and their spectrum taken, and the measured ripple
// and attenuation are held against the request and against the summary on stderr. A second test
// sends one input through the options, the taps and the matrix and compares the output files as
// text. The last one covers refused options, with exit status 2 and the exact message. Files pass
// between runs through a TempDir, so a design has to succeed before its result is read.
std::vector<double> readTaps(const std::string &path) {
    std::vector<double> taps;
    std::istringstream in(cli::readFile(path));
    // strtod gives 0 for a line without a number, so stray text would become a zero tap, not an
    // error.
    std::string line;
    while (std::getline(in, line)) taps.push_back(std::strtod(line.c_str(), nullptr));
    return taps;
}

// Ripple is the largest over the smallest pass-band gain. Attenuation is measured from gain 1, not
// from the pass-band peak, so it relies on taps that sum to 1.
struct Response {
    double rippleDb, attenuationDb;
};

// |H| on a grid of 2^20 points (or 64 per tap), and at the two band edges.
Response measure(const std::vector<double> &h, double fp, double fs) {
    // Doubling starts above 16384 taps, since 64 * 16384 is exactly 2^20; 16385 taps use 2^21
    // points. The zeros after the taps only make the frequency grid finer.
    std::size_t n = 1u << 20;
    while (n < 64 * h.size()) n *= 2;
    std::vector<double> in(n, 0.0);
    std::copy(h.begin(), h.end(), in.begin());
    // A real input has n/2 + 1 distinct bins, from zero to half the rate.
    std::vector<fftw_complex> out(n / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays. FFTW_MEASURE would overwrite the taps
    // already stored in the input.
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // Evaluates |H| at one exact frequency by direct summation. A band edge rarely falls on a bin:
    // 0.1 * 2^20 is 104857.6, so the grid alone would miss the edge itself.
    auto at = [&](double f) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < h.size(); ++i)
            sum += h[i] * std::exp(std::complex<double>(0.0, -2.0 * M_PI * f * static_cast<double>(i)));
        return std::abs(sum);
    };
    double pmax = at(fp), pmin = pmax, smax = at(fs);
    // Bins between fp and fs count for neither band, as the gain is free to fall there.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(n);
        const double m = std::hypot(out[k][0], out[k][1]);
        if (f <= fp) pmax = std::max(pmax, m), pmin = std::min(pmin, m);
        if (f >= fs) smax = std::max(smax, m);
    }
    // Gains from 0.999 to 1.001 give about 0.0174 dB of ripple, and a stop-band peak of 0.001
    // gives 60 dB.
    return {20.0 * std::log10(pmax / pmin), -20.0 * std::log10(smax)};
}

// A missing label gives NAN, which makes EXPECT_NEAR fail whatever the tolerance; a zero could
// pass for a real figure.
double numberAfter(const std::string &text, const std::string &label) {
    std::size_t at = text.find(label);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct DesignCase {
    const char *name;
    std::vector<std::string> options;
    int d;
    double fp, fs, attenuation;  // as fractions of the input rate
};

TEST(Design, KnobsAreMetOnTheTapsAndReportedAsMeasured) {
    // The expected values are stated apart from the options, so defaults are tested too. Without
    // band options the edges are 0.4/D and 0.5/D, as in 0.08 and 0.1 for D 5, and without
    // --attenuation the target is 60 dB.
    const DesignCase cases[] = {
        {"default D 4", {"--decimation", "4"}, 4, 0.1, 0.125, 60},
        {"kaiser D 3, 100 dB", {"--decimation", "3", "--passband", "0.1", "--stopband", "0.15",
                                "--attenuation", "100"}, 3, 0.1, 0.15, 100},
        {"kaiser D 5, 40 dB", {"--decimation", "5", "--attenuation", "40", "--method", "kaiser"},
         5, 0.08, 0.1, 40},
        {"equiripple D 2, 80 dB", {"--decimation", "2", "--attenuation", "80", "--method",
                                   "equiripple"}, 2, 0.2, 0.25, 80},
        {"equiripple D 8 in Hz", {"--decimation", "8", "--rate", "48000", "--passband", "2kHz",
                                  "--stopband", "2800Hz", "--attenuation", "70", "--method",
                                  "equiripple"}, 8, 2000.0 / 48000, 2800.0 / 48000, 70},
        {"equiripple D 1", {"--decimation", "1", "--passband", "0.2", "--stopband", "0.3",
                            "--method", "equiripple"}, 1, 0.2, 0.3, 60},
    };
    for (const DesignCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"design", "--output", dir.path("h.txt")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<double> h = readTaps(dir.path("h.txt"));
        ASSERT_GT(h.size(), 8u);
        // A whole number of rows of D taps is needed for the matrix, whose row count is checked
        // below as h.size() / D.
        EXPECT_EQ(h.size() % static_cast<std::size_t>(c.d), 0u) << h.size();
        // The sum of the taps is the gain at zero frequency.
        double sum = 0.0;
        for (double t : h) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-12);

        const Response r = measure(h, c.fp, c.fs);
        // The same deviation e is allowed in both bands. 40 dB gives e = 0.01, a pass band from
        // 0.99 to 1.01 and so about 0.174 dB of ripple.
        const double e = std::pow(10.0, -c.attenuation / 20.0);
        const double allowedRipple = 20.0 * std::log10((1.0 + e) / (1.0 - e));
        EXPECT_GE(r.attenuationDb, c.attenuation - 0.01);
        EXPECT_LE(r.rippleDb, allowedRipple * 1.01);
        // The summary's figures are the taps' own.
        EXPECT_NEAR(numberAfter(run.err, "  attenuation  "), r.attenuationDb, 0.02) << run.err;
        // The tolerance is relative because ripple shrinks with attenuation: at 100 dB only about
        // 0.00017 dB is allowed, which a fixed 0.02 would swamp.
        EXPECT_NEAR(numberAfter(run.err, "  ripple       "), r.rippleDb, 0.02 * r.rippleDb + 1e-6)
            << run.err;
        EXPECT_NEAR(numberAfter(run.err, "(at most "), allowedRipple, 1e-3 * allowedRipple);
        // The newline ends the column count, so that 1 cannot match the start of 10.
        EXPECT_NE(run.err.find("polyphase matrix " + std::to_string(h.size() / c.d) + " x " +
                               std::to_string(c.d) + "\n"),
                  std::string::npos)
            << run.err;
    }
}

// The taps, the matrix and the options on run are one filter: the three
// runs write the same output, and the matrix rows are the taps rearranged.
TEST(Design, TapsMatrixAndRunOptionsAgree) {
    TempDir dir;
    std::string input;
    // The ramp keeps later cycles of the sine from repeating earlier ones, so a shifted output
    // would differ.
    for (int n = 0; n < 200; ++n) input += std::to_string(std::sin(0.37 * n) + 0.01 * n) + "\n";
    cli::writeFile(dir.path("x.csv"), input);
    // These edges differ from the defaults for D 3, so a command that ignored them would give
    // other taps.
    const std::vector<std::string> knobs = {"--decimation", "3", "--passband", "0.12",
                                            "--stopband", "0.16", "--method", "equiripple"};
    // The list is taken by value, so the caller's stays as it was; an empty list returns the knobs
    // alone.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), knobs.begin(), knobs.end());
        return args;
    };
    ASSERT_EQ(runTool(with({"design", "--quiet", "--output", dir.path("h.txt")})).status, 0);
    Outcome matrix = runTool(with({"design", "--quiet", "--matrix"}));
    ASSERT_EQ(matrix.status, 0) << matrix.err;
    cli::writeFile(dir.path("m.txt"), matrix.out);

    const std::vector<double> h = readTaps(dir.path("h.txt"));
    std::vector<std::vector<double>> rows = cli::readCsv(dir.path("m.txt"));
    ASSERT_EQ(rows.size() * 3, h.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 3u);
        // Each row runs backwards through its three taps: row 0 is h[2], h[1], h[0] and row 1 is
        // h[5], h[4], h[3]. The comparison is exact, so both files need enough digits to read back
        // as the same double.
        for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(rows[r][p], h[r * 3 + 2 - p]) << r << "," << p;
    }

    // 200 samples make 33 full frames of 6 and a rest of 2, so the end of the input is compared as
    // well.
    const std::vector<std::string> common = {"run", "--input", dir.path("x.csv"), "--frame-size", "6"};
    auto run = [&](std::vector<std::string> extra, const std::string &out) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--output", dir.path(out)});
        return runTool(args);
    };
    Outcome designed = run(with({}), "y-designed.csv");
    ASSERT_EQ(designed.status, 0) << designed.err;
    EXPECT_NE(designed.err.find("equiripple lowpass (Parks-McClellan), " + std::to_string(h.size()) +
                                " taps"),
              std::string::npos)
        << designed.err;
    EXPECT_NE(designed.err.find("pass band to 0.12, stop band from 0.16: ripple "),
              std::string::npos)
        << designed.err;
    // A list of taps does not tell the decimation, so it is given here; the matrix run goes
    // without, having three columns.
    ASSERT_EQ(run({"--taps", dir.path("h.txt"), "--decimation", "3"}, "y-taps.csv").status, 0);
    ASSERT_EQ(run({"--filter", dir.path("m.txt")}, "y-matrix.csv").status, 0);
    const std::string y = cli::readFile(dir.path("y-designed.csv"));
    // Guards against three empty files passing as equal.
    EXPECT_GT(y.size(), 100u);
    EXPECT_EQ(cli::readFile(dir.path("y-taps.csv")), y);
    EXPECT_EQ(cli::readFile(dir.path("y-matrix.csv")), y);
}

TEST(Design, BadKnobsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // The limits are exclusive where the message says so: a stop band at exactly 0.5 is refused.
    // The run case names files this test does not create, so the conflict between options has to
    // be reported ahead of a missing file.
    const Case cases[] = {
        {{"design", "--stopband", "0.5"},
         "quenlatro-sim: --stopband: the stop band must start below half the input rate (0.5 of "
         "the rate is not)\n"},
        {{"design", "--passband", "0.2", "--stopband", "0.1"},
         "quenlatro-sim: --passband: the pass band must end below the stop band (pass band 0.2, "
         "stop band 0.1 of the input rate)\n"},
        {{"design", "--passband", "3kHz"},
         "quenlatro-sim: --passband 3kHz: a frequency in Hz needs the input's rate (a WAV input, "
         "or --sample-time)\n"},
        {{"design", "--attenuation", "200"},
         "quenlatro-sim: --attenuation: 200 dB is outside what the tool designs (10 to 120 dB)\n"},
        {{"design", "--method", "remez"},
         "quenlatro-sim: --method: \"remez\" is neither kaiser nor equiripple\n"},
        {{"design", "--stopband", "-1"},
         "quenlatro-sim: --stopband: \"-1\" is not a positive frequency (a fraction of the input "
         "rate, or Hz as in 4800Hz or 4.8kHz)\n"},
        {{"run", "--input", "x.csv", "--output", "y.csv", "--taps", "h.txt", "--attenuation", "80"},
         "quenlatro-sim: --passband, --stopband, --attenuation and --method shape the designed "
         "filter; they do not apply with --filter or --taps\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        Outcome run = runTool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
}

}  // namespace
