// reader.cpp - buffered input and the choice between the CSV and WAV readers.
#include "reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "files.h"
#include "limits.h"
#include "wav.h"

namespace qsim {

namespace {

// Buffers bytes from a descriptor and picks the WAV or CSV reader for an input. The unread bytes
// lie in buffer_ between begin_ and end_; the reading methods take from that window and call fill
// when it runs short. position_ counts consumed bytes from where the input started, while line_
// advances only in nextLine and is set by seekTo. Pointers handed out point into buffer_, so they
// hold only until a later call refills it. openSignalReader wraps the opened descriptor in a
// ByteSource and passes it on.
constexpr std::size_t kReadBytes = std::size_t(1) << 20;

}  // namespace

ByteSource::ByteSource(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned), buffer_(kReadBytes) {
    // Standard input may start part way into a file.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    // On a pipe lseek fails with -1, and the origin is then 0.
    origin_ = at > 0 ? at : 0;
}

ByteSource::~ByteSource() {
    if (owned_) ::close(fd_);
}

// Moves the unread bytes to the front and appends one read. False means end of input, and eof_
// keeps it so until seekTo. Callers must recompute indexes and pointers afterwards.
bool ByteSource::fill() {
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) {
        // Only a line longer than the buffer gets here; the line limit bounds it.
        std::size_t grown = std::min(buffer_.size() * 2, kMaxLineBytes + 1);
        // At the largest size this returns true without reading, so line callers must test the
        // limit themselves. The extra byte in that size lets an unfinished line exceed
        // kMaxLineBytes and be noticed.
        if (grown <= buffer_.size()) return true;
        buffer_.resize(grown);
    }
    while (true) {
        ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileError(name_, std::string("read error: ") + std::strerror(errno));
        if (got == 0) {
            eof_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        return true;
    }
}

bool ByteSource::nextLine(const char *&begin, const char *&end) {
    std::size_t searched = begin_;
    while (true) {
        const char *data = buffer_.data();
        const void *newline = std::memchr(data + searched, '\n', end_ - searched);
        if (newline != nullptr) {
            const char *stop = static_cast<const char *>(newline);
            begin = data + begin_;
            end = stop;
            // Counts the newline too: with begin_ at 5 and the newline at index 7, three bytes are
            // taken.
            const std::size_t taken = static_cast<std::size_t>(stop - data) + 1 - begin_;
            begin_ += taken;
            position_ += taken;
            ++line_;
            if (end - begin > static_cast<long>(kMaxLineBytes))
                throw fileError(name_, line_, "the line is longer than the limit of 16 MiB");
            if (end > begin && end[-1] == '\r') --end;
            return true;
        }
        // The unfinished line is not counted in line_ yet, hence the + 1.
        if (end_ - begin_ > kMaxLineBytes)
            throw fileError(name_, line_ + 1, "the line is longer than the limit of 16 MiB");
        const std::size_t pending = end_ - begin_;
        if (!fill()) {
            // Bytes left at the end of input form a last line without a newline.
            if (end_ == begin_) return false;
            begin = buffer_.data() + begin_;
            end = buffer_.data() + end_;
            position_ += end_ - begin_;
            begin_ = end_;
            ++line_;
            if (end > begin && end[-1] == '\r') --end;
            return true;
        }
        // fill may have moved the data, so the index is rebuilt from the count. With begin_ 900
        // and end_ 1000, pending is 100 and the search resumes at 100, past bytes already scanned.
        searched = begin_ + pending;
    }
}

// Hands out as many whole lines as the buffer holds, newlines and carriage returns included,
// without counting them in line_. A block lacks its final newline only at the end of input or when
// a single line exceeds the limit.
bool ByteSource::nextLines(const char *&begin, const char *&end) {
    while (true) {
        const char *data = buffer_.data();
        const void *last = begin_ < end_ ? ::memrchr(data + begin_, '\n', end_ - begin_) : nullptr;
        const bool full = end_ - begin_ > kMaxLineBytes;
        if (last != nullptr || full || (eof_ && begin_ < end_)) {
            begin = data + begin_;
            end = last != nullptr ? static_cast<const char *>(last) + 1 : data + end_;
            const std::size_t taken = static_cast<std::size_t>(end - begin);
            begin_ += taken;
            position_ += taken;
            return true;
        }
        if (!fill() && begin_ == end_) return false;
    }
}

// Leaves the bytes unread and position_ unchanged. Returns null when the input ends before n
// bytes.
const char *ByteSource::peek(std::size_t n) {
    while (end_ - begin_ < n)
        if (!fill()) return nullptr;
    return buffer_.data() + begin_;
}

// Returns fewer than n bytes only when the input ends first.
std::size_t ByteSource::read(void *to, std::size_t n) {
    char *out = static_cast<char *>(to);
    std::size_t done = 0;
    while (done < n) {
        if (begin_ == end_ && !fill()) break;
        std::size_t take = std::min(n - done, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    position_ += done;
    return done;
}

// Reads and discards instead of seeking, so it works on pipes too. The result is below n if the
// input ends early.
uint64_t ByteSource::skip(uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
        if (begin_ == end_ && !fill()) break;
        std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(n - done, end_ - begin_));
        begin_ += take;
        done += take;
    }
    position_ += done;
    return done;
}

// offset counts from origin_, like position_, and not from the start of the file. The buffer is
// emptied because its bytes belong to the old place.
void ByteSource::seekTo(uint64_t offset, long line) {
    if (::lseek(fd_, origin_ + static_cast<off_t>(offset), SEEK_SET) < 0)
        throw fileError(name_, std::string("cannot seek: ") + std::strerror(errno));
    begin_ = end_ = 0;
    eof_ = false;
    line_ = line;
    position_ = offset;
}

std::string shownText(const char *begin, const char *end) {
    std::string text = "\"";
    std::size_t shown = 0;
    for (const char *p = begin; p < end; ++p, ++shown) {
        // The limit counts input bytes, not the longer escaped text: 40 bytes are shown whole, and
        // a 41st turns into "...".
        if (shown == 40) {
            text += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            text += "\\x";
            // The high half comes first: byte 0x1b is shown as \x1b. Bytes from 0x80 up are copied
            // as they are.
            text += hex[c >> 4];
            text += hex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

int openInput(const std::string &path) {
    if (path == "-") {
        // Duplicates standard input to a free descriptor of 3 or above, so closing the copy leaves
        // the original open.
        int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) throw fileError("standard input", std::string("cannot read: ") + std::strerror(errno));
        return fd;
    }
    requireReadableFile(path);
    // A FIFO without a writer blocks here as in any program; the signal
    // handlers still end the run on Ctrl-C.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileError(path, std::string("cannot open: ") + std::strerror(errno));
    return fd;
}

std::unique_ptr<SignalReader> openSignalReader(const InputOptions &options) {
    const bool stdinInput = options.path == "-";
    const std::string name = stdinInput ? "standard input" : options.path;
    int fd = openInput(options.path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        throw fileError(name, std::string("cannot read: ") + std::strerror(errno));
    }
    const bool regular = S_ISREG(info.st_mode);
    // A size of 0 can mean an empty file or a pipe, so regular is passed along with it.
    const uint64_t size = regular ? static_cast<uint64_t>(info.st_size) : 0;
    // From here the ByteSource closes the descriptor, while the fstat failure above has to close
    // it by hand.
    auto source = std::make_unique<ByteSource>(fd, name, true);
    bool wavInput = !stdinInput && isWavPath(options.path);
    if (stdinInput) {
        // Standard input has no file name to judge by, so its first four bytes decide. peek leaves
        // them for the chosen reader, and input shorter than that goes to the CSV reader.
        const char *magic = source->peek(4);
        wavInput = magic != nullptr && (std::memcmp(magic, "RIFF", 4) == 0 ||
                                        std::memcmp(magic, "RIFX", 4) == 0 ||
                                        std::memcmp(magic, "RF64", 4) == 0);
    }
    if (wavInput) return openWavReader(std::move(source), options, regular, size);
    return openCsvReader(std::move(source), options, regular, size);
}

}  // namespace qsim
