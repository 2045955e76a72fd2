// main.cpp - quenlatro-sim: a command-line host for the quenlatro block.
// Dispatches on the subcommand table and turns errors into exit codes.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "refusal.h"
#include "version.h"

namespace {

// Answers version and help requests itself and passes everything else to one entry of the
// subcommand table, whose return value becomes the exit status. Commands report failure by
// throwing, and main's catch clauses choose the message and the status. The stack is unwound
// before a clause runs, so the objects a command held are already destroyed when its error is
// printed. The tool's help lists the same table that the dispatch searches.
void printToolHelp() {
    std::printf(
        "usage: quenlatro-sim [SUBCOMMAND] [options]\n"
        "       quenlatro-sim --help | -h | --version | -V\n"
        "\n"
        "A host for the quenlatro polyphase FIR decimation block: it loads the\n"
        "plug-in library and drives it through zorbFunction alone.\n"
        "\n"
        "Subcommands:\n");
    for (const qsim::Subcommand &command : qsim::subcommands())
        std::printf("  %-9s %s\n", command.name, command.summary);
    std::printf(
        "\n"
        "Without a subcommand quenlatro-sim runs the demo. Each subcommand has\n"
        "its own --help.\n"
        "\n"
        "Options:\n"
        "  -h, --help     this help\n"
        "  -V, --version  the version, and the commit when built from a git checkout\n"
        "\n"
        "Examples:\n"
        "  quenlatro-sim demo --out-dir out/demo\n"
        "  quenlatro-sim run --input speech.wav --output speech-12k.wav --decimation 4 \\\n"
        "                    --plot speech.png\n"
        "  quenlatro-sim sizes --decimation 2 --channels -1\n"
        "\n"
        "Exit status:\n"
        "  0  success\n"
        "  1  the block refused: \"quenlatro-sim: the block refused: <its message>\"\n"
        "     on stderr, and a line naming the options that set what it judges;\n"
        "     nothing is written; validate: a check failed\n"
        "  2  bad usage, a design that cannot be met, or a missing, unreadable or\n"
        "     malformed file (the message names the file and the line)\n"
        "  3  demo only: the block's output is not the direct convolution of its\n"
        "     input (the block's self-check failed)\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Only the first argument is examined here; "demo --help" goes on to the subcommand.
        if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
            std::printf("quenlatro-sim %s\n", qsim::versionText().c_str());
            return qsim::kExitOk;
        }
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
            // "help run" becomes run with --help. With an unknown name after "help" the general
            // help is printed instead.
            if (args.size() > 1 && args[0] == "help") {
                if (const qsim::Subcommand *command = qsim::findSubcommand(args[1]))
                    return command->run({"--help"});
            }
            printToolHelp();
            return qsim::kExitOk;
        }
        const qsim::Subcommand *command = qsim::findSubcommand("demo");
        // A leading dash means options without a subcommand: "--out-dir x" runs the demo with both
        // arguments. An empty argument does not match and is looked up as a name.
        if (!args.empty() && args[0].compare(0, 1, "-") != 0) {
            command = qsim::findSubcommand(args[0]);
            if (command == nullptr)
                throw qsim::usageError("unknown subcommand \"" + args[0] +
                                       "\" (see: quenlatro-sim --help)");
            // The name is dropped only after the lookup and its error message have used it; the
            // command sees just its own options.
            args.erase(args.begin());
        }
        return command->run(args);
    } catch (const qsim::CliError &error) {
        // stdout may be buffered, so flushing it keeps earlier output ahead of the message when
        // both streams go to the same place.
        std::fflush(stdout);
        // A refusal gets a second line, a hint derived from the text of the block's message.
        if (error.code() == qsim::kExitBlockRefused)
            std::fprintf(stderr, "quenlatro-sim: the block refused: %s\nquenlatro-sim: %s\n",
                         error.what(), qsim::refusalHint(error.what()).c_str());
        else
            std::fprintf(stderr, "quenlatro-sim: %s\n", error.what());
        return error.code();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its clause has to stand before the general
        // one. The fixed text needs no string to be built.
        std::fprintf(stderr, "quenlatro-sim: out of memory\n");
        return qsim::kExitUsage;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quenlatro-sim: %s\n", error.what());
        return qsim::kExitUsage;
    }
}
