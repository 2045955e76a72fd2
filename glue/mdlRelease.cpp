// mdlRelease - the block holds no resources of its own: its state lives in
// host-managed work records, so there is nothing to release.
#include "block/methods.h"

namespace quenlatro {

void mdlRelease(BlockRecord *) {}

}  // namespace quenlatro
