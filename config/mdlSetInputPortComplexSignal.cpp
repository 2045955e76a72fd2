// mdlSetInputPortComplexSignal - stores the input complexity; an open output
// becomes complex for a complex filter and follows the input otherwise.
// Called by flag 120, in propagation.
#include "block/methods.h"
#include "config/params.h"

namespace quenlatro {

void mdlSetInputPortComplexSignal(BlockRecord *record, int32_t port, int32_t complexity) {
    record->inputPorts[port].complexity = complexity;
    OutputPortRecord &out = record->outputPorts[0];
    if (out.complexity == INHERITED_COMPLEXITY)
        out.complexity = filterIsComplex(record) ? COMPLEXITY_COMPLEX : complexity;
}

}  // namespace quenlatro
