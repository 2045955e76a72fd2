// signal.h - a sampled multichannel signal, channel by channel.
#ifndef QUENLATRO_SIM_SIGNAL_H
#define QUENLATRO_SIM_SIGNAL_H

#include <cstddef>
#include <vector>

namespace qsim {

// The sample format of a WAV file. PCM of B bits holds round(x * 2^(B-1)).
enum class SampleFormat { Float32, Float64, Pcm8u, Pcm16, Pcm24, Pcm32 };

struct Signal {
    // re[c][n] (and im[c][n] when complex) is sample n of channel c.
    std::vector<std::vector<double>> re, im;
    bool complex = false;
    double sampleRate = 0.0;  // samples per second; 0 when the source has none

    std::size_t channels() const { return re.size(); }
    std::size_t length() const { return re.empty() ? 0 : re[0].size(); }

    void resize(std::size_t channelCount, std::size_t samples, bool isComplex) {
        complex = isComplex;
        re.assign(channelCount, std::vector<double>(samples, 0.0));
        im.assign(isComplex ? channelCount : 0, std::vector<double>(samples, 0.0));
    }
};

}  // namespace qsim

#endif  // QUENLATRO_SIM_SIGNAL_H
