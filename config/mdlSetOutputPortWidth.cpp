// mdlSetOutputPortWidth - stores the output width and derives or checks the
// input width: D times as wide in framing 2, equal in framing 1.
// Called by flag 116 (127 where the record takes dimension information), in
// propagation.
#include "block/methods.h"
#include "config/params.h"

namespace quenlatro {

void mdlSetOutputPortWidth(BlockRecord *record, int32_t port, int32_t width) {
    const int32_t d = decimationFactor(record);
    const int32_t inWidth = record->inputPorts[port].width;
    const int32_t framing = effectiveFraming(record);
    record->outputPorts[port].width = width;

    // The product is formed in 64 bits so that a huge width cannot overflow.
    const int64_t expected = framing == FRAMING_KEEP_RATE ? static_cast<int64_t>(d) * width : width;
    const char *const mismatch = framing == FRAMING_KEEP_RATE
                                     ? "(Input port width)/(Output port width) must equal the decimation factor"
                                     : "Input port width must equal output port width";
    if (inWidth == DYNAMIC_WIDTH) {
        // No input width can be D times this wide; the input stays open.
        if (expected > INT32_MAX) {
            postError(record, mismatch);
            return;
        }
        record->inputPorts[port].width = truncateToInt32(static_cast<double>(expected));
        return;
    }
    if (inWidth != expected) postError(record, mismatch);
}

}  // namespace quenlatro
