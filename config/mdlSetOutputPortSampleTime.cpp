// mdlSetOutputPortSampleTime - stores the output sample time and derives an
// open input's: equal in framing 2, D times shorter in framing 1.
// Called by flag 123, in propagation.
#include "block/methods.h"
#include "config/sample_time.h"

namespace quenlatro {

void mdlSetOutputPortSampleTime(BlockRecord *record, int32_t, double sampleTime, double offsetTime) {
    if (!acceptSampleTime(record, sampleTime, offsetTime)) return;
    InputPortRecord &in = record->inputPorts[0];
    OutputPortRecord &out = record->outputPorts[0];
    out.sampleTime = sampleTime;
    out.offsetTime = 0.0;
    if (in.sampleTime == INHERITED_SAMPLE_TIME) {
        in.sampleTime = sampleTimesEqual(record)
                            ? sampleTime
                            : sampleTime / static_cast<double>(decimationFactor(record));
        in.offsetTime = 0.0;
    }
}

}  // namespace quenlatro
