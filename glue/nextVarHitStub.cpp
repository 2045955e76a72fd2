// nextVarHitStub - the block has no variable sample time.
#include "config/params.h"
#include "glue/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void nextVarHitStub(BlockRecord *record) { postError(record, kVariableHit); }

}  // namespace quenlatro
