// mdlSetInputPortSampleTime - stores the input sample time and derives an
// open output's: equal in framing 2, D times longer in framing 1.
// Called by flag 122, in propagation.
#include "block/methods.h"
#include "config/sample_time.h"

namespace quenlatro {

void mdlSetInputPortSampleTime(BlockRecord *record, int32_t, double sampleTime, double offsetTime) {
    if (!acceptSampleTime(record, sampleTime, offsetTime)) return;
    InputPortRecord &in = record->inputPorts[0];
    OutputPortRecord &out = record->outputPorts[0];
    in.sampleTime = sampleTime;
    in.offsetTime = 0.0;
    if (out.sampleTime == INHERITED_SAMPLE_TIME) {
        out.sampleTime = sampleTimesEqual(record)
                             ? sampleTime
                             : static_cast<double>(decimationFactor(record)) * sampleTime;
        out.offsetTime = 0.0;
    }
}

}  // namespace quenlatro
