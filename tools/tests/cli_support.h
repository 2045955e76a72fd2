// cli_support.h - running quenlatro-sim in a child process from a test, and
// a scratch directory per test.
#ifndef QUENLATRO_CLI_SUPPORT_H
#define QUENLATRO_CLI_SUPPORT_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

struct Outcome {
    int status = -1;       // exit status; -1 when the child did not exit normally
    std::string out, err;  // what it wrote on stdout and stderr
};

// Runs the built quenlatro-sim with args; stdin is /dev/null, stdout and
// stderr are files (never a terminal).
Outcome runTool(const std::vector<std::string> &args);
// The same for any program, with exactly the environment given ("NAME=value").
Outcome runProgram(const std::string &program, const std::vector<std::string> &args,
                   std::vector<std::string> environment);

class TempDir;

// A run of quenlatro-sim that the test controls while it runs: its own
// stdin and stdout, environment additions, signals ignored from the start.
struct ToolOptions {
    std::string stdinPath = "/dev/null";
    std::string stdoutPath;                 // empty: captured
    std::vector<std::string> environment;   // "NAME=value", added or replacing
    std::vector<int> ignoredSignals;        // set to SIG_IGN before the program starts
};

class ToolProcess {
public:
    ToolProcess(const std::vector<std::string> &args, const ToolOptions &options);
    ~ToolProcess();  // kills the child if it still runs
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits for the end; status -1 when a signal ended it (see endSignal).
    Outcome wait();
    int endSignal() const { return endSignal_; }
    long peakKilobytes() const { return peakKilobytes_; }  // ru_maxrss

private:
    std::unique_ptr<TempDir> captureDir_;
    std::string capture_;
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int endSignal_ = 0;
    long peakKilobytes_ = 0;
};

// Runs to the end; the same as runTool with options.
Outcome runToolWith(const std::vector<std::string> &args, const ToolOptions &options,
                    long *peakKilobytes = nullptr);

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }
    // Names of the entries in the directory, hidden ones included.
    std::vector<std::string> entries() const;

private:
    std::string dir_;
};

void writeFile(const std::string &path, const std::string &text);
std::string readFile(const std::string &path);
bool exists(const std::string &path);

// Rows of comma-separated reals.
std::vector<std::vector<double>> readCsv(const std::string &path);

}  // namespace cli

#endif  // QUENLATRO_CLI_SUPPORT_H
