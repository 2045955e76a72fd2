// files.h - output files that appear whole or not at all, and a private
// scratch directory.
#ifndef QUENLATRO_SIM_FILES_H
#define QUENLATRO_SIM_FILES_H

#include <string>
#include <vector>

namespace qsim {

// Throws a file error (exit 2) unless path names an existing regular file.
void requireReadableFile(const std::string &path);

// The files one command writes. Each is first written to a temporary file
// in its target's directory; commit() renames them all into place. Files not
// committed are removed when the set is destroyed, so a failing command
// leaves no partial output behind.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    // Creates the temporary file for target and returns its path; fails with
    // a file error when the target's directory cannot take a new file, and
    // with a usage error when target is reserved already. Reserving every
    // output before a long run reports an unwritable place at once.
    std::string reserve(const std::string &target);
    // The temporary file of target, reserved now if it is not yet.
    std::string add(const std::string &target);
    void writeText(const std::string &target, const std::string &text);
    void copyFrom(const std::string &target, const std::string &source);
    void commit();

private:
    struct Entry {
        std::string target, temporary;
    };
    std::vector<Entry> entries_;
    bool committed_ = false;
};

// A directory of our own under $TMPDIR (or /tmp), removed with its files.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Creates a directory and its parents when missing.
void makeDirectories(const std::string &path);

}  // namespace qsim

#endif  // QUENLATRO_SIM_FILES_H
