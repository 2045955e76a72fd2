// writer.cpp - CSV, WAV and raw output, buffered.
#include "writer.h"

#include <cmath>
#include <cstring>

#include "cli.h"
#include "numbers.h"

namespace qsim {

namespace {

// Turns blocks of samples into CSV text or little-endian binary and passes them to an OutputFile
// through a shared kind of buffer. makeWriter picks CsvWriter or SampleWriter; the caller then
// calls writeFrame as often as needed and finish once at the end, as writeSignal does for a whole
// signal. Blocks arrive channel after channel and are written interleaved, one sample instant at a
// time. finish is required: it empties the buffer, which no destructor does, and completes the
// sizes in a WAV header.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

// Callers write straight into the buffer: reserve gives a position, and commit takes the end of
// what was written there. The position holds only until the next reserve or flush, which may move
// or reuse the memory.
class Buffered {
public:
    explicit Buffered(OutputFile &file) : file_(file) { buffer_.resize(kBufferBytes); }
    // Room for at least n more bytes at the returned position.
    char *reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) flush();
        if (buffer_.size() < n) buffer_.resize(n);
        return buffer_.data() + used_;
    }
    void commit(char *end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void flush() {
        if (used_ > 0) file_.write(buffer_.data(), used_);
        written_ += used_;
        used_ = 0;
    }
    // Includes bytes still in the buffer, so the WAV size limit does not depend on when a flush
    // happens.
    uint64_t written() const { return written_ + used_; }
    OutputFile &file() { return file_; }

private:
    OutputFile &file_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    uint64_t written_ = 0;
};

// Writes one line per sample instant and one column per channel.
class CsvWriter : public SignalWriter {
public:
    CsvWriter(OutputFile &file, bool complex) : out_(file), complex_(complex) {}
    void writeFrame(const double *frame, int channels, int perChannel) override {
        const std::size_t p = static_cast<std::size_t>(perChannel);
        for (std::size_t s = 0; s < p; ++s) {
            for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
                // Reserves the longest number text and two bytes more, one of which the comma may
                // take.
                char *at = out_.reserve(kMaxNumberText + 2);
                if (c > 0) *at++ = ',';
                // With perChannel 3, sample 2 of channel 1 is element 5; in a complex block its
                // parts are at 10 and 11.
                const std::size_t element = c * p + s;
                at = complex_ ? writeComplex(at, frame[2 * element], frame[2 * element + 1])
                              : writeReal(at, frame[element]);
                out_.commit(at);
            }
            char *at = out_.reserve(1);
            *at++ = '\n';
            out_.commit(at);
        }
    }
    void finish() override {
        out_.flush();
        out_.file().finish();
    }

private:
    Buffered out_;
    bool complex_;
};

// Keeps the low 16 bits, so a negative sample converted to uint32_t comes out in two's complement:
// -1 is stored as ff ff.
void put16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned bytesOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Pcm8u: return 1;
    case SampleFormat::Pcm16: return 2;
    case SampleFormat::Pcm24: return 3;
    case SampleFormat::Float64: return 8;
    default: return 4;
    }
}

// Samples little-endian, channels interleaved; with a WAV header (PCM, or
// IEEE float with a fact chunk) when wav is set.
class SampleWriter : public SignalWriter {
public:
    SampleWriter(OutputFile &file, int channels, bool wav, int rate, SampleFormat sample)
        : out_(file), channels_(channels), wav_(wav), sample_(sample), bytes_(bytesOf(sample)) {
        if (!wav_) return;
        if (channels > 65535)
            throw fileError(file.name(), "a WAV file holds at most 65535 channels; write CSV");
        unsigned char header[kHeaderBytes] = {};
        const uint32_t align = bytes_ * static_cast<uint32_t>(channels);
        // An output that cannot seek gets 0xffffffff in its size fields, the mark readHeader takes
        // as unknown length. A seekable one gets zeros, which finish overwrites.
        const bool stream = !file.seekable();
        std::memcpy(header, "RIFF", 4);
        put32(header + 4, stream ? 0xffffffffu : 0);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        // The format chunk has 18 bytes: the basic 16 and a zero extension size at offset 36. This
        // puts the fact chunk at 38 and the data chunk at 50, offsets that finish relies on.
        put32(header + 16, 18);
        put16(header + 20, isPcm(sample_) ? 1 : 3);  // PCM or IEEE float
        put16(header + 22, static_cast<uint32_t>(channels));
        put32(header + 24, static_cast<uint32_t>(rate));
        put32(header + 28, static_cast<uint32_t>(rate) * align);
        put16(header + 32, align);
        put16(header + 34, 8 * bytes_);
        put16(header + 36, 0);
        std::memcpy(header + 38, "fact", 4);
        put32(header + 42, 4);
        put32(header + 46, stream ? 0xffffffffu : 0);
        std::memcpy(header + 50, "data", 4);
        put32(header + 54, stream ? 0xffffffffu : 0);
        char *at = out_.reserve(kHeaderBytes);
        std::memcpy(at, header, kHeaderBytes);
        out_.commit(at + kHeaderBytes);
    }
    void writeFrame(const double *frame, int channels, int perChannel) override {
        const std::size_t p = static_cast<std::size_t>(perChannel);
        const std::size_t k = static_cast<std::size_t>(channels);
        for (std::size_t s = 0; s < p; ++s) {
            // Room for all channels of one instant is reserved at once, so the pointer stays valid
            // through the inner loop.
            unsigned char *at = reinterpret_cast<unsigned char *>(out_.reserve(bytes_ * k));
            for (std::size_t c = 0; c < k; ++c, at += bytes_) put(at, frame[c * p + s]);
            out_.commit(reinterpret_cast<char *>(at));
        }
        frames_ += perChannel;
        // Keeps the total within 32 bits, so the size fields written by finish cannot wrap.
        if (wav_ && out_.written() > 0xffffffffu)
            throw fileError(out_.file().name(), "the output passes WAV's 4 GiB limit; write CSV or raw");
    }
    void finish() override {
        // Must come before the patches below: the header of a short file is still in the buffer,
        // and flushing it later would put the zeros back.
        out_.flush();
        if (wav_ && out_.file().seekable()) {
            // For 100 stereo frames of pcm16, data is 400, the RIFF size is 450 (the file less its
            // first 8 bytes) and the fact chunk holds 100.
            const uint64_t data = out_.written() - kHeaderBytes;
            unsigned char size[4];
            put32(size, static_cast<uint32_t>(data + kHeaderBytes - 8));
            out_.file().writeAt(4, size, 4);
            put32(size, static_cast<uint32_t>(frames_));
            out_.file().writeAt(46, size, 4);
            put32(size, static_cast<uint32_t>(data));
            out_.file().writeAt(54, size, 4);
        }
        out_.file().finish();
    }
    long long clipped() const override { return clipped_; }

private:
    // round(x * 2^(bits-1)) within [-2^(bits-1), 2^(bits-1) - 1]; NaN gives 0.
    int64_t pcm(double x, int bits) {
        const double scale = std::ldexp(1.0, bits - 1);
        // Rounding comes before the range test, so the limits apply to the stored integer. At 16
        // bits, 1.0 gives 32768 and is clipped to 32767, while -1.0 gives -32768 and fits.
        double v = std::nearbyint(x * scale);
        // NaN fails both comparisons below and has no defined conversion to an integer, so it is
        // handled first; it counts as clipped.
        if (std::isnan(v)) {
            ++clipped_;
            return 0;
        }
        if (v > scale - 1.0) {
            ++clipped_;
            v = scale - 1.0;
        } else if (v < -scale) {
            ++clipped_;
            v = -scale;
        }
        return static_cast<int64_t>(v);
    }
    void put(unsigned char *at, double x) {
        switch (sample_) {
        case SampleFormat::Float32: {
            const float v = static_cast<float>(x);
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            put32(at, bits);
            break;
        }
        case SampleFormat::Float64: {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            put32(at, static_cast<uint32_t>(bits));
            put32(at + 4, static_cast<uint32_t>(bits >> 32));
            break;
        }
        // Shifts the signed range to unsigned: -128 is stored as 0, 0 as 128 and 127 as 255.
        case SampleFormat::Pcm8u: at[0] = static_cast<unsigned char>(pcm(x, 8) + 128); break;
        case SampleFormat::Pcm16: put16(at, static_cast<uint32_t>(pcm(x, 16))); break;
        case SampleFormat::Pcm24: {
            const uint32_t v = static_cast<uint32_t>(pcm(x, 24));
            at[0] = static_cast<unsigned char>(v);
            at[1] = static_cast<unsigned char>(v >> 8);
            at[2] = static_cast<unsigned char>(v >> 16);
            break;
        }
        case SampleFormat::Pcm32: put32(at, static_cast<uint32_t>(pcm(x, 32))); break;
        }
    }

    // 12 bytes of RIFF header, 26 of format chunk, 12 of fact chunk and 8 of data chunk header.
    static constexpr std::size_t kHeaderBytes = 58;
    Buffered out_;
    int channels_;
    bool wav_;
    SampleFormat sample_;
    unsigned bytes_;
    uint64_t frames_ = 0;
    long long clipped_ = 0;
};

}  // namespace

// An explicit option wins over the file name. Raw output can be chosen only by option; a name
// without the .wav ending means CSV.
SignalFormat outputFormat(const std::string &target, const std::string *formatOption) {
    if (formatOption != nullptr) {
        if (*formatOption == "csv") return SignalFormat::Csv;
        if (*formatOption == "wav") return SignalFormat::Wav;
        if (*formatOption == "raw") return SignalFormat::Raw;
        throw usageError("--output-format: \"" + *formatOption + "\" is none of csv, wav, raw");
    }
    if (target.size() >= 4) {
        std::string tail = target.substr(target.size() - 4);
        // Setting bit 0x20 turns ASCII capitals into small letters and leaves '.' as it is.
        for (char &c : tail) c = static_cast<char>(c | 0x20);
        if (tail == ".wav") return SignalFormat::Wav;
    }
    return SignalFormat::Csv;
}

SampleFormat wavSampleFormat(const std::string &option) {
    if (option == "pcm16") return SampleFormat::Pcm16;
    if (option == "pcm24") return SampleFormat::Pcm24;
    if (option == "float") return SampleFormat::Float32;
    if (option == "double") return SampleFormat::Float64;
    throw usageError("--wav-format: \"" + option + "\" is none of pcm16, pcm24, float, double");
}

const char *sampleFormatName(SampleFormat format) {
    switch (format) {
    case SampleFormat::Pcm8u: return "pcm8u";
    case SampleFormat::Pcm16: return "pcm16";
    case SampleFormat::Pcm24: return "pcm24";
    case SampleFormat::Pcm32: return "pcm32";
    case SampleFormat::Float64: return "double";
    default: return "float";
    }
}

bool isPcm(SampleFormat format) {
    return format != SampleFormat::Float32 && format != SampleFormat::Float64;
}

std::unique_ptr<SignalWriter> makeWriter(SignalFormat format, OutputFile &file, int channels,
                                         bool complex, int wavRate, SampleFormat sample) {
    if (format == SignalFormat::Csv) return std::make_unique<CsvWriter>(file, complex);
    // Only CsvWriter handles complex values, so raw output is refused here as well as WAV.
    if (complex)
        throw fileError(file.name(), "a complex signal cannot be written as WAV; use a .csv output");
    const bool wav = format == SignalFormat::Wav;
    // Raw output is 32-bit float whatever sample format was passed in.
    return std::make_unique<SampleWriter>(file, channels, wav, wavRate,
                                          wav ? sample : SampleFormat::Float32);
}

void writeSignal(SignalWriter &writer, const Signal &signal) {
    constexpr std::size_t kBlock = 4096;
    const std::size_t k = signal.channels();
    const std::size_t length = signal.length();
    const std::size_t width = signal.complex ? 2 : 1;
    std::vector<double> frame(k * kBlock * width);
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::size_t n = std::min(kBlock, length - start);
        for (std::size_t c = 0; c < k; ++c)
            for (std::size_t i = 0; i < n; ++i) {
                // Channels are spaced by n, not kBlock, to match the perChannel value passed
                // below. A length of 5000 gives blocks of 4096 and 904, and in the second one
                // channel 1 starts at element 904.
                const std::size_t element = c * n + i;
                if (signal.complex) {
                    frame[2 * element] = signal.re[c][start + i];
                    frame[2 * element + 1] = signal.im[c][start + i];
                } else {
                    frame[element] = signal.re[c][start + i];
                }
            }
        writer.writeFrame(frame.data(), static_cast<int>(k), static_cast<int>(n));
    }
    // Runs for an empty signal too, so a WAV output still gets its header.
    writer.finish();
}

}  // namespace qsim
