// files.h - output files that never destroy another file: each target is
// checked against the input and the other targets (same device and inode),
// written to a temporary file beside it and renamed into place only when
// every output is whole; a device, FIFO or socket is written directly.
// Temporary files and directories are removed when the command fails or a
// signal ends it.
#ifndef QUENLATRO_SIM_FILES_H
#define QUENLATRO_SIM_FILES_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qsim {

// Throws a file error (exit 2) unless path names an existing file that is
// not a directory and can be read.
void requireReadableFile(const std::string &path);

// Creates a directory and its parents when missing.
void makeDirectories(const std::string &path);

// Installs the handlers that remove the registered temporary files and
// directories on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, then end the
// process by the same signal. A signal ignored at start stays ignored.
void installCleanupHandlers();
// In a child process before it runs another program: the default actions
// back (ignored signals stay ignored), so that it never removes our files.
void dropCleanupHandlers();

// One output of a command.
class OutputFile {
public:
    enum class Kind { Replace, Direct, Stdout };
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const std::string &name() const { return name_; }
    Kind kind() const { return kind_; }
    // Creates the temporary file (or opens a direct target) when not yet done.
    void open();
    bool isOpen() const { return fd_ >= 0; }
    void write(const void *data, std::size_t size);
    // True when the data can be rewritten in place (a temporary file).
    bool seekable() const { return kind_ == Kind::Replace; }
    void writeAt(uint64_t offset, const void *data, std::size_t size);
    // Ends the writing: closes the file, reporting a failed close.
    void finish();

private:
    friend class OutputSet;
    OutputFile() = default;
    std::string name_;       // as the user gave it
    std::string final_;      // the path the temporary file is renamed to
    std::string temporary_;  // the temporary file, once created
    Kind kind_ = Kind::Replace;
    bool existed_ = false;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int fd_ = -1;
    int slot_ = -1;          // in the signal handler's table
    bool committed_ = false;
};

class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    // Records an input file ("-": standard input) that no output may be.
    void addInput(const std::string &path, const std::string &option);
    // Checks target ("-": standard output) and returns its output, created
    // only by open(). Refuses (exit 2) a directory, a place where no file
    // can be created, and a target that is the input or an earlier target.
    OutputFile &add(const std::string &target, const std::string &option);
    // Renames every temporary file into place, after checking each target;
    // when one rename fails the files renamed before it get their old
    // contents back (or are removed when they were new).
    void commit();

private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::string name;  // in the directory dev/ino, when the file does not exist
        std::string option, shown;
    };
    void checkAlias(const Identity &identity, const std::string &option, const std::string &shown);
    std::vector<Identity> identities_;
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// A directory of our own under $TMPDIR (or /tmp), removed with its files.
// The names of the files it will hold are registered with the signal
// handlers so that a signal removes them too.
class ScratchDir {
public:
    explicit ScratchDir(const std::vector<std::string> &names);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::vector<std::string> names_;
    std::vector<int> slots_;
};

// Holds the cleanup signals back for its lifetime (while files are renamed,
// or a temporary file is created and registered), so that a signal finds
// either all of a step done or none of it.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    const sigset_t &before() const { return old_; }

private:
    sigset_t old_;
};

// A child process that the signal handlers kill (and reap) before they
// remove the files; 0 when there is none.
void setCleanupChild(pid_t child);

}  // namespace qsim

#endif  // QUENLATRO_SIM_FILES_H
