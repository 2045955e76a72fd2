// reader.h - an input signal read a frame at a time, from a CSV or WAV file,
// a FIFO or standard input, in memory that does not grow with its length.
#ifndef QUENLATRO_SIM_READER_H
#define QUENLATRO_SIM_READER_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signal.h"

namespace qsim {

// Buffered reading of a file descriptor: lines for CSV, bytes for WAV.
class ByteSource {
public:
    // fd is closed by the destructor when owned.
    ByteSource(int fd, std::string name, bool owned);
    ~ByteSource();
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;

    // The next line, without its '\n' and a '\r' before it; false at the end.
    // A line longer than the line limit is a file error.
    bool nextLine(const char *&begin, const char *&end);
    long lineNumber() const { return line_; }
    // Every complete line buffered, at least one, '\n's included (or the
    // last unterminated line, or a piece of an over-long one); false at the
    // end. Lines handed out so are not counted.
    bool nextLines(const char *&begin, const char *&end);
    // Copies up to n bytes; returns how many (fewer only at the end).
    std::size_t read(void *to, std::size_t n);
    // The next n bytes without consuming them, or null when fewer are left.
    const char *peek(std::size_t n);
    // Skips n bytes; returns how many were there.
    uint64_t skip(uint64_t n);
    // Bytes handed out so far (from where the descriptor stood at the start).
    uint64_t position() const { return position_; }
    // Regular files only: reads on from byte offset (a position()), counting
    // lines from line.
    void seekTo(uint64_t offset, long line);

    int fd() const { return fd_; }
    const std::string &name() const { return name_; }

private:
    bool fill();  // reads more; false at the end of the file

    int fd_;
    std::string name_;
    bool owned_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes
    bool eof_ = false;
    long line_ = 0;
    uint64_t position_ = 0;
    off_t origin_ = 0;  // the descriptor's offset at the start
};

// A file's content as a message shows it: quoted, cut at 40 characters,
// control characters and NUL escaped.
std::string shownText(const char *begin, const char *end);

struct InputOptions {
    std::string path;         // "-" for standard input
    long skipRows = -1;       // -1: detect a header row
    bool allowTruncated = false;
};

class SignalReader {
public:
    virtual ~SignalReader() = default;
    int channels() const { return channels_; }
    bool complex() const { return complex_; }
    double sampleRate() const { return sampleRate_; }  // 0 when the source has none
    bool wav() const { return wav_; }
    // A WAV input's sample format (Float32 for any other input).
    SampleFormat sampleFormat() const { return sampleFormat_; }

    // Reads up to count samples per channel into frame, laid out as the block's
    // input port: channel c's samples at c*frameSize (pairs re, im when
    // complex). Returns how many were read; fewer only at the end.
    virtual int64_t read(double *frame, int64_t frameSize, int64_t count) = 0;
    // True when no sample is left.
    virtual bool atEnd() = 0;
    // The fraction read, or a negative value when the length is unknown.
    virtual double progress() const { return -1.0; }
    // Lines for the summary, e.g. a header row that was skipped.
    const std::vector<std::string> &notes() const { return notes_; }

protected:
    int channels_ = 0;
    bool complex_ = false;
    double sampleRate_ = 0.0;
    bool wav_ = false;
    SampleFormat sampleFormat_ = SampleFormat::Float32;
    std::vector<std::string> notes_;
};

// Opens the input: WAV when the name ends in .wav or, for standard input,
// when the data starts as a RIFF file; CSV otherwise. Reads the header (the
// first row of a CSV file) and fails with a file error (exit 2) on a bad one.
std::unique_ptr<SignalReader> openSignalReader(const InputOptions &options);

// Opens path for reading ("-": a duplicate of standard input); file errors
// name the path.
int openInput(const std::string &path);

// Implementations (csv_reader.cpp, wav_reader.cpp).
std::unique_ptr<SignalReader> openCsvReader(std::unique_ptr<ByteSource> source,
                                            const InputOptions &options, bool regular,
                                            uint64_t size);
std::unique_ptr<SignalReader> openWavReader(std::unique_ptr<ByteSource> source,
                                            const InputOptions &options, bool regular,
                                            uint64_t size);

}  // namespace qsim

#endif  // QUENLATRO_SIM_READER_H
