// quenlatro-sim from the outside: the demo against a direct convolution,
// runs on small CSV files against values worked out by hand, the sizes
// column, and the exit statuses and messages of every kind of failure.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_support.h"
#include "runner/direct_convolution.h"

namespace {

using cli::Outcome;
using cli::runTool;
using cli::TempDir;

// ---- the demo ------------------------------------------------------------------

TEST(Demo, OutputIsTheDirectConvolutionOfItsInput) {
    // Only the scratch directory exists at this point, so the tool has to create the demo
    // directory inside it before it can write its files.
    TempDir dir;
    Outcome run = runTool({"demo", "--out-dir", dir.path("demo")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Port width is channels times frame length: 2 x 240 = 480 in. With D = 4 and framing 2 the
    // frame shrinks to 240 / 4 = 60 samples per channel, which gives 2 x 60 = 120 out.
    EXPECT_NE(run.err.find("input port   width 480 (2 ch x 240)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("output port  width 120 (2 ch x 60)"), std::string::npos) << run.err;

    const auto x = cli::readCsv(dir.path("demo/input.csv"));
    const auto taps = cli::readCsv(dir.path("demo/taps.txt"));
    const auto y = cli::readCsv(dir.path("demo/output.csv"));
    // 24000 samples are exactly 100 frames of 240, so no padding adds output rows. The counts are
    // asserted rather than expected because the WAV loop further down indexes y by fixed row
    // numbers.
    ASSERT_EQ(x.size(), 24000u);
    // With D = 4, more than 8 taps reach back over more than two output steps, so the comparison
    // also covers samples kept from earlier input.
    ASSERT_GT(taps.size(), 8u);
    ASSERT_EQ(y.size(), 6000u);  // 24000 samples, D = 4, no latency with framing 2

    // y[m] = sum_i h[i] x[4m - i], the shared direct convolution.
    std::vector<runner::Tap> h;
    // The taps are read as reals from the first value of each row; the zero makes the imaginary
    // part explicit for the shared convolution.
    for (const auto &row : taps) h.emplace_back(row[0], 0.0);
    double worst = 0.0, peak = 0.0;
    for (std::size_t c = 0; c < 2; ++c) {
        // The lambda picks channel c out of the rows and does no range check, so it may only be
        // called with n from 0 to x.size() - 1. It captures c by reference and is rebuilt for each
        // channel.
        const auto input = [&](int64_t n) { return std::complex<double>(x[n][c], 0.0); };
        for (std::size_t m = 0; m < y.size(); ++m) {
            // Stops the test before y[m][c] could read past a short row.
            ASSERT_EQ(y[m].size(), 2u) << "output row " << m;
            const runner::DirectSample want = runner::directSample(
                h, 4, static_cast<int64_t>(m), static_cast<int64_t>(x.size()), input);
            // Keeping only the largest error over both channels gives one failure message at the
            // end instead of up to 12000.
            worst = std::max(worst, std::fabs(want.y.real() - y[m][c]));
            peak = std::max(peak, std::fabs(y[m][c]));
        }
    }
    // The bound is not zero because the block and the direct sum may add the same products in a
    // different order and round differently.
    EXPECT_LT(worst, 1e-13);
    EXPECT_GT(peak, 0.3);  // the signal is there, not silence

    // The WAV holds the same samples at 12 kHz, as 32-bit floats.
    SF_INFO info{};
    // For reading, libsndfile wants the format field zero on entry and fills in the rest of info
    // from the file's header, which is what the next checks look at.
    SNDFILE *wav = sf_open(dir.path("demo/output.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(info.samplerate, 12000);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 6000);
    // 6000 frames of 2 channels, interleaved: channel c of frame m is at 2 * m + c. The frame
    // count asserted above keeps this buffer size in step with the file.
    std::vector<double> samples(12000);
    // The readf call counts frames, not single values, both in its argument and in its result,
    // hence 6000 and not 12000.
    EXPECT_EQ(sf_readf_double(wav, samples.data(), 6000), 6000);
    sf_close(wav);
    // Every 37th frame is compared, 163 in all. A 32-bit float rounds a value of size below 2 by
    // at most about 6e-8, so 1e-7 accepts the conversion from double and little else.
    for (std::size_t m = 0; m < 6000; m += 37)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_NEAR(samples[2 * m + c], y[m][c], 1e-7) << m << "," << c;

    // A PNG file starts with a non-text byte followed by the letters PNG, so the comparison skips
    // byte 0. The size check comes first and also guarantees that substr has something to cut.
    const std::string png = cli::readFile(dir.path("demo/plot.png"));
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(Demo, IsWhatRunsWithoutArguments) {
    TempDir dir;
    // Only --out-dir: no subcommand means the demo.
    Outcome run = runTool({"--out-dir", dir.path("d"), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(cli::exists(dir.path("d/output.wav")));
    // --quiet must suppress the port summary that the previous test finds on stderr, so a
    // successful run leaves it empty.
    EXPECT_EQ(run.err, "");
}

// ---- run on small CSV files, checked by hand ---------------------------------------

struct CsvCase {
    // Shown through SCOPED_TRACE when a check fails, since all cases share the same lines of test
    // code.
    const char *name;
    // Text of the input file, one row per sample and one column per channel. Each case then sets
    // exactly one of taps and filter.
    const char *input;
    const char *taps;             // prototype, or null with filter
    const char *filter;           // polyphase matrix, or null
    // Added after the file arguments, so a case lists only what differs from the common command
    // line.
    std::vector<std::string> options;
    // The whole output file as text, including number format and final newline.
    const char *expected;
};

TEST(RunCsv, OutputsMatchHandWorkedValues) {
    // Samples before the start count as zero, so y[0] is h[0] x[0] in the cases without delay. A
    // delay adds rows instead of dropping results: the multitasking case gives four rows where
    // single-tasking gives three. In "exact digits" the only output is y[0] = x[0] = 0.1, printed
    // with 17 digits.
    const CsvCase cases[] = {
        // h = [1, 1], D = 2: y[m] = x[2m] + x[2m-1] = 1, 2+3, 4+5, 6+7.
        {"framing 2", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n1\n", nullptr,
         {"--decimation", "2", "--frame-size", "4"}, "1\n5\n9\n13\n"},
        // h = [1, 10]; x = 1..6 (x[0] = 1): the second frame is 5, 6, 0, 0, so
        // y = x0, x2 + 10 x1, x4 + 10 x3, 0 + 10 x5 = 1, 23, 45, 60.
        {"padded last frame", "1\n2\n3\n4\n5\n6\n", "1\n10\n", nullptr,
         {"--decimation", "2", "--frame-size", "4"}, "1\n23\n45\n60\n"},
        // Matrix row "2 1": column 0 holds h[1] = 2, column 1 holds h[0] = 1,
        // so y[m] = x[2m] + 2 x[2m-1] = 1, 3+4, 5+8, 7+12.
        {"polyphase matrix", "1\n2\n3\n4\n5\n6\n7\n8\n", nullptr, "2 1\n",
         {"--frame-size", "2"}, "1\n7\n13\n19\n"},
        // Framing 1 delays by one output frame: the initial conditions first,
        // then the frame from the first output period.
        {"framing 1 with IC", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n1\n", nullptr,
         {"--decimation", "2", "--frame-size", "4", "--framing", "1", "--ic", "7"},
         "7\n7\n7\n7\n1\n5\n9\n13\n"},
        // Sample-based, two channels, multitasking: one output sample late,
        // the zero initial condition first.
        {"sample-based multitasking", "1,10\n2,20\n3,30\n4,40\n5,50\n", "1\n1\n", nullptr,
         {"--decimation", "2", "--channels", "-1", "--tasking", "multi"},
         "0,0\n1,10\n5,50\n9,90\n"},
        // Single-tasking: no latency; y = x0, x2+x1, x4+x3.
        {"sample-based single-tasking", "1,10\n2,20\n3,30\n4,40\n5,50\n", "1\n1\n", nullptr,
         {"--decimation", "2", "--channels", "-1"}, "1,10\n5,50\n9,90\n"},
        // h = [1+1j, 2]: y0 = (1+j)1, y1 = (1+j)3 + 2*2, y2 = (1+j)5 + 2*4.
        {"complex taps", "1\n2\n3\n4\n5\n6\n", "1+1j\n2\n", nullptr,
         {"--decimation", "2", "--frame-size", "2"}, "1+1j\n7+3j\n13+5j\n"},
        // Complex input, real taps [1, -1]: y0 = x0, y1 = x2 - x1.
        {"complex input", "1+2j\n0.5-1j\n-3+0j\n0+0.25j\n", "1,-1\n", nullptr,
         {"--decimation", "2", "--frame-size", "2"}, "1+2j\n-3.5+1j\n"},
        // 0.1 + 0.2 is not 0.3: 17 digits carry the exact double out.
        {"exact digits", "0.1\n0.2\n", "1\n1\n", nullptr,
         {"--decimation", "2", "--frame-size", "2"}, "0.10000000000000001\n"},
    };
    for (const CsvCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case means an output file left by the previous case can't satisfy
        // the comparison.
        TempDir dir;
        cli::writeFile(dir.path("x.csv"), c.input);
        std::vector<std::string> args = {"run", "--input", dir.path("x.csv"), "--output",
                                         dir.path("y.csv")};
        // A null pointer means the option is not passed at all. The test is needed because a
        // std::string can't be built from a null pointer.
        if (c.taps != nullptr) {
            cli::writeFile(dir.path("h.txt"), c.taps);
            args.insert(args.end(), {"--taps", dir.path("h.txt")});
        }
        if (c.filter != nullptr) {
            cli::writeFile(dir.path("m.txt"), c.filter);
            args.insert(args.end(), {"--filter", dir.path("m.txt")});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Compared as text, not as numbers, so a change in how reals or complex values are written
        // fails here even if the values stay equal.
        EXPECT_EQ(cli::readFile(dir.path("y.csv")), c.expected);
    }
}

// Five samples in frames of 4 need two frames, so 8 - 5 = 3 zeros are added. The input frame lasts
// 4 x 0.5 = 2 s. Framing 1 keeps the frame length at 4 and halves the frame rate instead, so the
// output frame lasts 4 s.
TEST(RunCsv, SummaryReportsPaddingLatencyAndPorts) {
    TempDir dir;
    cli::writeFile(dir.path("x.csv"), "1\n2\n3\n4\n5\n");
    cli::writeFile(dir.path("h.txt"), "1\n1\n");
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--taps", dir.path("h.txt"), "--decimation", "2", "--frame-size", "4",
                           "--framing", "1", "--sample-time", "0.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line :
         {"input port   width 4 (1 ch x 4), real, sample time 2 s",
          "output port  width 4 (1 ch x 4), real, sample time 4 s",
          "last one padded with 3 zero samples per channel",
          "latency      1 output frame (the first frame holds the initial conditions)"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
}

TEST(RunWav, ReadsAnyChannelCountAndWritesAtTheDecimatedRate) {
    TempDir dir;
    // Three channels at 8 kHz: channel c holds (c+1) * n / 1000.
    SF_INFO info{};
    // For writing, libsndfile needs channels, sample rate and format set before sf_open. The
    // double format stores the test values without rounding them to a shorter type.
    info.channels = 3;
    info.samplerate = 8000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    SNDFILE *in = sf_open(dir.path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(in, nullptr);
    // Interleaved like the frames in the file: channel c of sample n is at 3 * n + c.
    std::vector<double> samples(3 * 64);
    for (int n = 0; n < 64; ++n)
        for (int c = 0; c < 3; ++c) samples[3 * n + c] = (c + 1) * n / 1000.0;
    sf_writef_double(in, samples.data(), 64);
    // Must come before the tool runs, since closing the file completes its data and header on
    // disk.
    sf_close(in);
    // Two taps of 0.5 average each even-numbered sample with the one before it.
    cli::writeFile(dir.path("h.txt"), "0.5\n0.5\n");

    Outcome run = runTool({"run", "--input", dir.path("in.wav"), "--output", dir.path("out.wav"),
                           "--taps", dir.path("h.txt"), "--decimation", "2", "--frame-size", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sample time 0.001 s"), std::string::npos) << run.err;  // 8 / 8000

    SF_INFO outInfo{};
    SNDFILE *out = sf_open(dir.path("out.wav").c_str(), SFM_READ, &outInfo);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(outInfo.samplerate, 4000);
    EXPECT_EQ(outInfo.channels, 3);
    // 64 input samples fill 8 frames of 8 without padding, and D = 2 leaves 32. The assertion
    // protects the fixed-size buffer read that follows.
    ASSERT_EQ(outInfo.frames, 32);
    std::vector<double> y(3 * 32);
    sf_readf_double(out, y.data(), 32);
    sf_close(out);
    // y[m] = (x[2m] + x[2m-1]) / 2 = (c+1) (4m - 1) / 2000 for m >= 1.
    EXPECT_NEAR(y[0], 0.0, 1e-9);
    // Starts at 1 because x[-1] is zero and the ramp formula doesn't hold for m = 0. Example: m =
    // 1, c = 2 averages 0.006 and 0.003 to 0.0045, and the formula gives 3 x 3 / 2000, the same.
    for (int m = 1; m < 32; ++m)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(y[3 * m + c], (c + 1) * (4.0 * m - 1.0) / 2000.0, 1e-6) << m << "," << c;
}

TEST(RunPlot, WritesAPngBesideTheOutput) {
    TempDir dir;
    std::string text;
    for (int n = 0; n < 400; ++n) text += std::to_string(std::sin(0.3 * n)) + "\n";
    cli::writeFile(dir.path("x.csv"), text);
    // No taps, decimation or frame size is given, so this run also depends on the tool's defaults.
    // The row count below changes if the default frame size or D does.
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--plot", dir.path("p.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(cli::readFile(dir.path("p.png")).substr(1, 3), "PNG");
    EXPECT_EQ(cli::readCsv(dir.path("y.csv")).size(), 128u);  // 2 frames of 64 * 4, 64 out each
}

// ---- sizes ----------------------------------------------------------------------------

TEST(Sizes, PrintsTheStandaloneColumn) {
    struct Case {
        std::vector<std::string> options;
        // Pairs of zero-based row and value. Rows not listed must be 0, so an unexpected nonzero
        // entry fails too.
        std::vector<std::pair<int, double>> nonzero;
    };
    const Case cases[] = {
        // Five valid parameters: one port each way, sample times per port.
        {{"--decimation", "2", "--channels", "-1"},
         {{2, 1}, {3, 1}, {6, -1}, {7, 5}, {19, 5200229}, {23, 8192}, {31, 2}}},
        // A bad D stops the declaration early; the column comes back anyway.
        {{"--decimation", "2.5"}, {{7, 5}, {19, 5200229}, {23, 8192}}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"sizes"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> rows;
        std::size_t start = 0;
        // Splits by hand so that the final newline is required and doesn't produce an extra empty
        // row.
        while (start < run.out.size()) {
            std::size_t end = run.out.find('\n', start);
            // Without this stop, npos + 1 would wrap to 0 and the loop would start over without
            // end.
            ASSERT_NE(end, std::string::npos) << "last row without a newline";
            rows.push_back(run.out.substr(start, end - start));
            start = end + 1;
        }
        // Asserted because the loop below indexes rows up to 37.
        ASSERT_EQ(rows.size(), 38u) << run.out;
        for (int i = 0; i < 38; ++i) {
            double expected = 0;
            for (const auto &entry : c.nonzero)
                if (entry.first == i) expected = entry.second;
            char text[32];
            // Expected values go through %.17g so that text is compared with text; whole numbers
            // such as 5200229 and -1 come out without a decimal point.
            std::snprintf(text, sizeof text, "%.17g", expected);
            EXPECT_EQ(rows[static_cast<std::size_t>(i)], text) << "row " << i;
        }
    }
}

// ---- failures ---------------------------------------------------------------------------

struct FailureCase {
    const char *name;
    std::vector<std::string> args;  // "@" stands for the scratch directory
    // In this table 1 means the block refused its parameters, and 2 covers the rest: bad
    // arguments, unusable files and a plug-in that fails to load.
    int status;
    const char *stderrText;         // exact, or a part when partial
    // Set for the status 2 cases, where only the telling part of the message is looked for,
    // several of them naming a file inside the changing scratch directory.
    bool partial;
};

TEST(Failures, ExitStatusMessageAndNoOutputLeftBehind) {
    const FailureCase cases[] = {
        {"non-integer D", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--decimation", "2.5"},
         1, "quenlatro-sim: the block refused: Decimation factor must be a real, scalar integer > 0.\n"
            "quenlatro-sim: the option that sets it: --decimation\n", false},
        {"complex D", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--decimation", "4+0j"},
         1, "quenlatro-sim: the block refused: Decimation factor must be a real, scalar integer > 0.\n"
            "quenlatro-sim: the option that sets it: --decimation\n", false},
        {"channels 0", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--channels", "0"}, 1,
         "quenlatro-sim: the block refused: Number of channels must be a real, scalar integer > 0.If "
         "it is -1, the number of channels equals the input port width.\n"
         "quenlatro-sim: the option that sets it: --channels\n",
         false},
        {"framing 3", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--framing", "3"}, 1,
         "quenlatro-sim: the block refused: The valid choices for output framing are 1 and 2.\n"
         "quenlatro-sim: the option that sets it: --framing\n", false},
        {"filter columns differ from D",
         {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--filter", "@/m.txt", "--decimation", "3"},
         1,
         "quenlatro-sim: the block refused: Decimation filter must be a polyphase matrix with the "
         "number of columns equal to the decimation factor.\n"
         "quenlatro-sim: the options that set it: --filter, --taps or --decimation\n",
         false},
        {"codegen refusal", {"codegen", "--decimation", "2.5"}, 1,
         "quenlatro-sim: the block refused: Decimation factor must be a real, scalar integer > 0.\n"
         "quenlatro-sim: the option that sets it: --decimation\n", false},
        {"frame size not a multiple of D",
         {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--decimation", "4", "--frame-size", "6"},
         1,
         "quenlatro-sim: the block refused: (Input port width)/(Output port width) must equal the "
         "decimation factor.\n"
         "quenlatro-sim: the options that set it: --frame-size or --decimation\n",
         false},
        {"initial conditions of the wrong count",
         {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--decimation", "2", "--framing", "1",
          "--frame-size", "2", "--ic", "1,2,3"},
         1,
         "quenlatro-sim: the block refused: Invalid number of output buffer initial conditions.\n"
         "quenlatro-sim: the option that sets it: --ic\n",
         false},
        {"malformed CSV", {"run", "--input", "@/bad.csv", "--output", "@/y.csv"}, 2,
         "bad.csv:3: value 1 is not a number: \"1.2.3\"", true},
        {"ragged CSV", {"run", "--input", "@/ragged.csv", "--output", "@/y.csv"}, 2,
         "ragged.csv:2: expected 2 values, found 3", true},
        {"malformed taps", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--taps", "@/bad.csv"},
         2, "bad.csv:3:", true},
        {"missing input", {"run", "--input", "@/none.csv", "--output", "@/y.csv"}, 2,
         "none.csv: cannot open: No such file or directory", true},
        {"input is a directory", {"run", "--input", "@", "--output", "@/y.csv"}, 2,
         "is a directory", true},
        {"not a WAV file", {"run", "--input", "@/fake.wav", "--output", "@/y.csv"}, 2,
         "fake.wav: not a readable WAV file", true},
        {"output directory missing", {"run", "--input", "@/x.csv", "--output", "@/no/y.csv"}, 2,
         "no/y.csv: cannot create", true},
        {"complex output as WAV",
         {"run", "--input", "@/x.csv", "--output", "@/y.wav", "--taps", "@/hc.txt"}, 2,
         "y.wav: the block's output is complex", true},
        {"unknown option", {"run", "--bogus", "1"}, 2, "unknown option --bogus", true},
        {"unknown subcommand", {"frobnicate"}, 2, "unknown subcommand \"frobnicate\"", true},
        {"missing output", {"run", "--input", "@/x.csv"}, 2, "run needs --input FILE and --output FILE",
         true},
        {"option without value", {"run", "--input"}, 2, "--input needs a value", true},
        {"not a number", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--decimation", "four"},
         2, "--decimation: \"four\" is not a number", true},
        {"bad frame size", {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--frame-size", "0"},
         2, "--frame-size: \"0\" is not a positive whole number", true},
        {"channels differ from the file",
         {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--channels", "3"}, 2,
         "--channels 3 does not match the input's 1 column", true},
        {"plug-in that does not load",
         {"run", "--input", "@/x.csv", "--output", "@/y.csv", "--plugin", "@/x.csv"}, 2,
         "cannot load plug-in", true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case gets the full set of files, needed or not, so the directory listing starts out
        // the same for all of them.
        cli::writeFile(dir.path("x.csv"), "1\n2\n3\n4\n5\n6\n7\n8\n");
        cli::writeFile(dir.path("bad.csv"), "1\n2\n1.2.3\n");
        cli::writeFile(dir.path("ragged.csv"), "1,2\n3,4,5\n");
        cli::writeFile(dir.path("m.txt"), "1 2\n3 4\n");
        // A complex tap makes the output complex even for real input, which is what the WAV output
        // case needs.
        cli::writeFile(dir.path("hc.txt"), "1+1j\n1\n");
        cli::writeFile(dir.path("fake.wav"), "not audio at all");
        // Taken after the input files are written and before the tool runs, so any increase comes
        // from the tool.
        const std::vector<std::string> before = dir.entries();
        std::vector<std::string> args;
        for (const std::string &arg : c.args) {
            std::string expanded = arg;
            // Only a leading @ is replaced: "@/x.csv" becomes a file in the scratch directory, and
            // "@" alone becomes the directory itself. An empty argument passes through unchanged.
            if (expanded.compare(0, 1, "@") == 0) expanded = dir.dir() + expanded.substr(1);
            args.push_back(expanded);
        }
        Outcome run = runTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.partial)
            EXPECT_NE(run.err.find(c.stderrText), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, c.stderrText);
        // Failure text belongs on stderr alone; stdout stays empty even for codegen, so a caller
        // that redirects it gets no partial result.
        EXPECT_EQ(run.out, "");
        // Nothing new in the directory: no output, no temporary file.
        EXPECT_EQ(dir.entries().size(), before.size());
    }
}

// D = 0 is refused by the block, so neither output may be touched: the old y.csv must not be
// truncated or replaced, and the plot must not appear.
TEST(Failures, RefusalLeavesAnExistingOutputUntouched) {
    TempDir dir;
    cli::writeFile(dir.path("x.csv"), "1\n2\n");
    cli::writeFile(dir.path("y.csv"), "kept\n");
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--plot", dir.path("p.png"), "--decimation", "0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(cli::readFile(dir.path("y.csv")), "kept\n");
    EXPECT_FALSE(cli::exists(dir.path("p.png")));
}

// ---- help and the plug-in option ----------------------------------------------------------

TEST(Help, EverySubcommandHasHelpWithAnExample) {
    for (const char *command : {"demo", "run", "sizes", "codegen"}) {
        SCOPED_TRACE(command);
        Outcome run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        // Position 0 means the usage line has to open the text, not merely occur in it.
        EXPECT_EQ(run.out.find(std::string("usage: quenlatro-sim ")), 0u) << run.out;
        EXPECT_NE(run.out.find("Example"), std::string::npos);
    }
    Outcome top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    // The two spaces before and the one after match an entry in the command list; a bare search
    // for "run" could also hit ordinary prose.
    for (const char *command : {"demo", "run", "sizes", "codegen"})
        EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST(Plugin, OptionLoadsTheNamedLibrary) {
    // The plug-in is copied as raw bytes through a std::string, which can hold the zero bytes of a
    // binary.
    TempDir dir;
    // A copy of the plug-in elsewhere: the summary names the copy.
    cli::writeFile(dir.path("copy.so"), cli::readFile(QSIM_PLUGIN));
    cli::writeFile(dir.path("x.csv"), "1\n2\n3\n4\n");
    cli::writeFile(dir.path("h.txt"), "1\n1\n");
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--taps", dir.path("h.txt"), "--decimation", "2", "--frame-size", "2",
                           "--plugin", dir.path("copy.so")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Finding the copy's path shows that the option, not the default plug-in, chose the library.
    // The output check then shows that the copy works: y = 1, 3 + 2.
    EXPECT_NE(run.err.find("plug-in      " + dir.path("copy.so")), std::string::npos) << run.err;
    EXPECT_EQ(cli::readFile(dir.path("y.csv")), "1\n5\n");
}

}  // namespace
