// mdlDeclareSampleTimes - confirms that propagation reached both ports and
// that neither runs in continuous time.
// Called by flag 101, at start, once propagation is done.
#include "block/methods.h"
#include "config/sample_time.h"

namespace quenlatro {

void mdlDeclareSampleTimes(BlockRecord *record) {
    const char *propagationFailed = "Sample time propagation failed for decimation filter.";
    const double in = record->inputPorts[0].sampleTime;
    const double out = record->outputPorts[0].sampleTime;
    if (in == INHERITED_SAMPLE_TIME || out == INHERITED_SAMPLE_TIME)
        postError(record, propagationFailed);
    else if (in == 0.0 || out == 0.0)
        postError(record, kContinuousMessage);
}

}  // namespace quenlatro
