// mdlRelease - the block holds no resources of its own: its state lives in
// host-managed work records, so there is nothing to release.
// Installed by the sizes call (method slot 21); no flag reaches it.
#include "block/methods.h"

namespace quenlatro {

void mdlRelease(BlockRecord *) {}

}  // namespace quenlatro
