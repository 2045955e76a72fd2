// Output conventions: the JSON summary against the text one.
#include <gtest/gtest.h>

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

std::string lineAfter(const std::string &text, const std::string &label) {
    std::size_t at = text.find("\n  " + label);
    if (at == std::string::npos) return "";
    at += 3 + label.size();
    return text.substr(at, text.find('\n', at) - at);
}

// The figures of the text summary, each as the JSON summary holds it.
void expectSameFigures(const std::string &text, const json &j) {
    EXPECT_EQ(text.substr(0, text.find('\n')), "quenlatro-sim " + j["title"].get<std::string>());
    std::string version = j["version"].get<std::string>();
    if (!j["commit"].get<std::string>().empty())
        version += " (commit " + j["commit"].get<std::string>() + ")";
    EXPECT_EQ(lineAfter(text, "version      "), version);
    EXPECT_EQ(lineAfter(text, "plug-in      "), j["plugin"].get<std::string>());
    EXPECT_EQ(lineAfter(text, "filter       "), j["filter"]["source"].get<std::string>());

    // Each line rebuilt from the JSON's values as the text summary prints them.
    char line[300];
    const std::string frames = lineAfter(text, "frames       ");
    std::snprintf(line, sizeof line, "%lld in", j["frames"]["in"].get<long long>());
    EXPECT_EQ(frames.substr(0, std::string(line).size()), line) << frames;
    std::snprintf(line, sizeof line, "; %lld out", j["frames"]["out"].get<long long>());
    EXPECT_EQ(frames.substr(frames.size() - std::min(frames.size(), std::string(line).size())), line)
        << frames;

    std::snprintf(line, sizeof line, "%lld per channel in (%lld ch, frame size %lld), %lld per channel out",
                  j["samples"]["in_per_channel"].get<long long>(),
                  j["samples"]["channels"].get<long long>(),
                  j["samples"]["frame_size"].get<long long>(),
                  j["samples"]["out_per_channel"].get<long long>());
    EXPECT_EQ(lineAfter(text, "samples      "), line);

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
    std::snprintf(wall, sizeof wall, "%.3f s", j["wall_time_s"].get<double>());
    EXPECT_EQ(lineAfter(text, "wall time    ").substr(0, std::string(wall).size()), wall);
    const std::string latency = lineAfter(text, "latency      ");
    EXPECT_EQ(latency.substr(0, latency.find(' ')),
              std::to_string(j["latency_output_frames"].get<int>()));
    std::vector<std::string> wrote;
    for (std::size_t at = text.find("\n  wrote        "); at != std::string::npos;
         at = text.find("\n  wrote        ", at + 1))
        wrote.push_back(text.substr(at + 16, text.find('\n', at + 1) - at - 16));
    EXPECT_EQ(json(wrote), j["wrote"]);
}

TEST(SummaryJson, HoldsTheTextSummarysFigures) {
    TempDir dir;
    std::string x;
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
    EXPECT_EQ(j["frames"]["padded_samples_per_channel"], 2);
    EXPECT_EQ(j["latency_output_frames"], 1);
    EXPECT_EQ(j["filter"]["design"]["attenuation_asked_db"], 50.0);
    EXPECT_GE(j["filter"]["design"]["attenuation_db"].get<double>(), 50.0);
    EXPECT_EQ(j["block"]["DFACTOR"], 3.0);
    EXPECT_EQ(j["wrote"].back(), dir.path("s.json"));

    // The demo to standard output, with --quiet: stdout is the JSON alone.
    Outcome quiet = runTool({"demo", "--out-dir", dir.path("d"), "--quiet", "--summary-json", "-"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const json d = json::parse(quiet.out);
    EXPECT_LT(d["check_largest_difference"].get<double>(), 1e-9);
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
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(cli::exists(dir.path("s.json")));
    EXPECT_FALSE(cli::exists(dir.path("y.csv")));
}

}  // namespace
