// Placeholder until the code-generation record lands; removed by its own files.
#include "glue/methods.h"
namespace quenlatro {
void mdlQGX(BlockRecord *) {}
}  // namespace quenlatro
