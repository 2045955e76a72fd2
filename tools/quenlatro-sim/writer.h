// writer.h - an output signal written a frame at a time: CSV text, WAV with
// 32-bit float samples, or raw 32-bit floats.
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
};

// A writer of a signal of the given channels into file. WAV and raw take
// real signals only; wavRate is the WAV file's sample rate.
std::unique_ptr<SignalWriter> makeWriter(SignalFormat format, OutputFile &file, int channels,
                                         bool complex, int wavRate);

// Writes a whole signal through writer, a block of samples at a time.
void writeSignal(SignalWriter &writer, const Signal &signal);

}  // namespace qsim

#endif  // QUENLATRO_SIM_WRITER_H
