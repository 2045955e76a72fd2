// mdlDeclareSizes - declares the block: five non-tunable parameters, one
// input and one output port left open for propagation, port-based sample
// times, work records counted later and two pointer-work entries.
// Called by the sizes call (method slot 0).
#include "block/methods.h"
#include "config/params.h"
#include "block/work_layout.h"

namespace quenlatro {

void mdlDeclareSizes(BlockRecord *record) {
    SizeTable &sizes = record->sizes;
    sizes.entry[SIZE_DECLARED_PARAM_COUNT] = PARAM_COUNT;
    if (record->paramCount != PARAM_COUNT) return;

    mdlCheckParameters(record);
    if (record->rootRecord->errorMessage != nullptr) return;

    for (int i = 0; i < PARAM_COUNT; ++i) record->paramAttributes[i] |= PARAM_ATTRIBUTE_NOT_TUNABLE;
    sizes.entry[SIZE_SAMPLE_TIME_COUNT] = PORT_BASED_SAMPLE_TIMES;

    if (record->inputPortCountHook(record->inputPortCountContext, 1) == 0) return;
    InputPortRecord &in = record->inputPorts[0];
    in.width = DYNAMIC_WIDTH;
    in.complexity = INHERITED_COMPLEXITY;
    in.sampleTime = INHERITED_SAMPLE_TIME;
    in.directFeedthrough = 1;
    in.attributeBits &= ~(PORT_ATTRIBUTE_BIT1 | PORT_ATTRIBUTE_BIT2);
    in.attributeBits &= ~PORT_ATTRIBUTE_BIT0;

    if (record->outputPortCountHook(record->outputPortCountContext, 1) == 0) return;
    OutputPortRecord &out = record->outputPorts[0];
    out.width = DYNAMIC_WIDTH;
    out.complexity = INHERITED_COMPLEXITY;
    out.sampleTime = INHERITED_SAMPLE_TIME;
    out.attributeBits &= ~(PORT_ATTRIBUTE_BIT0 | PORT_ATTRIBUTE_BIT1);

    if (record->workCountHook == nullptr) return;
    if (record->workCountHook(record, COUNT_SET_LATER) == 0) return;
    sizes.entry[SIZE_POINTER_WORK_COUNT] = POINTER_WORK_COUNT;
    sizes.entry[SIZE_OPTION_BITS] = OPTION_BITS_DECLARED;
}

}  // namespace quenlatro
