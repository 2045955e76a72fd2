// files.cpp - atomic output files and the scratch directory.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli.h"

namespace qsim {

namespace {

std::string directoryOf(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeAll(int fd, const char *data, std::size_t size, const std::string &name) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fileError(name, std::string("cannot write: ") + std::strerror(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Temporary files still to be renamed, kept where a signal handler can reach
// them: an interrupted command removes them instead of leaving them behind.
constexpr int kPendingSlots = 16;
constexpr std::size_t kPathBytes = 4096;
char pendingPaths[kPendingSlots][kPathBytes];
volatile std::sig_atomic_t pendingUsed[kPendingSlots];

extern "C" void removePendingAndExit(int signalNumber) {
    for (int i = 0; i < kPendingSlots; ++i)
        if (pendingUsed[i] != 0) ::unlink(pendingPaths[i]);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void trackPending(const std::string &path) {
    static const bool installed = [] {
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signalNumber, removePendingAndExit);
        return true;
    }();
    (void)installed;
    if (path.size() >= kPathBytes) return;
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pendingUsed[i] == 0) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i] = 1;
            return;
        }
    }
}

void untrackPending(const std::string &path) {
    for (int i = 0; i < kPendingSlots; ++i)
        if (pendingUsed[i] != 0 && path == pendingPaths[i]) pendingUsed[i] = 0;
}

}  // namespace

void requireReadableFile(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw fileError(path, std::string("cannot open: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw fileError(path, "is a directory, not a file");
    if (::access(path.c_str(), R_OK) != 0)
        throw fileError(path, std::string("cannot read: ") + std::strerror(errno));
}

OutputSet::~OutputSet() {
    if (committed_) return;
    for (const Entry &entry : entries_) {
        ::unlink(entry.temporary.c_str());
        untrackPending(entry.temporary);
    }
}

std::string OutputSet::add(const std::string &target) {
    for (const Entry &entry : entries_)
        if (entry.target == target) return entry.temporary;
    return reserve(target);
}

std::string OutputSet::reserve(const std::string &target) {
    if (target.empty()) throw usageError("an output file name is empty");
    if (baseName(target).empty()) throw fileError(target, "names a directory, not a file");
    for (const Entry &entry : entries_)
        if (entry.target == target) throw usageError(target + " is named as two outputs");
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw fileError(target, "is a directory, not a file");
    std::string pattern = directoryOf(target) + "/." + baseName(target) + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw fileError(target, std::string("cannot create: ") + std::strerror(errno));
    ::fchmod(fd, 0644 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
    ::close(fd);
    entries_.push_back({target, name.data()});
    trackPending(entries_.back().temporary);
    return entries_.back().temporary;
}

void OutputSet::writeText(const std::string &target, const std::string &text) {
    std::string temporary = add(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) throw fileError(target, std::string("cannot write: ") + std::strerror(errno));
    try {
        writeAll(fd, text.data(), text.size(), target);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw fileError(target, std::string("cannot write: ") + std::strerror(errno));
}

void OutputSet::copyFrom(const std::string &target, const std::string &source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw fileError(source, "cannot open");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writeText(target, data);
}

void OutputSet::commit() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (::rename(entries_[i].temporary.c_str(), entries_[i].target.c_str()) != 0) {
            std::string why = std::strerror(errno);
            // The files already renamed stay; the rest are removed by the destructor.
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(i));
            throw fileError(entries_.front().target, "cannot write: " + why);
        }
        untrackPending(entries_[i].temporary);
    }
    committed_ = true;
}

ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/quenlatro-sim-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw CliError(kExitUsage, std::string("cannot create a scratch directory: ") +
                                       std::strerror(errno));
    path_ = name.data();
}

ScratchDir::~ScratchDir() {
    if (DIR *dir = ::opendir(path_.c_str())) {
        while (struct dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}

void makeDirectories(const std::string &path) {
    if (path.empty()) return;
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        partial = path.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            throw fileError(partial, std::string("cannot create directory: ") + std::strerror(errno));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw fileError(path, "is not a directory");
}

}  // namespace qsim
