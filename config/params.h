// params.h - the five dialog parameters and how every method reads them.
// The block keeps no copy: each method reads params when it needs a value.
#ifndef QUENLATRO_CONFIG_PARAMS_H
#define QUENLATRO_CONFIG_PARAMS_H

#include <stdint.h>

#include "block/host_arrays.h"

namespace quenlatro {

enum ParamIndex {
    PARAM_FILTER = 0,     // polyphase matrix, one column per phase
    PARAM_DFACTOR = 1,    // decimation factor D
    PARAM_NUM_CHANS = 2,  // channel value Nch; -1: sample-based input
    PARAM_FRAMING = 3,    // 1 keeps the frame size, 2 keeps the frame rate
    PARAM_IC = 4,         // output buffer initial conditions
    PARAM_COUNT = 5
};

constexpr int32_t SAMPLE_BASED = -1;  // NUM_CHANS value for sample-based input
constexpr int32_t FRAMING_KEEP_SIZE = 1;
constexpr int32_t FRAMING_KEEP_RATE = 2;

inline const HostArray *param(const BlockRecord *record, int index) {
    return record->params[index];
}

// A parameter's value where one number is needed: its first real element.
inline double paramValue(const BlockRecord *record, int index) {
    return realValues(param(record, index))[0];
}
inline int32_t paramInt(const BlockRecord *record, int index) {
    return truncateToInt32(paramValue(record, index));
}

inline int32_t decimationFactor(const BlockRecord *record) { return paramInt(record, PARAM_DFACTOR); }
inline int32_t channelValue(const BlockRecord *record) { return paramInt(record, PARAM_NUM_CHANS); }
inline int32_t framingMode(const BlockRecord *record) { return paramInt(record, PARAM_FRAMING); }

// Framing as the width setters see it: sample-based input keeps its size.
inline int32_t effectiveFraming(const BlockRecord *record) {
    return channelValue(record) == SAMPLE_BASED ? FRAMING_KEEP_SIZE : framingMode(record);
}

// Number of channels K: Nch, or the input width for sample-based input.
inline int32_t channelCount(const BlockRecord *record) {
    int32_t nch = channelValue(record);
    return nch == SAMPLE_BASED ? record->inputPorts[0].width : nch;
}

inline bool filterIsComplex(const BlockRecord *record) {
    return isComplexArray(param(record, PARAM_FILTER));
}

// Output is complex when the input or the coefficients are.
inline bool outputIsComplex(const BlockRecord *record) {
    return record->inputPorts[0].complexity == COMPLEXITY_COMPLEX || filterIsComplex(record);
}

}  // namespace quenlatro

#endif  // QUENLATRO_CONFIG_PARAMS_H
