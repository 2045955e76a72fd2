// zeroCrossingStub - the block has no nonsampled zero crossings.
#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/stub_texts.h"

namespace quenlatro {

void zeroCrossingStub(BlockRecord *record) { postError(record, kZeroCrossings); }

}  // namespace quenlatro
