// nextVarHitStub - the block has no variable sample time.
#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void nextVarHitStub(BlockRecord *record) { postError(record, kVariableHit); }

}  // namespace quenlatro
