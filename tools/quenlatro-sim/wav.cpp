// wav.cpp - WAV reading and writing with libsndfile.
#include "wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli.h"
#include "files.h"

namespace qsim {

bool isWavPath(const std::string &path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".wav";
}

Signal readWav(const std::string &path) {
    requireReadableFile(path);
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw fileError(path, std::string("not a readable WAV file: ") + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        throw fileError(path, "WAV header gives no channels or no sample rate");
    }
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<double> interleaved;
    std::vector<double> chunk(4096 * channels);
    while (true) {
        sf_count_t got = sf_readf_double(file, chunk.data(), 4096);
        if (got <= 0) break;
        interleaved.insert(interleaved.end(), chunk.begin(),
                           chunk.begin() + static_cast<long>(got) * static_cast<long>(channels));
    }
    int error = sf_error(file);
    std::string why = error != 0 ? sf_strerror(file) : "";
    sf_close(file);
    if (error != 0) throw fileError(path, "cannot read samples: " + why);
    const std::size_t frames = interleaved.size() / channels;
    if (frames == 0) throw fileError(path, "holds no samples");
    Signal signal;
    signal.resize(channels, frames, false);
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t c = 0; c < channels; ++c) signal.re[c][n] = interleaved[n * channels + c];
    signal.sampleRate = info.samplerate;
    return signal;
}

void writeWav(const std::string &path, const std::string &shownName, const Signal &signal,
              int sampleRate) {
    if (signal.complex) throw fileError(shownName, "a complex signal cannot be written as WAV; use a .csv output");
    SF_INFO info{};
    info.channels = static_cast<int>(signal.channels());
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info)) throw fileError(shownName, "this channel count and sample rate cannot be written as WAV");
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw fileError(shownName, std::string("cannot write: ") + sf_strerror(nullptr));
    const std::size_t channels = signal.channels();
    std::vector<double> interleaved(signal.length() * channels);
    for (std::size_t n = 0; n < signal.length(); ++n)
        for (std::size_t c = 0; c < channels; ++c) interleaved[n * channels + c] = signal.re[c][n];
    sf_count_t frames = static_cast<sf_count_t>(signal.length());
    sf_count_t written = frames == 0 ? 0 : sf_writef_double(file, interleaved.data(), frames);
    std::string why = written != frames ? sf_strerror(file) : "";
    if (sf_close(file) != 0 && why.empty()) why = "close failed";
    if (!why.empty()) throw fileError(shownName, "cannot write: " + why);
}

}  // namespace qsim
