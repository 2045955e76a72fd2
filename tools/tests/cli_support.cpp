// cli_support.cpp - child processes and scratch directories for the CLI tests.
#include "cli_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves it to the program to declare this. It is where runTool and ToolProcess get the
// environment they hand on.
extern char **environ;

namespace cli {

// An empty TMPDIR counts as unset; otherwise the directory would be created at the root of the
// file system.
TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/qsim-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that ends in
    // NUL, not a constant string.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, which a destructor must not do.
    // Symlinks inside are removed as links, and their targets are not followed.
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    // Lists one level, without "." and "..", in no particular order; callers that compare listings
    // have to sort them.
    for (const auto &entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    return names;
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open is caught here too, since writing to a stream that is not open puts it in a
    // failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, not an error. On a FIFO this blocks until a
// writer opens it, then reads until the last writer closes.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Follows symlinks, so a dangling link counts as absent.
bool exists(const std::string &path) { return std::filesystem::exists(path); }

Outcome runTool(const std::vector<std::string> &args) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    return runProgram(QSIM_PROGRAM, args, environment);
}

Outcome runProgram(const std::string &program, const std::vector<std::string> &args,
                   std::vector<std::string> environment) {
    // Lives until the function returns, so both files must be read into the outcome before then.
    TempDir capture;
    const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input, so a program that reads it gets an end of file instead of waiting
    // on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of argv and environment, which must not change until the spawn
    // is done. Both arrays end in a null pointer, as exec requires.
    std::vector<char *> pointers, envp;
    for (std::string &arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    // A signal to the test process can interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost the child process");
    }
    Outcome outcome;
    // -1 stands for a child ended by a signal, and cannot be confused with an exit status of 0 to
    // 255.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
}

ToolProcess::ToolProcess(const std::vector<std::string> &args, const ToolOptions &options) {
    TempDir *capture = new TempDir;  // kept until the destructor
    capture_ = capture->dir();
    // From here on the object owns the directory, and with it the captured files that wait()
    // reads.
    captureDir_.reset(capture);
    // A path given by the caller is also where wait() reads the output back from.
    outPath_ = options.stdoutPath.empty() ? capture->path("stdout") : options.stdoutPath;
    errPath_ = capture->path("stderr");
    std::vector<std::string> argv = {QSIM_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Names are compared up to and including the "=", so an added PATH= drops the inherited
        // PATH but leaves a variable such as PATHEXT alone.
        for (const std::string &add : options.environment)
            if (entry.substr(0, entry.find('=') + 1) == add.substr(0, add.find('=') + 1)) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    // All allocation is done before the fork: the test process may have other threads, and the
    // child of such a process may make only async-signal-safe calls until it execs.
    std::vector<char *> envPointers;
    for (std::string &entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // SIGQUIT would otherwise leave a core file when a test sends it.
        struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // An ignored signal stays ignored across execve, whereas a handler would be reset to the
        // default.
        for (int s : options.ignoredSignals) ::signal(s, SIG_IGN);
        // Input is opened before output. When both name one file, the O_TRUNC below empties it,
        // but the two descriptors still refer to the same inode.
        int in = ::open(options.stdinPath.c_str(), O_RDONLY);
        int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stream buffers copied from the parent. 126 means that
        // a redirection failed, 127 below that the program did not start.
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(QSIM_PROGRAM, pointers.data(), envPointers.data());
        ::_exit(127);
    }
}

ToolProcess::~ToolProcess() {
    // Reaps a child that a failed assertion left running. Once wait() has reaped it, the pid may
    // belong to another process and must not be killed.
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ToolProcess::signal(int number) const { ::kill(pid_, number); }

Outcome ToolProcess::wait() {
    int status = 0;
    struct rusage usage {};
    // wait4 is used because it also reports the resource usage of this one child; waitpid gives
    // the status alone.
    while (::wait4(pid_, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost the child process");
    }
    waited_ = true;
    peakKilobytes_ = usage.ru_maxrss;
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 0 means that the child exited by itself; otherwise status is -1 and this holds the signal.
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.out = readFile(outPath_);
    outcome.err = readFile(errPath_);
    return outcome;
}

Outcome runToolWith(const std::vector<std::string> &args, const ToolOptions &options,
                    long *peakKilobytes) {
    ToolProcess tool(args, options);
    Outcome outcome = tool.wait();
    if (peakKilobytes != nullptr) *peakKilobytes = tool.peakKilobytes();
    return outcome;
}

// Text that is not a number reads as 0 and a complex value as its real part, because strtod stops
// at the first character it cannot use. A missing file gives no rows, so callers check the size
// before indexing.
std::vector<std::vector<double>> readCsv(const std::string &path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace cli
