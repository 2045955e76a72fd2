// zeroCrossingStub - the block has no nonsampled zero crossings.
// Installed by the sizes call (method slot 20); no flag reaches it, flag 108
// posts the same text.
#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void zeroCrossingStub(BlockRecord *record) { postError(record, kZeroCrossings); }

}  // namespace quenlatro
