// quenlatro-sim as shipped: its version, and how it finds the plug-in when
// --plugin is not given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

// Checks the program from outside: the version wherever it is printed, the order in which the
// plug-in is searched for, and the exit statuses in the help. The search test runs a copy of the
// program in a tree of its own, with an environment built from this process's, so that a plug-in
// set in the caller's shell cannot decide the result. It adds plug-in files as it goes, so its
// later steps depend on what the earlier ones left in the tree.
extern char **environ;

namespace {

using cli::Outcome;
using cli::runProgram;
using cli::runTool;
using cli::TempDir;

// This process's environment without QUENLATRO_PLUGIN, plus extra entries.
std::vector<std::string> environmentWith(const std::vector<std::string> &extra) {
    std::vector<std::string> environment;
    // The array ends with a null pointer. rfind at position 0 tests for a prefix, and the equals
    // sign in it keeps longer variable names that begin alike.
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("QUENLATRO_PLUGIN=", 0) != 0) environment.push_back(*entry);
    // The inherited entry is gone by now, so an extra one does not make the name appear twice.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

TEST(Version, LongAndShortFormsAndTheSummaryAgree) {
    Outcome longForm = runTool({"--version"});
    Outcome shortForm = runTool({"-V"});
    ASSERT_EQ(longForm.status, 0);
    EXPECT_EQ(longForm.err, "");
    EXPECT_EQ(shortForm.out, longForm.out);
    // "quenlatro-sim 1.0" and, from a checkout, " (commit <hash>)".
    const std::string prefix = std::string("quenlatro-sim ") + QSIM_PROJECT_VERSION;
    ASSERT_EQ(longForm.out.compare(0, prefix.size(), prefix), 0) << longForm.out;
    const std::string rest = longForm.out.substr(prefix.size());
    // The opening takes 9 characters and the closing bracket with its newline 2, so a size above
    // 12 asks for a hash of at least two characters.
    EXPECT_TRUE(rest == "\n" || (rest.rfind(" (commit ", 0) == 0 && rest.size() > 12 &&
                                 rest.substr(rest.size() - 2) == ")\n"))
        << longForm.out;

    TempDir dir;
    Outcome demo = runTool({"demo", "--out-dir", dir.path("d")});
    ASSERT_EQ(demo.status, 0) << demo.err;
    // The newline stays in the text, so the summary's line has to end where the version does.
    const std::string text = longForm.out.substr(std::string("quenlatro-sim ").size());
    EXPECT_NE(demo.err.find("\n  version      " + text), std::string::npos) << demo.err;

    Outcome help = runTool({"--help"});
    EXPECT_NE(help.out.find("-V, --version"), std::string::npos);
    EXPECT_NE(help.out.find("-h, --help"), std::string::npos);
}

// A copy of the program in a tree of its own: DIR/tools/quenlatro-sim with
// the platform libraries in DIR (as in the build tree), and no plug-in.
TEST(PluginLocation, EnvironmentThenTheProgramsTree) {
    namespace fs = std::filesystem;
    TempDir dir;
    // Two steps up from the program is the root of the build tree, where the libraries lie.
    const fs::path built = fs::path(QSIM_PROGRAM).parent_path().parent_path();
    fs::create_directories(dir.path("tools"));
    fs::copy_file(QSIM_PROGRAM, dir.path("tools/quenlatro-sim"));
    for (const char *lib : {"libruq.so", "libzorb.so", "libhalvendis.so"})
        fs::copy_file(built / lib, dir.path(lib));
    const std::string program = dir.path("tools/quenlatro-sim");
    const std::vector<std::string> sizes = {"sizes", "--decimation", "2"};

    // With no plug-in anywhere, the message lists the places in the order they are tried.
    Outcome none = runProgram(program, sizes, environmentWith({}));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "quenlatro-sim: cannot find the plug-in libquenlatro.so (looked for " +
                            dir.path("tools/libquenlatro.so") + ", " + dir.path("lib/libquenlatro.so") +
                            ", " + dir.path("libquenlatro.so") +
                            "); set QUENLATRO_PLUGIN or give --plugin PATH\n");

    Outcome reference = runTool(sizes);
    ASSERT_EQ(reference.status, 0) << reference.err;
    Outcome fromEnvironment =
        runProgram(program, sizes, environmentWith({std::string("QUENLATRO_PLUGIN=") + QSIM_PLUGIN}));
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_EQ(fromEnvironment.out, reference.out);

    // An installed tree's ../lib, then the program's own directory, which wins.
    fs::create_directories(dir.path("lib"));
    fs::copy_file(QSIM_PLUGIN, dir.path("lib/libquenlatro.so"));
    Outcome inLib = runProgram(program, {"codegen"}, environmentWith({}));
    EXPECT_EQ(inLib.status, 0) << inLib.err;
    // A file that exists but cannot be loaded. The search stops at it and does not go on to the
    // good copy in lib, so the load error shows which place came first.
    cli::writeFile(dir.path("tools/libquenlatro.so"), "not a library");
    Outcome beside = runProgram(program, {"codegen"}, environmentWith({}));
    EXPECT_EQ(beside.status, 2);
    EXPECT_NE(beside.err.find("cannot load plug-in " + dir.path("tools/libquenlatro.so")),
              std::string::npos)
        << beside.err;
    // --plugin outranks both, and the environment outranks the tree.
    Outcome option = runProgram(program, {"codegen", "--plugin", dir.path("lib/libquenlatro.so")},
                                environmentWith({"QUENLATRO_PLUGIN=/nonexistent/x.so"}));
    // Success here means that neither the broken file beside the program nor the bad path in the
    // environment was used.
    EXPECT_EQ(option.status, 0) << option.err;
    Outcome environment = runProgram(program, {"codegen"},
                                     environmentWith({"QUENLATRO_PLUGIN=/nonexistent/x.so"}));
    // A bad path in the environment is an error in itself, with no falling back to the tree.
    EXPECT_EQ(environment.status, 2);
    EXPECT_NE(environment.err.find("cannot load plug-in /nonexistent/x.so"), std::string::npos)
        << environment.err;
}

}  // namespace

namespace {

TEST(Help, ListsEveryExitStatus) {
    Outcome help = cli::runTool({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::size_t at = help.out.find("Exit status:\n");
    ASSERT_NE(at, std::string::npos) << help.out;
    // The search starts at the heading, so similar text earlier in the help cannot match.
    for (const char *status : {"\n  0  success\n", "\n  1  the block refused: ", "\n  2  bad usage",
                               "\n  3  demo only: "})
        EXPECT_NE(help.out.find(status, at), std::string::npos) << status;
}

}  // namespace
