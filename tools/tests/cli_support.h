// cli_support.h - running quenlatro-sim in a child process from a test, and
// a scratch directory per test.
#ifndef QUENLATRO_CLI_SUPPORT_H
#define QUENLATRO_CLI_SUPPORT_H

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
