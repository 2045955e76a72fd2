// mdlSetOutputPortComplexSignal - stores the output complexity; the input's
// is never derived from it.
// Called by flag 121, in propagation.
#include "block/methods.h"

namespace quenlatro {

void mdlSetOutputPortComplexSignal(BlockRecord *record, int32_t port, int32_t complexity) {
    record->outputPorts[port].complexity = complexity;
}

}  // namespace quenlatro
