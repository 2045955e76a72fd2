// quenlatro-sim run as streaming software: outputs that never destroy a file
// (aliases by any name or link, devices, FIFOs, symlinks, modes, a failing
// commit), memory that stays flat as the input grows, the limits it refuses
// past, signals mid-run and mid-plot, pipes, numpy's text formats and WAV
// files shorter than their headers.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

using cli::Outcome;
using cli::runTool;
using cli::TempDir;
using cli::ToolOptions;
using cli::ToolProcess;

// Only a leading "@" becomes the scratch directory, so "@/in.csv" turns into "<dir>/in.csv" while
// "@//out.csv" keeps its doubled slash for the alias cases. An empty argument passes through
// unchanged.
std::vector<std::string> expand(const std::vector<std::string> &args, const TempDir &dir) {
    std::vector<std::string> out;
    for (const std::string &arg : args)
        out.push_back(arg.compare(0, 1, "@") == 0 ? dir.dir() + arg.substr(1) : arg);
    return out;
}

// Uses lstat, so a symlink is reported as itself and not as its target; the S_ISLNK checks below
// depend on that. info starts zeroed so that a path that cannot be examined matches none of the
// file type tests.
struct stat statOf(const std::string &path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// Waits (up to 60 s) until pred holds.
template <typename Pred>
bool waitFor(Pred pred) {
    // 6000 rounds of 10 ms make the 60 s. pred is tried before each sleep, so a condition that
    // already holds costs no delay.
    for (int i = 0; i < 6000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Looks at the names directly inside dir; a temporary file in a subdirectory such as real/ would
// not be seen.
bool hasTemporary(const TempDir &dir) {
    for (const std::string &name : dir.entries())
        if (name.find(".tmp-") != std::string::npos) return true;
    return false;
}

// A 16-bit PCM WAV file; dataFrames in the header, heldFrames written.
void writePcmWav(const std::string &path, int channels, int rate, uint32_t dataFrames,
                 uint32_t heldFrames) {
    // With heldFrames below dataFrames the header promises more than the file holds, which is how
    // the truncated WAV inputs are made.
    std::string bytes;
    // Both helpers append the low byte first, as WAV requires, whatever the byte order of the
    // host: u32(16) gives the bytes 16, 0, 0, 0.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    // Bytes in one frame: 2 for each 16-bit sample times the channels, so 4 for stereo.
    const uint32_t align = 2u * static_cast<uint32_t>(channels);
    bytes += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, and the rest of the 44-byte header is 36.
    // One channel of 1000 frames gives 36 + 2000 = 2036, counted from the promised frames and not
    // the held ones.
    u32(36 + dataFrames * align);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * align);
    u16(align);
    u16(16);
    bytes += "data";
    u32(dataFrames * align);
    // The remainder keeps samples below 20000, inside the positive 16-bit range, so on channel 0
    // the first samples read back as n * 7 over 32768. The second channel is shifted by 1000 to
    // make the channels differ.
    for (uint32_t n = 0; n < heldFrames; ++n)
        for (int c = 0; c < channels; ++c) u16(static_cast<uint32_t>((n * 7 + c * 1000) % 20000));
    cli::writeFile(path, bytes);
}

// ---- aliases and targets ----------------------------------------------------------

struct TargetCase {
    const char *name;
    // Prepares dir (in.csv, 8 rows, and out.csv "old\n" exist) and returns the arguments.
    void (*prepare)(const TempDir &dir);
    // Added after the common arguments of the test; a leading "@" stands for the scratch
    // directory.
    std::vector<std::string> args;
    int status;
    const char *message;  // exact stderr, or "" for a success (then --quiet is given)
    // Null marks a refused run, after which out.csv must still hold "old\n".
    void (*check)(const TempDir &dir);
};

// prepare is called without a null check, so cases with nothing to set up need this empty
// function.
void none(const TempDir &) {}
// Two names for one inode: neither is a link to the other, so resolving paths cannot show that
// they are the same file.
void hardLink(const TempDir &d) { ASSERT_EQ(::link(d.path("in.csv").c_str(), d.path("hard.csv").c_str()), 0); }
// The relative target is resolved from the directory of the link, not from the working directory
// of the tool.
void softLink(const TempDir &d) { ASSERT_EQ(::symlink("in.csv", d.path("soft.csv").c_str()), 0); }
// The real file gets mode 0600, so that linkedTargetWritten can tell a kept mode from one given to
// a newly created file.
void outLink(const TempDir &d) {
    ASSERT_EQ(::mkdir(d.path("real").c_str(), 0755), 0);
    cli::writeFile(d.path("real/y.csv"), "old\n");
    ASSERT_EQ(::chmod(d.path("real/y.csv").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real/y.csv", d.path("link.csv").c_str()), 0);
}
// real/ exists but new.csv does not, so the run has to create the file the link points to.
void danglingLink(const TempDir &d) {
    ASSERT_EQ(::mkdir(d.path("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real/new.csv", d.path("link.csv").c_str()), 0);
}
// 0600 differs from the mode a new file normally gets, so a replacement that forgets to copy the
// mode shows up in modeKept.
void privateOutput(const TempDir &d) { ASSERT_EQ(::chmod(d.path("out.csv").c_str(), 0600), 0); }

const char kIn[] = "1\n2\n3\n4\n5\n6\n7\n8\n";
// Each output is the newest sample plus the one before it, with zero history at the start: 1 + 0 =
// 1, then 3 + 2 = 5, 5 + 4 = 9 and 7 + 6 = 13. Row 8 is read but reaches no output.
const char kOut[] = "1\n5\n9\n13\n";  // taps 1, 1 and D = 2 on kIn

void outputWritten(const TempDir &d) { EXPECT_EQ(cli::readFile(d.path("out.csv")), kOut); }
// The link must still be a link: renaming a finished file over link.csv itself would leave the
// right text under that name but turn it into a regular file and leave real/y.csv old.
void linkedTargetWritten(const TempDir &d) {
    EXPECT_TRUE(S_ISLNK(statOf(d.path("link.csv")).st_mode));
    EXPECT_EQ(cli::readFile(d.path("real/y.csv")), kOut);
    EXPECT_EQ(statOf(d.path("real/y.csv")).st_mode & 0777, 0600u);
}
void danglingTargetWritten(const TempDir &d) {
    EXPECT_TRUE(S_ISLNK(statOf(d.path("link.csv")).st_mode));
    EXPECT_EQ(cli::readFile(d.path("real/new.csv")), kOut);
}
// Checks the contents as well as the mode, since an output that was left untouched would also
// still be 0600.
void modeKept(const TempDir &d) {
    EXPECT_EQ(cli::readFile(d.path("out.csv")), kOut);
    EXPECT_EQ(statOf(d.path("out.csv")).st_mode & 0777, 0600u);
}

TEST(Targets, AliasesAreRefusedAndTargetsKeepWhatTheyAre) {
    // kIn's 8 rows make exactly two frames of 4, so no zero padding enters the expected output.
    const std::vector<std::string> base = {"run", "--taps", "@/h.txt", "--decimation", "2",
                                           "--frame-size", "4"};
    const TargetCase cases[] = {
        {"output is the input", none, {"--input", "@/in.csv", "--output", "@/in.csv"}, 2,
         "quenlatro-sim: --output @/in.csv is the same file as --input @/in.csv; nothing was "
         "written\n",
         nullptr},
        {"output is the input by another spelling", none,
         {"--input", "@/in.csv", "--output", "@/./sub/../in.csv"}, 2,
         "quenlatro-sim: --output @/./sub/../in.csv is the same file as --input @/in.csv; "
         "nothing was written\n",
         nullptr},
        {"output is a hard link to the input", hardLink,
         {"--input", "@/in.csv", "--output", "@/hard.csv"}, 2,
         "quenlatro-sim: --output @/hard.csv is the same file as --input @/in.csv; nothing was "
         "written\n",
         nullptr},
        {"output is a symlink to the input", softLink,
         {"--input", "@/in.csv", "--output", "@/soft.csv"}, 2,
         "quenlatro-sim: --output @/soft.csv is the same file as --input @/in.csv; nothing was "
         "written\n",
         nullptr},
        {"plot is the input", none,
         {"--input", "@/in.csv", "--output", "@/y.csv", "--plot", "@/in.csv"}, 2,
         "quenlatro-sim: --plot @/in.csv is the same file as --input @/in.csv; nothing was "
         "written\n",
         nullptr},
        {"plot is the output by another spelling", none,
         {"--input", "@/in.csv", "--output", "@/out.csv", "--plot", "@//out.csv"}, 2,
         "quenlatro-sim: --plot @//out.csv is the same file as --output @/out.csv; nothing was "
         "written\n",
         nullptr},
        {"plot is the new output by another spelling", none,
         {"--input", "@/in.csv", "--output", "@/new.csv", "--plot", "@/./new.csv"}, 2,
         "quenlatro-sim: --plot @/./new.csv is the same file as --output @/new.csv; nothing was "
         "written\n",
         nullptr},
        {"output through a symlink", outLink, {"--input", "@/in.csv", "--output", "@/link.csv"},
         0, "", linkedTargetWritten},
        {"output through a dangling symlink", danglingLink,
         {"--input", "@/in.csv", "--output", "@/link.csv"}, 0, "", danglingTargetWritten},
        {"existing output keeps its mode", privateOutput,
         {"--input", "@/in.csv", "--output", "@/out.csv"}, 0, "", modeKept},
        {"plain replacement", none, {"--input", "@/in.csv", "--output", "@/out.csv"}, 0, "",
         outputWritten},
    };
    // Each case gets a fresh directory, because the successful ones change out.csv or the files
    // behind the links.
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The spelling "@/./sub/../in.csv" resolves only if sub exists.
        ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0755), 0);
        cli::writeFile(dir.path("in.csv"), kIn);
        cli::writeFile(dir.path("out.csv"), "old\n");
        cli::writeFile(dir.path("h.txt"), "1\n1\n");
        c.prepare(dir);
        // Taken after prepare, so the links and directories it made are part of the baseline.
        const std::vector<std::string> before = dir.entries();
        std::vector<std::string> args = base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        // With --quiet a successful run must leave stderr empty, which lets one exact comparison
        // serve both kinds of case.
        if (c.status == 0) args.push_back("--quiet");
        Outcome run = runTool(expand(args, dir));
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string message = c.message;
        // Unlike expand, this replaces every "@" and not just a leading one, because a refusal
        // names two paths in the middle of its text.
        for (std::size_t at; (at = message.find('@')) != std::string::npos;)
            message.replace(at, 1, dir.dir());
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(cli::readFile(dir.path("in.csv")), kIn);
        if (c.check != nullptr) c.check(dir);
        else EXPECT_EQ(cli::readFile(dir.path("out.csv")), "old\n");
        // The count fits successes too: their outputs replace out.csv or land behind a link in
        // real/. A leftover temporary file, or a new.csv created before the refusal, would raise
        // it.
        EXPECT_EQ(dir.entries().size(), before.size());
    }
}

// The arguments are both "-" and name no path, so the match has to come from the open descriptors,
// as with a shell's "< in.csv > in.csv".
TEST(Targets, StandardOutputThatIsTheInputIsRefused) {
    TempDir dir;
    cli::writeFile(dir.path("in.csv"), kIn);
    ToolOptions options;
    options.stdinPath = dir.path("in.csv");
    options.stdoutPath = dir.path("in.csv");  // opened with O_TRUNC: empty, yet the same file
    Outcome run = cli::runToolWith({"run", "--input", "-", "--output", "-"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "quenlatro-sim: --output - (standard output) is the same file as --input - "
              "(standard input); nothing was written\n");
}

TEST(Targets, FifoAndCharacterDeviceAreWrittenDirectly) {
    TempDir dir;
    cli::writeFile(dir.path("in.csv"), kIn);
    cli::writeFile(dir.path("h.txt"), "1\n1\n");
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO to read blocks until a writer opens it, and runTool returns only after the
    // tool has ended, so the reader needs its own thread. received belongs to that thread until
    // the join.
    std::thread reader([&] { received = cli::readFile(dir.path("fifo")); });
    Outcome run = runTool({"run", "--input", dir.path("in.csv"), "--output", dir.path("fifo"),
                           "--taps", dir.path("h.txt"), "--decimation", "2", "--frame-size", "4",
                           "--quiet"});
    // A reader still waiting (the tool never opened the FIFO) is let go.
    int unblock = ::open(dir.path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, kOut);
    // Still a FIFO: a rename of a temporary file over the name would have left a regular file
    // here.
    EXPECT_TRUE(S_ISFIFO(statOf(dir.path("fifo")).st_mode));

    // A null device of our own, where mknod is permitted.
    if (::mknod(dir.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod of a character device not permitted here: " << std::strerror(errno);
    // Creating a device node can succeed where opening it fails, so it is probed before the tool
    // is blamed. Skipping at this point leaves the FIFO checks above in force.
    const int probe = ::open(dir.path("null").c_str(), O_WRONLY);
    if (probe < 0)
        GTEST_SKIP() << "device nodes do not open here (a nodev mount?): " << std::strerror(errno);
    ::close(probe);
    run = runTool({"run", "--input", dir.path("in.csv"), "--output", dir.path("null"), "--taps",
                   dir.path("h.txt"), "--decimation", "2", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(statOf(dir.path("null")).st_mode));
    EXPECT_FALSE(hasTemporary(dir));
}

// gnuplot stand-ins on PATH: the plot step is where a run can be caught
// with its output written and not yet committed.
std::string fakeGnuplot(const TempDir &dir, const std::string &body) {
    // The returned PATH entry puts bin first, so this script is found ahead of an installed
    // gnuplot, while /usr/bin and /bin stay reachable for the mkdir, mv and sleep that the bodies
    // call. ToolProcess uses the entry in place of the inherited PATH.
    const std::string bin = dir.path("bin");
    ::mkdir(bin.c_str(), 0755);
    // body must bring its own line ends. writeFile creates a file without execute permission,
    // hence the chmod that follows.
    cli::writeFile(bin + "/gnuplot", "#!/bin/sh\n" + body);
    ::chmod((bin + "/gnuplot").c_str(), 0755);
    return "PATH=" + bin + ":/usr/bin:/bin";
}

// The output and the plot have to succeed together: a plot that fails at its last step must not
// leave a new out.csv behind.
TEST(Targets, PlotThatCannotBeCommittedLeavesTheOutputAsItWas) {
    TempDir dir;
    cli::writeFile(dir.path("in.csv"), kIn);
    cli::writeFile(dir.path("h.txt"), "1\n1\n");
    cli::writeFile(dir.path("out.csv"), "old\n");
    ToolOptions options;
    // Draws a "plot", then puts a directory where the plot is to go.
    options.environment = {fakeGnuplot(dir, "printf 'PNG' > plot.png\nmkdir \"$PLOT_TARGET\"\n"),
                           "PLOT_TARGET=" + dir.path("p.png")};
    Outcome run = cli::runToolWith({"run", "--input", dir.path("in.csv"), "--output",
                                    dir.path("out.csv"), "--plot", dir.path("p.png"), "--taps",
                                    dir.path("h.txt"), "--decimation", "2", "--frame-size", "4"},
                                   options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quenlatro-sim: " + dir.path("p.png") +
                           ": cannot write: it is a directory now\n");
    EXPECT_EQ(cli::readFile(dir.path("out.csv")), "old\n");
    EXPECT_FALSE(hasTemporary(dir));
}

// ---- memory ---------------------------------------------------------------------------

// Writes the short and the long inputs and lets go of their text before a
// run: a forked child starts at its parent's resident size.
void writeMemoryInputs(const TempDir &dir) {
    // block holds 1000 rows of some 20 bytes. The strings are local to this function so that they
    // are freed on return, before the first child is forked.
    std::string block;
    for (int n = 0; n < 1000; ++n)
        block += std::to_string(std::sin(0.01 * n) / 3.0) + "," + std::to_string(std::cos(0.3 * n)) + "\n";
    // Two blocks against 1200: 2000 rows and 1 200 000 rows, a factor of 600 that a buffered input
    // could not hide.
    std::string small = block + block, large;
    for (int i = 0; i < 1200; ++i) large += block;
    cli::writeFile(dir.path("small.csv"), small);
    cli::writeFile(dir.path("large.csv"), large);
    // 20000 frames at 48000 Hz last about 0.4 s, and the 2880000 below last exactly 60 s.
    writePcmWav(dir.path("small.wav"), 2, 48000, 20000, 20000);
    writePcmWav(dir.path("large.wav"), 2, 48000, 2880000, 2880000);
}

TEST(Memory, PeakStaysFlatAsTheInputGrows) {
    TempDir dir;
    // Rows of two values: 40 kB and 24 MB of CSV; 0.4 s and 60 s of WAV.
    writeMemoryInputs(dir);
    for (const char *kind : {"csv", "wav"}) {
        SCOPED_TRACE(kind);
        // Peak resident size in kilobytes for the short run and then the long one. Comparing their
        // difference cancels the program's fixed footprint.
        long peak[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string in = dir.path(std::string(i == 0 ? "small." : "large.") + kind);
            // The plot is part of the run, so data gathered for plotting counts towards the peak
            // as well.
            Outcome run = cli::runToolWith({"run", "--input", in, "--output", dir.path("y.csv"),
                                            "--plot", dir.path("p.png"), "--quiet"},
                                           ToolOptions(), &peak[i]);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        // Holding the signal would take some 20 MB more (the whole input as
        // doubles); streaming takes the same buffers for both.
        EXPECT_LT(peak[1] - peak[0], 4096) << peak[0] << " kB, then " << peak[1] << " kB";
    }
}

// ---- limits ---------------------------------------------------------------------------

struct LimitCase {
    const char *name;
    // Appended to "run --output @/y.csv", so each case gives an input and the options that pass
    // one limit.
    std::vector<std::string> args;
    const char *message;  // exact stderr; @ is the directory
};

TEST(Limits, OversizedRequestsAreRefusedWithTheLimit) {
    // Each case is sized to pass the limits that come near it and fail on its own. A frame size of
    // 67108864 is exactly 2^26 and allowed per channel, but three channels make 201326592 values.
    // D = 2000000 with one tap fits the matrix limit, yet 64 * D = 128000000 is too long a frame.
    const LimitCase cases[] = {
        {"matrix from a huge D", {"--input", "@/x.csv", "--taps", "@/h1.txt", "--decimation", "1e9"},
         "quenlatro-sim: --decimation 1000000000 with --taps @/h1.txt: the polyphase matrix "
         "would hold 1 x 1000000000 = 1000000000 coefficients, over the limit of 2^27 "
         "(134217728)\n"},
        {"frame size", {"--input", "@/x.csv", "--frame-size", "1e9"},
         "quenlatro-sim: --frame-size 1000000000: over the limit of 2^26 (67108864) samples per "
         "channel in a frame\n"},
        {"default frame size", {"--input", "@/x.csv", "--taps", "@/h1.txt", "--decimation", "2000000"},
         "quenlatro-sim: the default frame size 64*D = 128000000 is over the limit of 2^26 "
         "(67108864) samples per channel in a frame; give --frame-size\n"},
        {"frame of all channels", {"--input", "@/three.csv", "--frame-size", "67108864"},
         "quenlatro-sim: --frame-size 67108864 with 3 channels: a frame of 201326592 values, "
         "over the limit of 2^27 (134217728)\n"},
        {"delay lines", {"--input", "@/wide.csv", "--taps", "@/long.txt", "--decimation", "2",
                         "--frame-size", "2"},
         "quenlatro-sim: the block's delay lines would hold 300000000 samples (3000 channels x "
         "100000 coefficients), over the limit of 2^28 (268435456)\n"},
        {"unbounded line", {"--input", "/dev/zero"},
         "quenlatro-sim: /dev/zero:1: the line is longer than the limit of 16 MiB\n"},
        {"row of too many columns", {"--input", "@/columns.csv"},
         "quenlatro-sim: @/columns.csv:1: the row holds 70000 values, over the limit of 65536 "
         "columns\n"},
        {"control characters echoed escaped", {"--input", "@/control.csv"},
         "quenlatro-sim: @/control.csv:2: value 1 is not a number: \"1\\x1b[2J\\x00\\t\\\"x\\\"\"\n"},
        {"truncated WAV", {"--input", "@/short.wav"},
         "quenlatro-sim: @/short.wav: the WAV header promises 1000 frames but the file holds 10 "
         "(give --allow-truncated to read what is there)\n"},
    };
    TempDir dir;
    cli::writeFile(dir.path("x.csv"), kIn);
    cli::writeFile(dir.path("h1.txt"), "1\n");
    cli::writeFile(dir.path("three.csv"), "1,2,3\n");
    std::string wide, longTaps, columns;
    // One row of 3000 channels. With the 100000 taps below, the delay lines need 300000000
    // samples, over 2^28 = 268435456, while a frame of 2 rows stays small.
    for (int c = 0; c < 3000; ++c) wide += c == 0 ? "1" : ",1";
    cli::writeFile(dir.path("wide.csv"), wide + "\n");
    for (int t = 0; t < 100000; ++t) longTaps += "0.5\n";
    cli::writeFile(dir.path("long.txt"), longTaps);
    // 70000 values take 139999 characters, far below the 16 MiB line limit, so it is the column
    // limit that refuses the row.
    for (int c = 0; c < 70000; ++c) columns += c == 0 ? "0" : ",0";
    cli::writeFile(dir.path("columns.csv"), columns + "\n");
    // The NUL is appended as a char because a string built from a literal would end there. The
    // numeric first row matters too: a first line of text can be taken as a header row, as the
    // formats test shows, and skipped instead of reported.
    cli::writeFile(dir.path("control.csv"), std::string("5,5\n1\x1b[2J") + '\0' + "\t\"x\",2\n");
    writePcmWav(dir.path("short.wav"), 1, 8000, 1000, 10);
    // The order in which a directory lists its entries is unspecified, so the names are sorted
    // before two listings are compared.
    auto sorted = [&dir] {
        std::vector<std::string> names = dir.entries();
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = sorted();
        // y.csv does not exist beforehand, so an unchanged listing shows that neither it nor a
        // temporary file was left by the refused run.
        std::vector<std::string> args = {"run", "--output", "@/y.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = runTool(expand(args, dir));
        EXPECT_EQ(run.status, 2);
        std::string message = c.message;
        for (std::size_t at; (at = message.find('@')) != std::string::npos;)
            message.replace(at, 1, dir.dir());
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(sorted(), before);
    }
}

TEST(Limits, TruncatedWavIsReadWhenAllowed) {
    TempDir dir;
    writePcmWav(dir.path("short.wav"), 1, 8000, 1000, 10);
    // Taps 1, 0 with D = 1 pass the input through unchanged, so the rows of y can be compared with
    // the samples directly.
    cli::writeFile(dir.path("h.txt"), "1\n0\n");
    Outcome run = runTool({"run", "--input", dir.path("short.wav"), "--output", dir.path("y.csv"),
                           "--taps", dir.path("h.txt"), "--decimation", "1", "--frame-size", "4",
                           "--allow-truncated", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto y = cli::readCsv(dir.path("y.csv"));
    // Frames of 4 round 10 samples up to 12 rows; the last two come from zero padding. Asserted
    // first because the loop below indexes the rows.
    ASSERT_EQ(y.size(), 12u);  // 10 samples in frames of 4
    // A 16-bit sample is scaled by 1/32768, which a double holds exactly, so equality is the right
    // test: sample 3 is 21 / 32768.
    for (int n = 0; n < 10; ++n) EXPECT_EQ(y[static_cast<std::size_t>(n)][0], (n * 7) / 32768.0) << n;
    EXPECT_EQ(y[10][0], 0.0);
}

// ---- signals --------------------------------------------------------------------------

// A run reading a FIFO that the test feeds: it has written its first output
// (a temporary file) and waits for more input.
struct FifoRun {
    // Members are destroyed in reverse order, so the tool is killed and reaped before the
    // directory it writes to is removed.
    TempDir dir;
    // -1 means not open. A test that closes it early to signal the end of the input must set it
    // back to -1, or the destructor would close the descriptor number a second time.
    int writer = -1;
    std::unique_ptr<ToolProcess> tool;
    explicit FifoRun(const ToolOptions &options, bool plot = false) {
        cli::writeFile(dir.path("h.txt"), "1\n0\n");
        ::mkfifo(dir.path("in.fifo").c_str(), 0600);
        // Pass-through taps and frames of 1000 turn the 100 000 rows into exactly 100 full frames,
        // so a run that finishes writes as many rows as it read.
        std::vector<std::string> args = {"run", "--input", dir.path("in.fifo"), "--output",
                                         dir.path("y.csv"), "--taps", dir.path("h.txt"),
                                         "--decimation", "1", "--frame-size", "1000"};
        if (plot) args.insert(args.end(), {"--plot", dir.path("p.png")});
        tool = std::make_unique<ToolProcess>(args, options);
        // Without blocking: a tool that never opens its input fails the test.
        waitFor([&] {
            // A non-blocking open for writing fails as long as nobody has the FIFO open for
            // reading, so success also means that the tool has reached its input.
            writer = ::open(dir.path("in.fifo").c_str(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        });
        // googletest's fatal ASSERT macros cannot be used in a constructor, so the failure is
        // recorded and the constructor returns by hand.
        if (writer < 0) {
            ADD_FAILURE() << "the tool did not open its input";
            return;
        }
        ::fcntl(writer, F_SETFL, 0);
        // 20 bytes an output row: 100 000 rows pass the 1 MiB output buffer.
        std::string rows;
        for (int n = 0; n < 100000; ++n) rows += "0.1\n";
        // 400 000 bytes exceed the 64 KiB a Linux pipe holds by default, so this returns only once
        // the tool has read most of them. That is why the descriptor was set back to blocking:
        // otherwise the write would come back short.
        EXPECT_EQ(::write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    }
    ~FifoRun() {
        // Runs before the members are destroyed, so a tool that is still alive sees the end of its
        // input first and is then killed by its own destructor.
        if (writer >= 0) ::close(writer);
    }
};

TEST(Signals, EachEndsTheRunAndLeavesNoFileBehind) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        // The writer stays open, so the tool cannot reach the end of its input and finish before
        // the signal arrives.
        FifoRun run{ToolOptions()};
        // Without this wait the signal could arrive before there was a file to clean up, and the
        // checks below would prove nothing.
        ASSERT_TRUE(waitFor([&] { return hasTemporary(run.dir); })) << "no temporary file appeared";
        run.tool->signal(number);
        Outcome outcome = run.tool->wait();
        // The process must die of the signal itself, not exit with a status such as 130, so that a
        // calling shell can see what ended it.
        EXPECT_EQ(run.tool->endSignal(), number) << outcome.err;
        EXPECT_FALSE(hasTemporary(run.dir));
        EXPECT_FALSE(cli::exists(run.dir.path("y.csv")));
    }
}

TEST(Signals, InheritedIgnoredSignalStaysIgnored) {
    ToolOptions options;
    options.ignoredSignals = {SIGINT, SIGHUP};  // as nohup and a background job start it
    FifoRun run{options};
    ASSERT_TRUE(waitFor([&] { return hasTemporary(run.dir); }));
    run.tool->signal(SIGINT);
    run.tool->signal(SIGHUP);
    ::close(run.writer);
    // Closing the writer ended the input, which lets the run finish normally; -1 keeps the
    // destructor from closing it again.
    run.writer = -1;
    Outcome outcome = run.tool->wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // All rows arrive, so neither ignored signal cut the run short.
    EXPECT_EQ(cli::readCsv(run.dir.path("y.csv")).size(), 100000u);
}

TEST(Signals, InterruptDuringThePlotRemovesItsScratchDirectory) {
    // Handed to the tool as its TMPDIR and to nothing else, so whatever remains in it at the end
    // was left by the tool.
    TempDir scratch;
    ToolOptions options;
    TempDir bin;
    // The stand-in says where it runs, then waits to be killed.
    options.environment = {fakeGnuplot(bin, "pwd > \"$MARKER.tmp\"; mv \"$MARKER.tmp\" \"$MARKER\"\n"
                                            "exec sleep 60\n"),
                           "MARKER=" + bin.path("started"), "TMPDIR=" + scratch.dir()};
    FifoRun run(options, true);
    ::close(run.writer);
    run.writer = -1;
    ASSERT_TRUE(waitFor([&] { return cli::exists(bin.path("started")); }));
    // pwd ends its line with a newline, which the pop_back below removes to leave a usable path.
    std::string where = cli::readFile(bin.path("started"));
    where.pop_back();
    // Shows that the directory is there now, so its absence after the signal means that it was
    // removed.
    EXPECT_TRUE(cli::exists(where));
    run.tool->signal(SIGINT);
    Outcome outcome = run.tool->wait();
    EXPECT_EQ(run.tool->endSignal(), SIGINT) << outcome.err;
    EXPECT_FALSE(cli::exists(where));
    EXPECT_TRUE(scratch.entries().empty());
    EXPECT_FALSE(hasTemporary(run.dir));
    EXPECT_FALSE(cli::exists(run.dir.path("y.csv")));
    EXPECT_FALSE(cli::exists(run.dir.path("p.png")));
}

// ---- pipes and formats ------------------------------------------------------------------

TEST(Pipes, StandardInputAndOutputGiveWhatFilesGive) {
    TempDir dir;
    std::string text;
    // Two columns, so that the order of channels is tested along with the values.
    for (int n = 0; n < 3000; ++n) text += std::to_string(std::sin(0.05 * n)) + "," + std::to_string(n % 7) + "\n";
    cli::writeFile(dir.path("x.csv"), text);
    Outcome files = runTool({"run", "--input", dir.path("x.csv"), "--output", dir.path("y.csv"),
                             "--decimation", "3", "--quiet"});
    ASSERT_EQ(files.status, 0) << files.err;
    ToolOptions options;
    options.stdinPath = dir.path("x.csv");
    // stdoutPath is still empty here, so the output is captured and returned in piped.out; the WAV
    // runs below redirect it to named files instead.
    Outcome piped = cli::runToolWith({"run", "--input", "-", "--output", "-", "--decimation", "3",
                                      "--quiet"},
                                     options);
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Compared byte by byte: number formatting and line ends must match as well as the values.
    EXPECT_EQ(piped.out, cli::readFile(dir.path("y.csv")));

    // WAV on both ends of a pipe: the streamed header has no length, and
    // reading it back (from a pipe, then as a file) gives the same samples.
    options.stdinPath = dir.path("y.csv");
    // With the pass-through taps the later runs change the format of the data and not the samples.
    cli::writeFile(dir.path("id.txt"), "1\n0\n");
    const std::vector<std::string> identity = {"--taps", dir.path("id.txt"), "--decimation", "1",
                                               "--sample-time", "0.001", "--quiet"};
    std::vector<std::string> args = {"run", "--input", "-", "--output", "-", "--output-format", "wav"};
    args.insert(args.end(), identity.begin(), identity.end());
    options.stdoutPath = dir.path("y.wav");
    ASSERT_EQ(cli::runToolWith(args, options).status, 0);
    options.stdinPath = dir.path("y.wav");
    options.stdoutPath = dir.path("back.raw");
    args = {"run", "--input", "-", "--output", "-", "--output-format", "raw"};
    args.insert(args.end(), identity.begin(), identity.end());
    ASSERT_EQ(cli::runToolWith(args, options).status, 0);
    const std::string wav = cli::readFile(dir.path("y.wav"));
    // The samples start at byte 58. The check comes first because substr(58) throws on a shorter
    // string.
    ASSERT_GT(wav.size(), 58u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // A pipe cannot be rewound to fill in the size once it is known, so the field holds its
    // largest value, 0xFFFFFFFF.
    EXPECT_EQ(wav.substr(4, 4), std::string(4, '\xff'));
    const std::string raw = cli::readFile(dir.path("back.raw"));
    EXPECT_EQ(raw, wav.substr(58));
    const auto y = cli::readCsv(dir.path("y.csv"));
    // Two channels of 4-byte floats. The 3000 rows fill 16 default frames of 64 * 3 = 192, the
    // last one padded, and give 1024 rows; those fill 16 frames of 64 when D = 1, so the later
    // runs add no padding and the sizes agree.
    ASSERT_EQ(raw.size(), y.size() * 2 * 4);
    // Every 97th row is compared; row 97 starts at byte 776.
    for (std::size_t m = 0; m < y.size(); m += 97) {
        float v[2];
        // Copied out because the string's bytes need not be aligned for float and must not be read
        // through a float pointer.
        std::memcpy(v, raw.data() + 8 * m, 8);
        EXPECT_EQ(v[0], static_cast<float>(y[m][0])) << m;
        EXPECT_EQ(v[1], static_cast<float>(y[m][1])) << m;
    }
    // The same length-less WAV, opened by name this time, must give the same samples as through
    // the pipe.
    Outcome asFile = runTool({"run", "--input", dir.path("y.wav"), "--output", dir.path("z.raw"),
                              "--output-format", "raw", "--taps", dir.path("id.txt"),
                              "--decimation", "1", "--quiet"});
    ASSERT_EQ(asFile.status, 0) << asFile.err;
    EXPECT_EQ(cli::readFile(dir.path("z.raw")), raw);
}

TEST(Pipes, AStreamsFirstRowSetsItsComplexity) {
    // A file is scanned for complex values first; a FIFO cannot be.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
    // On a thread of its own, since opening the FIFO to write waits until the tool opens it to
    // read.
    std::thread writer([&] { cli::writeFile(dir.path("in.fifo"), "1\n2\n3+1j\n4\n"); });
    Outcome run = runTool({"run", "--input", dir.path("in.fifo"), "--output", dir.path("y.csv")});
    writer.join();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quenlatro-sim: " + dir.path("in.fifo") +
                           ":3: a complex value in a signal whose first row is real; a stream's "
                           "first row sets its complexity (write it as a+0j)\n");
    EXPECT_FALSE(cli::exists(dir.path("y.csv")));
    EXPECT_FALSE(hasTemporary(dir));
}

TEST(Formats, NumpyTextAndHeaderRowsAreRead) {
    struct Case {
        const char *name;
        const char *input;
        std::vector<std::string> options;
        // For the savetxt case the three inputs are 1+2j, 3-4j and 5, so y is 1+2j and then 5 +
        // (3-4j) = 8-4j. numpy writes the negative part as "+-4", which the reader has to accept.
        const char *expected;
        const char *note;  // a line the summary holds, or null
    };
    // Taps 1, 1 and D = 2: y = x0, x2 + x1, x4 + x3.
    const Case cases[] = {
        {"np.savetxt complex with its header",
         "# x\n (1.000000000000000000e+00+2.000000000000000000e+00j)\n"
         " (3.000000000000000000e+00+-4.000000000000000000e+00j)\n"
         " (5.000000000000000000e+00+0.000000000000000000e+00j)\n",
         {}, "1+2j\n8-4j\n", nullptr},
        {"a later complex value in a file", "1\n2\n3+1j\n4\n5\n", {}, "1+0j\n5+1j\n9+0j\n", nullptr},
        {"header row detected", "time,value\n1,10\n2,20\n3,30\n", {}, "1,10\n5,50\n",
         "  input        line 1 skipped as a header row: \"time,value\" (--skip-rows N skips rows "
         "without this check)\n"},
        {"rows skipped as asked", "a 1\nb 2\n1\n2\n3\n", {"--skip-rows", "2"}, "1\n5\n", nullptr},
        {"comments and blank lines", "1 # first\n\n# note\n2\n3\n", {}, "1\n5\n", nullptr},
        {"inline comment after values", "1,2 # a\n3,4\n5,6\n", {}, "1,2\n8,10\n", nullptr},
        {"blank separated with tabs", "1\t10\n2 \t 20\n3  30\n", {}, "1,10\n5,50\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        cli::writeFile(dir.path("x.txt"), c.input);
        cli::writeFile(dir.path("h.txt"), "1\n1\n");
        // No --quiet here, because the note on a skipped header is looked for in the summary on
        // stderr.
        std::vector<std::string> args = {"run", "--input", dir.path("x.txt"), "--output",
                                         dir.path("y.csv"), "--taps", dir.path("h.txt"),
                                         "--decimation", "2", "--frame-size", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(cli::readFile(dir.path("y.csv")), c.expected);
        // The other cases must not mention the input line at all: rows skipped on request and
        // comments are not reported as a detected header.
        if (c.note != nullptr) EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        else EXPECT_EQ(run.err.find("  input  "), std::string::npos) << run.err;
    }
}

}  // namespace
