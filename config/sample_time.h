// sample_time.h - the refusals both sample-time setters share.
#ifndef QUENLATRO_CONFIG_SAMPLE_TIME_H
#define QUENLATRO_CONFIG_SAMPLE_TIME_H

#include "config/params.h"

namespace quenlatro {

constexpr char kContinuousMessage[] = "Continuous sample times not allowed for decimation filter.";

// Refuses a continuous sample time or a non-zero offset; true when accepted.
inline bool acceptSampleTime(BlockRecord *record, double sampleTime, double offsetTime) {
    if (sampleTime == 0.0) {
        postError(record, kContinuousMessage);
        return false;
    }
    if (offsetTime != 0.0) {
        postError(record, "Non-zero sample time offsets not allowed.");
        return false;
    }
    return true;
}

// Sample-based input keeps its frame size, so its output runs D times slower
// whatever FRAMING says: the same effective framing as the width setters.
inline bool sampleTimesEqual(const BlockRecord *record) {
    return effectiveFraming(record) == FRAMING_KEEP_RATE;
}

}  // namespace quenlatro

#endif  // QUENLATRO_CONFIG_SAMPLE_TIME_H
