// wav_reader.cpp - a WAV signal read a block of frames at a time. RIFF WAVE
// files of integer PCM (8 to 32 bits) or IEEE float samples are read here,
// from a file or a pipe, and scaled as libsndfile scales them (PCM divided by
// 2^(bits-1)); any other file named .wav is handed to libsndfile, which reads
// it from the file a block at a time.
#include <sndfile.h>

#include <cstring>

#include "cli.h"
#include "limits.h"
#include "reader.h"

namespace qsim {

namespace {

// Opens WAV input behind the SignalReader interface. openWavReader lets readHeader walk the chunks
// of the byte source; on success the source, now standing at the first sample byte, moves into
// PcmWavReader, which decodes the samples itself. When the header is not accepted, a regular file
// is opened again by path in SndfileReader. Both readers hold one block of frames, refill it when
// it is used up, and copy from it into the caller's buffer, which is laid out channel after
// channel. This constant is the data size that stands for an unknown length in a streamed file.
constexpr uint32_t kUnknownLength = 0xffffffffu;
constexpr int64_t kBlockFrames = 4096;

// Builds the value byte by byte, so the result does not depend on the byte order of the machine or
// on the alignment of p.
uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

enum class Encoding { None, Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

// Filled by readHeader and copied into PcmWavReader, which clears untilEnd in its own copy once
// the end of the data is known.
struct WavHeader {
    Encoding encoding = Encoding::None;
    int channels = 0;
    uint32_t rate = 0;
    // Bytes of one frame over all channels; readHeader accepts a format only if this is channels
    // times the bytes of one sample, and so not zero.
    uint32_t blockAlign = 0;
    uint64_t dataBytes = 0;  // as the header gives it
    bool untilEnd = false;   // a streamed file's unknown length
    // Position of the first sample byte, used to work out how much data a regular file holds.
    uint64_t dataOffset = 0;
};

// Reads the chunks up to "data". False when the bytes are not a RIFF WAVE
// file this reader takes (libsndfile may still read it).
bool readHeader(ByteSource &source, WavHeader &header, std::string &why) {
    unsigned char riff[12];
    if (source.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        why = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    while (true) {
        unsigned char chunk[8];
        if (source.read(chunk, 8) != 8) {
            why = "the file ends before its data chunk";
            return false;
        }
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (size < 16 || size > 4096) {
                why = "its format chunk has a bad size";
                return false;
            }
            // At most 40 bytes are kept, enough to reach the subformat; the rest is skipped
            // together with the pad byte that follows a chunk of odd size. A size of 50 keeps 40
            // and skips 10; a size of 17 keeps 17 and skips 1.
            const std::size_t keep = std::min<std::size_t>(size, sizeof fmt);
            if (source.read(fmt, keep) != keep || source.skip(size - keep + (size & 1)) != size - keep + (size & 1)) {
                why = "the file ends in its format chunk";
                return false;
            }
            uint16_t tag = le16(fmt);
            header.channels = le16(fmt + 2);
            header.rate = le32(fmt + 4);
            header.blockAlign = le16(fmt + 12);
            const uint16_t bits = le16(fmt + 14);
            if (tag == 0xfffe && size >= 40) tag = le16(fmt + 24);  // the extensible form's subformat
            // Bytes that one sample takes in the file, which may be more than its bit count needs:
            // a blockAlign of 6 with 2 channels gives 3.
            const uint32_t bytes = header.channels > 0 ? header.blockAlign / header.channels : 0;
            // Integer samples are chosen by their container size, and fewer valid bits are
            // allowed: 20 bits in 3 bytes are read as Signed24 at the full 24-bit scale. Float
            // samples must fill their container exactly.
            if (tag == 1 && bytes == 1 && bits <= 8) header.encoding = Encoding::Unsigned8;
            else if (tag == 1 && bytes == 2 && bits <= 16) header.encoding = Encoding::Signed16;
            else if (tag == 1 && bytes == 3 && bits <= 24) header.encoding = Encoding::Signed24;
            else if (tag == 1 && bytes == 4 && bits <= 32) header.encoding = Encoding::Signed32;
            else if (tag == 3 && bytes == 4 && bits == 32) header.encoding = Encoding::Float32;
            else if (tag == 3 && bytes == 8 && bits == 64) header.encoding = Encoding::Float64;
            // The product catches a blockAlign that does not divide evenly: 2 channels with a
            // blockAlign of 5 give bytes = 2, and 2 * 2 is not 5. The decoder relies on this when
            // it steps from channel to channel.
            if (header.encoding == Encoding::None || header.channels < 1 ||
                bytes * static_cast<uint32_t>(header.channels) != header.blockAlign) {
                why = "its sample format is neither integer PCM nor IEEE float";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                why = "its data chunk comes before its format chunk";
                return false;
            }
            header.dataBytes = size;
            header.untilEnd = size == kUnknownLength;
            // Reading stops right after the chunk header, so the next byte taken from the source
            // is the first sample byte.
            header.dataOffset = source.position();
            return true;
        } else {
            // Other chunks are passed over with their pad byte. The sum is made in 64 bits, so a
            // size of 0xffffffff gives 0x100000000 instead of wrapping to 0.
            const uint64_t skip = uint64_t(size) + (size & 1);
            if (source.skip(skip) != skip) {
                why = "the file ends before its data chunk";
                return false;
            }
        }
    }
}

// Decodes the data chunk from the byte source. Frames from at_ up to bufferedFrames_ in raw_ are
// fetched but not yet handed out, and remainingBytes_ counts the data still to be fetched, unless
// untilEnd is set.
class PcmWavReader : public SignalReader {
public:
    PcmWavReader(std::unique_ptr<ByteSource> source, const WavHeader &header,
                 const InputOptions &options, bool regular, uint64_t size)
        : source_(std::move(source)), header_(header), allowTruncated_(options.allowTruncated) {
        wav_ = true;
        channels_ = header.channels;
        sampleRate_ = header.rate;
        switch (header.encoding) {
        case Encoding::Unsigned8: sampleFormat_ = SampleFormat::Pcm8u; break;
        case Encoding::Signed16: sampleFormat_ = SampleFormat::Pcm16; break;
        case Encoding::Signed24: sampleFormat_ = SampleFormat::Pcm24; break;
        case Encoding::Signed32: sampleFormat_ = SampleFormat::Pcm32; break;
        case Encoding::Float64: sampleFormat_ = SampleFormat::Float64; break;
        default: sampleFormat_ = SampleFormat::Float32; break;
        }
        const std::string &name = source_->name();
        if (header.rate < 1) throw fileError(name, "WAV header gives no channels or no sample rate");
        uint64_t bytes = header.dataBytes;
        // A regular file has a known size, so a short file is reported here, before any output is
        // made from it. For a pipe the same shortage comes to light in refill.
        if (regular) {
            // The header's promise against what the file holds, before any sample.
            const uint64_t held = size > header.dataOffset ? size - header.dataOffset : 0;
            // An unknown length becomes all the bytes after the data chunk's header.
            if (header.untilEnd) bytes = held;
            if (bytes > held) {
                if (!allowTruncated_)
                    throw fileError(name, truncatedText(held));
                bytes = held;
            }
            if (bytes % header.blockAlign != 0 && !header.untilEnd && !allowTruncated_)
                throw fileError(name, truncatedText(bytes));
            // From here on a regular file has a definite length, so refill and progress can rely
            // on remainingBytes_.
            header_.untilEnd = false;
        }
        // Rounded down to whole frames: 1003 bytes with a blockAlign of 4 leave 1000, and the last
        // 3 are not read.
        remainingBytes_ = bytes - bytes % header.blockAlign;
        totalBytes_ = remainingBytes_;
        // A stream of unknown length is let through, since whether it holds samples shows only on
        // reading.
        if (!header_.untilEnd && remainingBytes_ == 0) throw fileError(name, "holds no samples");
        raw_.resize(static_cast<std::size_t>(kBlockFrames) * header.blockAlign);
    }

    // Returns fewer than count frames only when the data ends. frameSize is the distance between
    // the channels in frame and must be at least count, or one channel would overwrite the next.
    int64_t read(double *frame, int64_t frameSize, int64_t count) override {
        const std::size_t f = static_cast<std::size_t>(frameSize);
        const std::size_t k = static_cast<std::size_t>(channels_);
        int64_t done = 0;
        while (done < count) {
            if (bufferedFrames_ == at_ && !refill()) break;
            const int64_t take = std::min<int64_t>(count - done, bufferedFrames_ - at_);
            for (int64_t i = 0; i < take; ++i) {
                const unsigned char *p =
                    raw_.data() + static_cast<std::size_t>(at_ + i) * header_.blockAlign;
                const std::size_t s = static_cast<std::size_t>(done + i);
                // Interleaved input becomes one run per channel: with frameSize 256, sample 3 of
                // channel 2 goes to frame[515].
                for (std::size_t c = 0; c < k; ++c) frame[c * f + s] = sample(p, c);
            }
            at_ += take;
            done += take;
        }
        return done;
    }

    // May fetch a block to find out, possibly waiting on a pipe. Nothing is lost, because read
    // goes on from the same buffer.
    bool atEnd() override { return bufferedFrames_ == at_ && !refill(); }

    // Measures bytes fetched into the buffer, not frames handed out, so it moves in steps of a
    // block. The value -1 means the length is unknown.
    double progress() const override {
        return totalBytes_ > 0 && !header_.untilEnd
                   ? 1.0 - static_cast<double>(remainingBytes_) / static_cast<double>(totalBytes_)
                   : -1.0;
    }

private:
    std::string truncatedText(uint64_t held) const {
        return "the WAV header promises " + std::to_string(header_.dataBytes / header_.blockAlign) +
               " frames but the file holds " + std::to_string(held / header_.blockAlign) +
               " (give --allow-truncated to read what is there)";
    }

    bool refill() {
        at_ = bufferedFrames_ = 0;
        if (!header_.untilEnd && remainingBytes_ == 0) return false;
        std::size_t want = raw_.size();
        // Keeps the read inside the data chunk; without this limit, chunks that follow it would be
        // decoded as samples.
        if (!header_.untilEnd) want = static_cast<std::size_t>(std::min<uint64_t>(want, remainingBytes_));
        const std::size_t got = source_->read(raw_.data(), want);
        const std::size_t whole = got - got % header_.blockAlign;
        if (got < want) {
            // A stream that ends early, or mid-frame.
            const bool short_ = !header_.untilEnd || got != whole;
            // With an unknown length, an end on a frame boundary is the normal end of the stream,
            // and only a partial frame is an error. With a known length, any shortage is.
            if (short_ && !allowTruncated_) {
                // Bytes received so far, this block included: 40000 promised, 23616 remaining
                // before this read and 1000 got make 17384.
                const uint64_t held = header_.dataBytes - remainingBytes_ + got;
                throw fileError(source_->name(),
                                header_.untilEnd
                                    ? std::string("the WAV data ends in the middle of a frame "
                                                  "(give --allow-truncated to read what is there)")
                                    : truncatedText(held));
            }
            // Records the end, so that the next refill returns false without reading the source
            // again. Whole frames from this last read are still handed out.
            header_.untilEnd = false;
            remainingBytes_ = 0;
        } else if (!header_.untilEnd) {
            remainingBytes_ -= got;
        }
        bufferedFrames_ = static_cast<int64_t>(whole / header_.blockAlign);
        return bufferedFrames_ > 0;
    }

    // Integer samples are divided by 2^(bits-1) and land in [-1, 1); float samples pass through
    // unscaled and may lie outside that range.
    double sample(const unsigned char *frame, std::size_t channel) const {
        switch (header_.encoding) {
        case Encoding::Unsigned8:
            // 8-bit samples are unsigned with 128 as the midpoint: 0 gives -1.0, 128 gives 0.0 and
            // 255 gives 0.9921875.
            return (static_cast<int>(frame[channel]) - 128) / 128.0;
        case Encoding::Signed16: {
            const unsigned char *p = frame + 2 * channel;
            return static_cast<int16_t>(le16(p)) / 32768.0;
        }
        case Encoding::Signed24: {
            const unsigned char *p = frame + 3 * channel;
            // The three bytes go into the top of the word, so the shift back down copies the sign:
            // ff ff ff becomes 0xffffff00, which is -256, and then -1.
            const int32_t v = static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 |
                                                   uint32_t(p[2]) << 24) >> 8;
            return v / 8388608.0;
        }
        case Encoding::Signed32:
            return static_cast<int32_t>(le32(frame + 4 * channel)) / 2147483648.0;
        case Encoding::Float32: {
            const uint32_t bits = le32(frame + 4 * channel);
            float v;
            // Copies the bit pattern instead of converting the integer value.
            std::memcpy(&v, &bits, 4);
            return v;
        }
        case Encoding::Float64: {
            const unsigned char *p = frame + 8 * channel;
            const uint64_t bits = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
            double v;
            std::memcpy(&v, &bits, 8);
            return v;
        }
        case Encoding::None:
            break;
        }
        return 0.0;
    }

    std::unique_ptr<ByteSource> source_;
    WavHeader header_;
    bool allowTruncated_;
    uint64_t remainingBytes_ = 0, totalBytes_ = 0;
    std::vector<unsigned char> raw_;
    int64_t bufferedFrames_ = 0, at_ = 0;
};

// Any other format libsndfile knows, read from a regular file by name.
class SndfileReader : public SignalReader {
public:
    explicit SndfileReader(const std::string &path) : name_(path) {
        wav_ = true;
        SF_INFO info{};
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (file_ == nullptr)
            throw fileError(path, std::string("not a readable WAV file: ") + sf_strerror(nullptr));
        if (info.channels < 1 || info.samplerate < 1)
            throw fileError(path, "WAV header gives no channels or no sample rate");
        if (info.channels > kMaxColumns)
            throw fileError(path, "the file holds " + std::to_string(info.channels) +
                                      " channels, over the limit of 65536");
        channels_ = info.channels;
        sampleRate_ = info.samplerate;
        // Used for progress only; the end of the data is found by reading.
        total_ = info.frames;
        // Formats the writer has no encoder for (compressed ones) come out as float.
        switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8: sampleFormat_ = SampleFormat::Pcm8u; break;
        case SF_FORMAT_PCM_16: sampleFormat_ = SampleFormat::Pcm16; break;
        case SF_FORMAT_PCM_24: sampleFormat_ = SampleFormat::Pcm24; break;
        case SF_FORMAT_PCM_32: sampleFormat_ = SampleFormat::Pcm32; break;
        case SF_FORMAT_DOUBLE: sampleFormat_ = SampleFormat::Float64; break;
        default: sampleFormat_ = SampleFormat::Float32; break;
        }
        block_.resize(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels_));
        // Fetches the first block, which read then hands out, so block_ must have its size before
        // this call.
        if (atEnd()) throw fileError(path, "holds no samples");
    }
    ~SndfileReader() override { sf_close(file_); }

    int64_t read(double *frame, int64_t frameSize, int64_t count) override {
        const std::size_t f = static_cast<std::size_t>(frameSize);
        const std::size_t k = static_cast<std::size_t>(channels_);
        int64_t done = 0;
        while (done < count) {
            if (have_ == at_ && !refill()) break;
            const int64_t take = std::min<int64_t>(count - done, have_ - at_);
            for (int64_t i = 0; i < take; ++i)
                for (std::size_t c = 0; c < k; ++c)
                    frame[c * f + static_cast<std::size_t>(done + i)] =
                        block_[static_cast<std::size_t>(at_ + i) * k + c];
            at_ += take;
            done += take;
        }
        return done;
    }
    bool atEnd() override { return have_ == at_ && !refill(); }
    double progress() const override {
        return total_ > 0 ? static_cast<double>(read_) / static_cast<double>(total_) : -1.0;
    }

private:
    bool refill() {
        at_ = 0;
        // Counts in frames, not in single values, which is why block_ holds kBlockFrames times the
        // channel count.
        have_ = sf_readf_double(file_, block_.data(), kBlockFrames);
        if (have_ < 0) have_ = 0;
        // Zero frames can mean the end of the file or a failed read; the library's error state
        // tells the two apart.
        if (have_ == 0 && sf_error(file_) != 0)
            throw fileError(name_, std::string("cannot read samples: ") + sf_strerror(file_));
        read_ += have_;
        return have_ > 0;
    }

    std::string name_;
    SNDFILE *file_ = nullptr;
    std::vector<double> block_;
    int64_t have_ = 0, at_ = 0, read_ = 0, total_ = 0;
};

}  // namespace

// Takes over the source. size matters only when regular is true, where it is the size of the whole
// file.
std::unique_ptr<SignalReader> openWavReader(std::unique_ptr<ByteSource> source,
                                            const InputOptions &options, bool regular,
                                            uint64_t size) {
    WavHeader header;
    std::string why;
    if (readHeader(*source, header, why)) {
        if (header.channels > kMaxColumns)
            throw fileError(source->name(), "the file holds " + std::to_string(header.channels) +
                                                " channels, over the limit of 65536");
        return std::make_unique<PcmWavReader>(std::move(source), header, options, regular, size);
    }
    // readHeader has already consumed bytes from the source, so a second attempt must start afresh
    // from the path. A pipe or standard input cannot do that and gets the reason from readHeader
    // instead.
    if (regular && options.path != "-") {
        // Releases the source before libsndfile opens the same path.
        source.reset();
        return std::make_unique<SndfileReader>(options.path);
    }
    throw fileError(source->name(), "not a readable WAV stream: " + why);
}

}  // namespace qsim
