// files.cpp - safe output files, the scratch directory and the signal
// handlers that clean up after them.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace qsim {

namespace {

// Resolves, writes and finally renames the outputs of a command, and removes its temporary files
// and directories. OutputSet::add classifies and checks each target without creating anything, the
// caller writes and finishes the OutputFile it gets back, and commit then renames the temporary
// files over their targets. Paths that must not outlive the process sit in a slot table shared
// with the signal handler cleanUpAndExit. Creating and registering a path, like the renames in
// commit, happens under SignalsHeld, so the handler never meets a half-done step. When no signal
// comes, the destructors remove whatever was not committed.
std::string directoryOf(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a" the slash is at index 0, where substr would give an empty string instead of the
    // root.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Gives an empty string for a path that ends in a slash, such as "out/"; add relies on that to
// refuse a target that names a directory.
std::string baseName(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads errno at the moment of the call, so it has to come before another system call can
// overwrite the cause.
std::string errorText() { return std::strerror(errno); }

// ---- what a signal handler removes ------------------------------------------------
// Fixed tables, so that the handler needs no allocation: file paths first
// removed, then directories.
constexpr int kSlots = 32;
// Counts the terminating null: a path must be shorter than this to fit a slot.
constexpr std::size_t kPathBytes = PATH_MAX;
char slotPath[kSlots][kPathBytes];
// Zero marks a free slot. The handler trusts slotPath[i] only while slotUsed[i] is nonzero.
volatile std::sig_atomic_t slotUsed[kSlots];    // 1 file, 2 directory
volatile pid_t cleanupChild = 0;

// Returns the slot taken, or -1 when the path is too long or the table is full. unregisterPath
// accepts -1, so callers store the result unchecked.
int registerPath(const std::string &path, int kind) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (slotUsed[i] == 0) {
            // The text goes in before the flag is set, so a slot marked as used has a complete,
            // null-terminated path.
            std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
            slotUsed[i] = kind;
            return i;
        }
    }
    return -1;
}

void unregisterPath(int slot) {
    if (slot >= 0) slotUsed[slot] = 0;
}

// Runs inside a signal, so it works from the static table and plain system calls only. The order
// matters: first the child that may still be writing, then the files, then the directories, then
// the signal again with its default action, which lets the parent process see the true cause of
// death.
extern "C" void cleanUpAndExit(int signalNumber) {
    // One read of the volatile variable, so that the test, the kill and the wait all use the same
    // process.
    const pid_t child = cleanupChild;
    // The test also keeps 0 away from kill, where it would mean the whole process group. Once
    // waitpid returns, the child can create no more files.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // rmdir fails on a directory that still has entries. ScratchDir registers its directory before
    // the files in it, so slot order alone would try them the wrong way round.
    for (int kind = 1; kind <= 2; ++kind)
        for (int i = 0; i < kSlots; ++i)
            if (slotUsed[i] == kind) {
                // A registered name may not exist yet; unlink then just fails and the loop goes
                // on.
                if (kind == 1) ::unlink(slotPath[i]);
                else ::rmdir(slotPath[i]);
            }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    // The signal being handled is blocked during its handler, so raise would only leave it
    // pending. The _exit at the end is reached only if raise returns; for SIGTERM, number 15, it
    // gives status 143.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

// Shared by the installing, the dropping and SignalsHeld: a signal that has the handler must also
// be one that SignalsHeld can hold back.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Follows a chain of symbolic links whose end does not exist yet.
std::string followDanglingLinks(const std::string &path) {
    std::string current = path;
    // The bound ends a cycle such as a -> b -> a, which would otherwise never stop.
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        // readlink fails on a name that is missing or is no link: that name is the end of the
        // chain.
        if (n < 0) return current;
        // readlink adds no terminating null; the byte for it was kept back in the size passed
        // above.
        target[n] = '\0';
        std::string next = target;
        if (next.empty()) return current;
        // A relative target counts from the directory of the link, not from the working directory:
        // "out/a" pointing to "b" leads to "out/b".
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    throw fileError(path, "too many levels of symbolic links");
}

}  // namespace

void installCleanupHandlers() {
    for (int s : kCleanupSignals) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // nohup and friends keep theirs
        struct sigaction action {};
        action.sa_handler = cleanUpAndExit;
        // With every signal blocked during the handler, a second Ctrl-C cannot interrupt or
        // re-enter the cleanup.
        sigfillset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
}

// Set it back to 0 once the child has been reaped: the handler kills whatever process has this
// number.
void setCleanupChild(pid_t child) { cleanupChild = child; }

// A forked child inherits both the handlers and a copy of the slot table, so a signal arriving
// before it runs the other program would otherwise delete the parent's files.
void dropCleanupHandlers() {
    for (int s : kCleanupSignals) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler != cleanUpAndExit) continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(s, &fallback, nullptr);
    }
}

// Keeps the previous mask, so holds can nest: the inner one restores a mask in which the signals
// are still blocked.
SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
}

// A signal that arrived during the hold has stayed pending and is delivered here, once the mask
// allows it.
SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

void requireReadableFile(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw fileError(path, "cannot open: " + errorText());
    if (S_ISDIR(info.st_mode)) throw fileError(path, "is a directory, not a file");
    if (::access(path.c_str(), R_OK) != 0) throw fileError(path, "cannot read: " + errorText());
}

void makeDirectories(const std::string &path) {
    if (path.empty()) return;
    std::string partial;
    std::size_t start = 0;
    // For "a/b" this makes "a", then "a/b". The <= admits a start just past a trailing slash,
    // where the last round takes the whole path.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        partial = path.substr(0, slash);
        // The part before a leading slash is empty and is skipped. EEXIST is accepted even when
        // the name is a plain file; the stat after the loop catches that for the full path.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            throw fileError(partial, "cannot create directory: " + errorText());
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw fileError(path, "is not a directory");
}

// ---- OutputFile ---------------------------------------------------------------------

OutputFile::~OutputFile() {
    // Both -1 (never opened) and -2 (finished) are skipped, and standard output is left open
    // because it belongs to the process.
    if (fd_ >= 0 && kind_ != Kind::Stdout) ::close(fd_);
    // Covers an exception anywhere between open and commit. After a commit the temporary name has
    // been renamed away.
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
    // Comes after the unlink, so a signal in between still finds the path; a second unlink does no
    // harm.
    unregisterPath(slot_);
}

void OutputFile::open() {
    if (fd_ != -1) return;  // open, or finished
    if (kind_ == Kind::Stdout) {
        fd_ = STDOUT_FILENO;
        return;
    }
    if (kind_ == Kind::Direct) {
        // A device or FIFO takes the data as it comes; a FIFO's open waits for
        // its reader as in any program.
        fd_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw fileError(name_, "cannot write: " + errorText());
        return;
    }
    // Beside the target, so that the rename stays within one file system: "out/a.wav" gives
    // "out/.a.wav.tmp-XXXXXX".
    std::string pattern = directoryOf(final_) + "/." + baseName(final_) + ".tmp-XXXXXX";
    // mkostemp overwrites the X characters, so it needs a writable, null-terminated buffer.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    SignalsHeld held;  // created and registered together
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw fileError(name_, "cannot create: " + errorText());
    temporary_ = path.data();
    slot_ = registerPath(temporary_, 1);
    // Stored before the steps below that can throw, so the destructor closes it.
    fd_ = fd;
    mode_t mode = mode_;
    if (!existed_) {
        // The umask can only be read by setting it, hence the second call that puts it back. With
        // a mask of 022 a new file gets 0666 & ~022 = 0644 instead of the private mode mkostemp
        // uses.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else if (::geteuid() == 0) {
        // Root keeps the replaced file's owner too; elsewhere the owner is us.
        if (::fchown(fd, uid_, gid_) != 0) { /* the mode is kept all the same */ }
    }
    // Follows fchown, because changing the owner can clear the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, mode) != 0) throw fileError(name_, "cannot set the mode: " + errorText());
}

void OutputFile::write(const void *data, std::size_t size) {
    open();
    const char *p = static_cast<const char *>(data);
    // The system may take only part of the data, as a pipe can, so the loop goes on from where it
    // stopped.
    while (size > 0) {
        ssize_t written = ::write(fd_, p, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fileError(name_, "cannot write: " + errorText());
        }
        p += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Does not open the file, so a write or open must come first. pwrite leaves the file position
// alone, and a later write still continues where the last one ended.
void OutputFile::writeAt(uint64_t offset, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fileError(name_, "cannot write: " + errorText());
        }
        p += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
}

void OutputFile::finish() {
    // An output that received no data still gets its empty temporary file, which commit requires.
    open();
    if (kind_ == Kind::Stdout) return;
    const int fd = fd_;
    // Set before close, so that a failing close is not repeated by the destructor. As open acts
    // only on -1, a later write does not start a new file.
    fd_ = -2;  // finished: not reopened, not closed again
    if (::close(fd) != 0) throw fileError(name_, "cannot write: " + errorText());
}

// ---- OutputSet ---------------------------------------------------------------------------

OutputSet::~OutputSet() = default;

void OutputSet::checkAlias(const Identity &identity, const std::string &option,
                           const std::string &shown) {
    for (const Identity &earlier : identities_) {
        // Existing files match by device and inode, which catches hard links and differing
        // spellings. Two missing files match by their directory's inode plus the name, so "a.wav"
        // and "./a.wav" collide before either exists. A missing file never equals an existing one.
        const bool same = identity.exists && earlier.exists
                              ? identity.dev == earlier.dev && identity.ino == earlier.ino
                              : !identity.exists && !earlier.exists && identity.dev == earlier.dev &&
                                    identity.ino == earlier.ino && identity.name == earlier.name;
        if (same)
            throw usageError(option + " " + shown + " is the same file as " + earlier.option +
                             " " + earlier.shown + "; nothing was written");
    }
}

// Call this before add, which compares a target only with what is already recorded. Inputs are not
// compared with each other.
void OutputSet::addInput(const std::string &path, const std::string &option) {
    struct stat info {};
    const bool ok = path == "-" ? ::fstat(STDIN_FILENO, &info) == 0 : ::stat(path.c_str(), &info) == 0;
    if (!ok) return;  // reading it reports the error
    Identity identity;
    identity.exists = true;
    identity.dev = info.st_dev;
    identity.ino = info.st_ino;
    identity.option = option;
    identity.shown = path == "-" ? "- (standard input)" : path;
    identities_.push_back(identity);
}

OutputFile &OutputSet::add(const std::string &target, const std::string &option) {
    if (target.empty()) throw usageError(option + ": the file name is empty");
    std::unique_ptr<OutputFile> file(new OutputFile);
    file->name_ = target;
    Identity identity;
    identity.option = option;
    identity.shown = target;
    struct stat info {};
    if (target == "-") {
        file->kind_ = OutputFile::Kind::Stdout;
        identity.shown = "- (standard output)";
        // fstat sees through redirection, so standard output sent to the input file is recognised
        // as that file.
        if (::fstat(STDOUT_FILENO, &info) != 0)
            throw usageError(option + " -: standard output is closed");
        identity.exists = true;
        identity.dev = info.st_dev;
        identity.ino = info.st_ino;
    } else if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw fileError(target, "is a directory, not a file");
        identity.exists = true;
        identity.dev = info.st_dev;
        identity.ino = info.st_ino;
        if (S_ISREG(info.st_mode)) {
            char resolved[PATH_MAX];
            // Resolving the links makes the rename replace the file a link points to, while the
            // link itself stays.
            if (::realpath(target.c_str(), resolved) == nullptr)
                throw fileError(target, "cannot write: " + errorText());
            file->final_ = resolved;
            file->existed_ = true;
            file->mode_ = info.st_mode & 07777;
            file->uid_ = info.st_uid;
            file->gid_ = info.st_gid;
        } else {
            // Renaming over a device or FIFO would put a plain file in its place, so it is opened
            // and written as it is.
            file->kind_ = OutputFile::Kind::Direct;
            file->final_ = target;
        }
    } else if (errno == ENOENT) {
        if (baseName(target).empty()) throw fileError(target, "names a directory, not a file");
        // stat also reports ENOENT for a link whose end is missing; the new file belongs at that
        // end, not in place of the link.
        file->final_ = followDanglingLinks(target);
    } else {
        throw fileError(target, "cannot write: " + errorText());
    }
    if (file->kind_ == OutputFile::Kind::Replace) {
        // The temporary file goes beside the final path: its directory must
        // take a new file.
        const std::string dir = directoryOf(file->final_);
        struct stat dirInfo {};
        if (::stat(dir.c_str(), &dirInfo) != 0)
            throw fileError(target, "cannot create: " + errorText());
        if (!S_ISDIR(dirInfo.st_mode)) throw fileError(target, "cannot create: Not a directory");
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            throw fileError(target, "cannot create: " + errorText());
        // A file that does not exist has no inode, so its directory and name stand in for it.
        if (!identity.exists) {
            identity.dev = dirInfo.st_dev;
            identity.ino = dirInfo.st_ino;
            identity.name = baseName(file->final_);
        }
    }
    // Compared before it is recorded, or it would match itself.
    checkAlias(identity, option, identity.shown);
    identities_.push_back(identity);
    files_.push_back(std::move(file));
    // The set holds pointers, so this reference stays valid as more outputs are added.
    return *files_.back();
}

// Call it after finish on every output: the data must be complete before its name appears. Direct
// and standard output targets are skipped, as their data has already gone out.
void OutputSet::commit() {
    SignalsHeld held;
    // Every target first: none is renamed when one cannot be.
    for (const auto &file : files_) {
        if (file->kind_ != OutputFile::Kind::Replace) continue;
        if (file->temporary_.empty()) throw fileError(file->name_, "was never written");
        struct stat info {};
        // lstat, because rename acts on the name itself and does not follow a link found there.
        if (::lstat(file->final_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            throw fileError(file->name_, "cannot write: it is a directory now");
        struct stat temp {};
        if (::stat(file->temporary_.c_str(), &temp) != 0)
            throw fileError(file->name_, "cannot write: its temporary file is gone");
    }
    struct Done {
        OutputFile *file;
        std::string backup;  // the replaced file's old content, or empty when it was new
    };
    std::vector<Done> done;
    auto rollBack = [&done]() {
        // Newest first, undoing the renames in the opposite order to that in which they were made.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty()) ::unlink(it->file->final_.c_str());
            else ::rename(it->backup.c_str(), it->file->final_.c_str());
        }
    };
    for (const auto &file : files_) {
        if (file->kind_ != OutputFile::Kind::Replace) continue;
        std::string backup;
        struct stat info {};
        if (::lstat(file->final_.c_str(), &info) == 0) {
            // A second name for the old file, to put back if a later rename fails.
            for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
                // A hard link copies no data: the old content stays reachable under this name
                // after the rename takes over the target. Process 1234 tries ".a.wav.old-1234-0"
                // first, and a taken name moves on to "-1".
                std::string name = directoryOf(file->final_) + "/." + baseName(file->final_) +
                                   ".old-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(attempt);
                if (::link(file->final_.c_str(), name.c_str()) == 0) backup = name;
                else if (errno != EEXIST) break;
            }
        }
        if (::rename(file->temporary_.c_str(), file->final_.c_str()) != 0) {
            // Taken now, since the unlink and the rollback can change errno.
            const std::string why = errorText();
            // This target is not in done yet, so rollBack would not touch its backup. The failed
            // rename left the target itself alone.
            if (!backup.empty()) ::unlink(backup.c_str());
            rollBack();
            throw fileError(file->name_, "cannot write: " + why +
                                             (done.empty() ? "" : "; the other outputs are as they were"));
        }
        done.push_back({file.get(), backup});
    }
    // No rename is left to fail, so the backups can go; until here they were the only way back.
    for (Done &entry : done) {
        entry.file->committed_ = true;
        if (!entry.backup.empty()) ::unlink(entry.backup.c_str());
    }
}

// ---- ScratchDir ------------------------------------------------------------------------

ScratchDir::ScratchDir(const std::vector<std::string> &names) : names_(names) {
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/quenlatro-sim-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalsHeld held;  // the directory and its entries are registered together
    if (::mkdtemp(name.data()) == nullptr)
        throw CliError(kExitUsage, "cannot create a scratch directory: " + errorText());
    path_ = name.data();
    slots_.push_back(registerPath(path_, 2));
    // file() builds on path_, which therefore has to be set first. The names are registered before
    // the files exist, so no later step has to do it.
    for (const std::string &file : names_) slots_.push_back(registerPath(this->file(file), 1));
}

ScratchDir::~ScratchDir() {
    for (const std::string &file : names_) ::unlink(this->file(file).c_str());
    // Removes entries that were not in names_ too, since rmdir needs an empty directory.
    if (DIR *dir = ::opendir(path_.c_str())) {
        while (struct dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
    // Last, so that a signal during the removal lets the handler complete it.
    for (int slot : slots_) unregisterPath(slot);
}

}  // namespace qsim
