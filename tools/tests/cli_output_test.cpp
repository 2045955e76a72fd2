// Output conventions: WAV sample formats kept or chosen, with clipped PCM
// samples counted, and the JSON summary against the text one.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using cli::Outcome;
using cli::runTool;
using cli::TempDir;
using nlohmann::json;

// Compares what one run of the tool leaves behind: the output file, the text summary on stderr and
// the JSON summary. The WAV test writes its input with libsndfile, passes it through at decimation
// 1 and reads both files back, so the reference is the input as stored. The summary tests rebuild
// text lines from the JSON values and look them up by label; a label includes its column padding,
// and a missing line gives an empty string. The remaining tests check that refused runs give the
// right status and leave no file.
std::string lineAfter(const std::string &text, const std::string &label) {
    std::size_t at = text.find("\n  " + label);
    if (at == std::string::npos) return "";
    // The 3 covers the newline and two blanks that were searched for in front of the label.
    at += 3 + label.size();
    // On a last line without a newline, find gives npos and substr simply runs to the end.
    return text.substr(at, text.find('\n', at) - at);
}

// The figures of the text summary, each as the JSON summary holds it.
void expectSameFigures(const std::string &text, const json &j) {
    // The title line has no newline and indent before it, so it is cut from the start of the text
    // and not looked up by label.
    EXPECT_EQ(text.substr(0, text.find('\n')), "quenlatro-sim " + j["title"].get<std::string>());
    std::string version = j["version"].get<std::string>();
    // With an empty commit the text shows the bare version, without brackets.
    if (!j["commit"].get<std::string>().empty())
        version += " (commit " + j["commit"].get<std::string>() + ")";
    EXPECT_EQ(lineAfter(text, "version      "), version);
    EXPECT_EQ(lineAfter(text, "plug-in      "), j["plugin"].get<std::string>());
    EXPECT_EQ(lineAfter(text, "filter       "), j["filter"]["source"].get<std::string>());

    // Each line rebuilt from the JSON's values as the text summary prints them.
    char line[300];
    // This line is compared at its two ends, the count in at the start and the count out at the
    // end.
    const std::string frames = lineAfter(text, "frames       ");
    std::snprintf(line, sizeof line, "%lld in", j["frames"]["in"].get<long long>());
    EXPECT_EQ(frames.substr(0, std::string(line).size()), line) << frames;
    std::snprintf(line, sizeof line, "; %lld out", j["frames"]["out"].get<long long>());
    // min keeps the unsigned subtraction from wrapping when the line is shorter than the expected
    // tail. substr would then throw, where now the comparison fails and prints the line.
    EXPECT_EQ(frames.substr(frames.size() - std::min(frames.size(), std::string(line).size())), line)
        << frames;

    std::snprintf(line, sizeof line, "%lld per channel in (%lld ch, frame size %lld), %lld per channel out",
                  j["samples"]["in_per_channel"].get<long long>(),
                  j["samples"]["channels"].get<long long>(),
                  j["samples"]["frame_size"].get<long long>(),
                  j["samples"]["out_per_channel"].get<long long>());
    EXPECT_EQ(lineAfter(text, "samples      "), line);

    // Both ports share one layout. The sample time goes through %.6g, so it is compared to six
    // significant digits.
    for (const char *name : {"input_port", "output_port"}) {
        const json &p = j[name];
        std::snprintf(line, sizeof line,
                      "width %lld (%lld ch x %lld), %s, sample time %.6g s (index %lld, task %lld)",
                      p["width"].get<long long>(), p["channels"].get<long long>(),
                      p["per_channel"].get<long long>(), p["complex"].get<bool>() ? "complex" : "real",
                      p["sample_time"].get<double>(), p["sample_time_index"].get<long long>(),
                      p["task"].get<long long>());
        EXPECT_EQ(lineAfter(text, std::string(name) == "input_port" ? "input port   " : "output port  "),
                  line);
    }
    char wall[40];
    // The JSON time has to round to the same three decimals; further text may follow it on the
    // line.
    std::snprintf(wall, sizeof wall, "%.3f s", j["wall_time_s"].get<double>());
    EXPECT_EQ(lineAfter(text, "wall time    ").substr(0, std::string(wall).size()), wall);
    // The first word is the number of frames; without a blank the whole line is taken.
    const std::string latency = lineAfter(text, "latency      ");
    EXPECT_EQ(latency.substr(0, latency.find(' ')),
              std::to_string(j["latency_output_frames"].get<int>()));
    std::vector<std::string> wrote;
    // There can be several of these lines, so the search resumes one past the last match. The 16
    // is the newline, two blanks and the 13-character label, and the end of the line is sought
    // from at + 1 because at is itself a newline.
    for (std::size_t at = text.find("\n  wrote        "); at != std::string::npos;
         at = text.find("\n  wrote        ", at + 1))
        wrote.push_back(text.substr(at + 16, text.find('\n', at + 1) - at - 16));
    // The order counts too: the array has to list the files as they were printed.
    EXPECT_EQ(json(wrote), j["wrote"]);
}

// Two views of the same samples. The integers show PCM codes exactly, and the doubles show float
// data that an integer view would round or limit.
struct Wav {
    int format = 0;  // libsndfile subtype
    int rate = 0;
    std::vector<int> values;  // left-justified 32-bit, as sf_readf_int gives them
    std::vector<double> samples;
};

void writeWav(const std::string &path, int format, int rate, const std::vector<double> &samples) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // With clipping on, libsndfile limits values beyond full scale when it converts to PCM;
    // without it they can wrap round to the other sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

Wav readWav(const std::string &path) {
    Wav wav;
    // libsndfile expects a zero format when it opens a file for reading, and fills in the rest
    // from the header.
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives format 0 and no samples, which the caller's comparisons
    // then report.
    if (file == nullptr) return wav;
    // The mask drops the container type and byte order, leaving a value comparable with
    // SF_FORMAT_PCM_16 and the like.
    wav.format = info.format & SF_FORMAT_SUBMASK;
    wav.rate = info.samplerate;
    wav.values.resize(static_cast<std::size_t>(info.frames * info.channels));
    wav.samples.resize(wav.values.size());
    sf_readf_int(file, wav.values.data(), info.frames);
    // The first read ends at the end of the file. Without the seek the second would read nothing
    // and leave the doubles at zero.
    sf_seek(file, 0, SEEK_SET);
    sf_readf_double(file, wav.samples.data(), info.frames);
    sf_close(file);
    return wav;
}

// D = 1 passes the signal through unchanged (taps 1, 0), so a WAV input
// comes back value for value in its own format, or converted as asked.
TEST(WavFormat, KeptOrChosenAndClippedSamplesCounted) {
    struct Case {
        const char *name;
        int inFormat;
        const char *option;  // --wav-format, or null
        int outFormat;
        long long clipped;   // -1: no clipped line
    };
    const Case cases[] = {
        {"pcm16 kept", SF_FORMAT_PCM_16, nullptr, SF_FORMAT_PCM_16, 0},
        {"pcm24 kept", SF_FORMAT_PCM_24, nullptr, SF_FORMAT_PCM_24, 0},
        {"float kept", SF_FORMAT_FLOAT, nullptr, SF_FORMAT_FLOAT, -1},
        {"double kept", SF_FORMAT_DOUBLE, nullptr, SF_FORMAT_DOUBLE, -1},
        {"pcm8u kept", SF_FORMAT_PCM_U8, nullptr, SF_FORMAT_PCM_U8, 0},
        {"pcm24 to pcm16", SF_FORMAT_PCM_24, "pcm16", SF_FORMAT_PCM_16, 0},
        {"pcm16 to double", SF_FORMAT_PCM_16, "double", SF_FORMAT_DOUBLE, -1},
        {"float beyond full scale to pcm16", SF_FORMAT_FLOAT, "pcm16", SF_FORMAT_PCM_16, 3},
        {"float beyond full scale to pcm24", SF_FORMAT_FLOAT, "pcm24", SF_FORMAT_PCM_24, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<double> x;
        for (int n = 0; n < 64; ++n) x.push_back(0.9 * std::sin(0.3 * n) - 0.05);
        x.push_back(-1.0);  // the most negative PCM value
        const bool loud = c.inFormat == SF_FORMAT_FLOAT && c.option != nullptr;
        // Only a float input can carry these three values to the tool, as a PCM file would have
        // limited them already. 1.001 * 32768 is about 32800.8, above 32767, so all three are
        // counted as clipped; -1.0 gives exactly -32768, which fits and is not.
        if (loud) x.insert(x.end(), {1.5, -2.0, 1.0 + 1e-3});
        writeWav(dir.path("in.wav"), c.inFormat, 8000, x);
        // Read back so that the rounding done by the input format is part of the reference.
        const Wav in = readWav(dir.path("in.wav"));
        // With one sample per frame no frame is left partly filled, so the output has as many
        // samples as the input.
        std::vector<std::string> args = {"run", "--input", dir.path("in.wav"), "--output",
                                         dir.path("out.wav"), "--decimation", "1",
                                         "--frame-size", "1", "--summary-json", dir.path("s.json")};
        if (c.option != nullptr) args.insert(args.end(), {"--wav-format", c.option});
        Outcome run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav out = readWav(dir.path("out.wav"));
        EXPECT_EQ(out.format, c.outFormat);
        EXPECT_EQ(out.rate, 8000);
        ASSERT_EQ(out.samples.size(), in.samples.size());
        const json j = json::parse(cli::readFile(dir.path("s.json")));
        const std::string clippedLine = lineAfter(run.err, "clipped      ");
        // Float and double outputs have neither the line nor the key, while a PCM output with
        // nothing clipped still reports 0.
        if (c.clipped < 0) {
            EXPECT_EQ(clippedLine, "");
            EXPECT_FALSE(j.contains("clipped_samples"));
        } else {
            const std::string name = c.outFormat == SF_FORMAT_PCM_16   ? "pcm16"
                                     : c.outFormat == SF_FORMAT_PCM_24 ? "pcm24"
                                                                       : "pcm8u";
            EXPECT_EQ(clippedLine, std::to_string(c.clipped) + " of " + std::to_string(x.size()) +
                                       " samples beyond " + name + "'s full scale");
            EXPECT_EQ(j["clipped_samples"].get<long long>(), c.clipped);
        }
        if (c.option == nullptr) {
            // Kept: every value as it was.
            EXPECT_EQ(out.values, in.values);
            // The integer view has 32 bits, too few for a double, so this comparison is the one
            // that proves doubles unchanged.
            EXPECT_EQ(out.samples, in.samples);
        } else if (c.outFormat == SF_FORMAT_DOUBLE) {
            // A 16-bit code divided by 32768 is exact in a double, so equality can be demanded.
            EXPECT_EQ(out.samples, in.samples);
        } else {
            // Converted: round(x * 2^(B-1)), clipped to the format's range.
            const int bits = c.outFormat == SF_FORMAT_PCM_16 ? 16 : 24;
            // 16 bits give a scale of 32768 and a range of -32768 to 32767, so 1.5 becomes 49152
            // and is limited to 32767.
            const double scale = std::ldexp(1.0, bits - 1);
            for (std::size_t i = 0; i < in.samples.size(); ++i) {
                // nearbyint takes halves to the even neighbour in the default rounding mode. From
                // 24 to 16 bits, code 384 is 1.5 and becomes 2, while code 128 is 0.5 and becomes
                // 0, where std::round would give 1.
                const double v = std::min(scale - 1.0, std::max(-scale, std::nearbyint(in.samples[i] * scale)));
                // Moves the code to the top of 32 bits, as libsndfile returns it: times 65536 for
                // 16 bits, 256 for 24. The lowest code, -32768 * 65536, is just the smallest int.
                EXPECT_EQ(out.values[i], static_cast<int>(v) * (1 << (32 - bits))) << i;
            }
        }
    }
}

TEST(WavFormat, BadValuesAreUsageErrors) {
    TempDir dir;
    cli::writeFile(dir.path("x.csv"), "1\n2\n");
    Outcome csv = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--wav-format", "pcm16"});
    EXPECT_EQ(csv.status, 2);
    EXPECT_EQ(csv.err, "quenlatro-sim: --wav-format applies to a WAV output only\n");
    // A CSV input carries no rate, so --sample-time supplies one and pcm12 is left as the only
    // thing wrong.
    Outcome bad = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.wav"),
                           "--wav-format", "pcm12", "--sample-time", "0.001"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quenlatro-sim: --wav-format: \"pcm12\" is none of pcm16, pcm24, float, double\n");
    // The refusal has to come before the output is created.
    EXPECT_FALSE(cli::exists(dir.path("y.wav")));
}

TEST(SummaryJson, HoldsTheTextSummarysFigures) {
    TempDir dir;
    std::string x;
    // Two columns make two channels, with periods of 7 and 3 samples.
    for (int n = 0; n < 50; ++n) x += std::to_string(n % 7) + "," + std::to_string(n % 3) + "\n";
    cli::writeFile(dir.path("x.csv"), x);
    // Framing 1 delays the output by a frame: padding, flush and latency show.
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--decimation", "3", "--framing", "1", "--frame-size", "4",
                           "--attenuation", "50", "--summary-json", dir.path("s.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const json j = json::parse(cli::readFile(dir.path("s.json")));
    expectSameFigures(run.err, j);
    // 50 samples per channel in frames of 4 need 13 frames, which hold 52, so 2 are padding.
    EXPECT_EQ(j["frames"]["padded_samples_per_channel"], 2);
    EXPECT_EQ(j["latency_output_frames"], 1);
    EXPECT_EQ(j["filter"]["design"]["attenuation_asked_db"], 50.0);
    // The asked figure is the option's value; the achieved one may be higher but not lower.
    EXPECT_GE(j["filter"]["design"]["attenuation_db"].get<double>(), 50.0);
    EXPECT_EQ(j["block"]["DFACTOR"], 3.0);
    // The summary names itself as the last file, so its own path must be in the list before the
    // JSON is written out.
    EXPECT_EQ(j["wrote"].back(), dir.path("s.json"));

    // The demo to standard output, with --quiet: stdout is the JSON alone.
    Outcome quiet = runTool({"demo", "--out-dir", dir.path("d"), "--quiet", "--summary-json", "-"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // parse throws on anything after the JSON value, so this also shows that nothing else was
    // printed to stdout.
    const json d = json::parse(quiet.out);
    EXPECT_LT(d["check_largest_difference"].get<double>(), 1e-9);
    // The same directory is used again, so the demo has to accept one that already holds its
    // files.
    Outcome demo = runTool({"demo", "--out-dir", dir.path("d"), "--summary-json", "-"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const json e = json::parse(demo.out);
    expectSameFigures(demo.err, e);
    char check[40];
    std::snprintf(check, sizeof check, "%.3g", e["check_largest_difference"].get<double>());
    EXPECT_EQ(lineAfter(demo.err, "check        largest |output - direct convolution| = "), check);
}

TEST(SummaryJson, NotWrittenWhenTheRunFails) {
    TempDir dir;
    cli::writeFile(dir.path("x.csv"), "1\n2\n");
    Outcome run = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                           "--decimation", "0", "--summary-json", dir.path("s.json")});
    // Status 1 is the block's refusal in the tool's help, as against 2 for bad usage: 0 is
    // readable as a number but is no valid factor.
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(cli::exists(dir.path("s.json")));
    EXPECT_FALSE(cli::exists(dir.path("y.csv")));
}

}  // namespace
