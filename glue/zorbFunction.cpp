// zorbFunction - the plug-in's only export. A left-hand count of 0 or more is
// the sizes call; a negative count is a method call carrying a flag.
#include "block/methods.h"

extern "C" QUENLATRO_API void zorbFunction(int32_t lhsCount, void *lhs[], int32_t rhsCount,
                                           HostArray *rhs[]) {
    if (lhsCount >= 0) {
        quenlatro::runSizesCall(lhsCount, lhs, rhsCount, rhs);
        return;
    }
    quenlatro::dispatchMethodCall(lhs, rhs);
}
