// mdlStart - refuses a settled set-up the engine cannot run: frames that do
// not divide by D, widths that do not divide into channels, continuous time,
// and an output complexity that does not match the input and the filter.
// Called by flag 117, at start.
#include "block/methods.h"
#include "config/params.h"

namespace quenlatro {

void mdlStart(BlockRecord *record) {
    const int32_t d = decimationFactor(record);
    const int32_t nch = channelValue(record);
    const int32_t framing = framingMode(record);
    const int32_t width = record->inputPorts[0].width;
    const int32_t frameSize = nch != SAMPLE_BASED ? width / nch : 1;
    const bool complexSource =
        filterIsComplex(record) || record->inputPorts[0].complexity == COMPLEXITY_COMPLEX;

    if (nch != SAMPLE_BASED && framing == FRAMING_KEEP_RATE && frameSize % d != 0) {
        postError(record, "The input frame size must be a multiple of the decimation factor.");
        return;
    }
    if (nch >= 1 && width % nch != 0) {
        postError(record, "The port width must be a multiple of the number of channels.");
        return;
    }
    if (record->sampleTimes[0] == 0.0) {
        postError(record, "Input to block must have a discrete sample time.");
        return;
    }
    const int32_t expected = complexSource ? COMPLEXITY_COMPLEX : COMPLEXITY_REAL;
    if (record->outputPorts[0].complexity != expected)
        postError(record, "If the input or filter coefficients are complex then the output must be complex.");
}

}  // namespace quenlatro
