// zeroCrossingStub - the block has no nonsampled zero crossings.
#include "config/params.h"
#include "glue/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void zeroCrossingStub(BlockRecord *record) { postError(record, kZeroCrossings); }

}  // namespace quenlatro
