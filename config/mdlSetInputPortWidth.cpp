// mdlSetInputPortWidth - stores the input width and derives or checks the
// output width: divided by D in framing 2, equal in framing 1.
// Called by flag 115 (126 where the record takes dimension information), in
// propagation.
#include "block/methods.h"
#include "config/params.h"

namespace quenlatro {

void mdlSetInputPortWidth(BlockRecord *record, int32_t port, int32_t width) {
    const int32_t d = decimationFactor(record);
    const int32_t outWidth = record->outputPorts[port].width;
    const int32_t framing = effectiveFraming(record);
    record->inputPorts[port].width = width;

    if (framing == FRAMING_KEEP_RATE) {
        if (outWidth == DYNAMIC_WIDTH && width % d == 0) {
            record->outputPorts[port].width = width / d;
            return;
        }
        if (outWidth != width / d)
            postError(record, "(Input port width)/(Output port width) must equal the decimation factor.");
        return;
    }
    if (outWidth == DYNAMIC_WIDTH) {
        record->outputPorts[port].width = width;
        return;
    }
    if (outWidth != width) postError(record, "Input port width must equal output port width.");
}

}  // namespace quenlatro
