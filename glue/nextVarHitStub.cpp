// nextVarHitStub - the block has no variable sample time.
// Installed by the sizes call (method slot 16); no flag reaches it, flag 103
// posts the same text.
#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void nextVarHitStub(BlockRecord *record) { postError(record, kVariableHit); }

}  // namespace quenlatro
