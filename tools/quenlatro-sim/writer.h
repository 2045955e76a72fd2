// writer.h - an output signal written a frame at a time: CSV text, WAV
// (32-bit or 64-bit float, or 8- to 32-bit PCM), or raw 32-bit floats.
#ifndef QUENLATRO_SIM_WRITER_H
#define QUENLATRO_SIM_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "signal.h"

namespace qsim {

enum class SignalFormat { Csv, Wav, Raw };

// The format of an output: the --output-format value when given ("csv",
// "wav", "raw"), else WAV for a name ending in .wav and CSV otherwise.
SignalFormat outputFormat(const std::string &target, const std::string *formatOption);

class SignalWriter {
public:
    virtual ~SignalWriter() = default;
    // One output frame as the block's port holds it: channel c's perChannel
    // samples at c*perChannel (pairs re, im when complex).
    virtual void writeFrame(const double *frame, int channels, int perChannel) = 0;
    // Completes the file (a WAV header's sizes) and closes it.
    virtual void finish() = 0;
    // PCM samples limited to the format's range so far (0 for other formats).
    virtual long long clipped() const { return 0; }
};

// --wav-format's value (pcm16, pcm24, float, double); a usage error otherwise.
SampleFormat wavSampleFormat(const std::string &option);
// "pcm8u", "pcm16", "pcm24", "pcm32", "float", "double".
const char *sampleFormatName(SampleFormat format);
bool isPcm(SampleFormat format);

// A writer of a signal of the given channels into file. WAV and raw take
// real signals only; wavRate is the WAV file's sample rate and sample its
// sample format (raw output is always 32-bit float). PCM values are
// round(x * 2^(B-1)) limited to the format's range, on the scale the reader
// uses, so that a PCM input passed through unchanged keeps every value.
std::unique_ptr<SignalWriter> makeWriter(SignalFormat format, OutputFile &file, int channels,
                                         bool complex, int wavRate,
                                         SampleFormat sample = SampleFormat::Float32);

// Writes a whole signal through writer, a block of samples at a time.
void writeSignal(SignalWriter &writer, const Signal &signal);

}  // namespace qsim

#endif  // QUENLATRO_SIM_WRITER_H
