// Placeholder until the engine lands; removed by the engine's own files.
#include "glue/methods.h"
namespace quenlatro {
void mdlSetWorkWidths(BlockRecord *) {}
void mdlInitializeConditions(BlockRecord *) {}
void mdlComputeOutputs(BlockRecord *, int32_t) {}
}  // namespace quenlatro
