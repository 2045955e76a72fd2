// mdlCheckParameters - validates the five dialog parameters. The first check
// that fails posts its message; nothing else is written. A record with fewer
// than five parameters is left alone; of a longer list the first five are
// checked.
// Called by the sizes call (from mdlDeclareSizes) and by flag 112, which
// the host may send in propagation.
#include <math.h>

#include "block/methods.h"
#include "config/params.h"

namespace quenlatro {

namespace {

const char kDecimationMessage[] = "Decimation factor must be a real, scalar integer > 0.";
const char kFilterMessage[] =
    "Decimation filter must be a polyphase matrix with the number of columns equal to the "
    "decimation factor.";
const char kTwoCoefficientsMessage[] =
    "For proper operation, the number of filter coefficients in the polyphase matrix must be at "
    "least two.  Use a decimation factor >= 2 or increase the filter order.";
const char kChannelsMessage[] =
    "Number of channels must be a real, scalar integer > 0.If it is -1, the number of channels "
    "equals the input port width.";
const char kInitialConditionsMessage[] = "Output buffer initial conditions must be numeric.";
const char kFramingMessage[] = "The valid choices for output framing are 1 and 2.";

// One real, full, double, finite whole number; its value in *value.
bool isScalarInteger(const HostArray *array, double *value) {
    if (ruqGetNumberOfElements(array) != 1) return false;
    if (isComplexArray(array)) return false;
    if (isSparse(array)) return false;
    if (!isDoubleClass(array)) return false;
    double v = realValues(array)[0];
    if (ruqIsInf(v)) return false;
    if (ruqIsNaN(v)) return false;
    if (floor(v) != v) return false;
    *value = v;
    return true;
}

// The kernel and the code generator read FILTER as N doubles, so only a full
// double array is a usable matrix.
bool isFullDoubleMatrix(const HostArray *array) {
    return isNumeric(array) && isDoubleClass(array) && !isSparse(array);
}

// IC values are read as doubles; a non-empty IC of another class cannot be.
bool isUsableInitialConditions(const HostArray *array) {
    if (!isNumeric(array) || isSparse(array)) return false;
    return ruqIsEmpty(array) || isDoubleClass(array);
}

}  // namespace

void mdlCheckParameters(BlockRecord *record) {
    // A shorter list has no entry to read for some parameter; the declaration
    // has already stopped at its count.
    if (record->paramCount < PARAM_COUNT) return;
    const HostArray *filter = param(record, PARAM_FILTER);
    const HostArray *dfactor = param(record, PARAM_DFACTOR);
    const HostArray *numChans = param(record, PARAM_NUM_CHANS);
    const HostArray *framing = param(record, PARAM_FRAMING);
    const HostArray *ic = param(record, PARAM_IC);
    const int32_t nD = ruqGetNumberOfElements(dfactor);
    const int32_t nF = ruqGetNumberOfElements(filter);
    const bool sizesOnly = record->hostInfo->simulationMode == SIMULATION_MODE_SIZES_ONLY;
    double v = 0.0;

    if (!(sizesOnly && ruqIsEmpty(dfactor))) {
        if (!isScalarInteger(dfactor, &v) || v < 1.0) {
            postError(record, kDecimationMessage);
            return;
        }
    }

    if (!sizesOnly || (nF >= 1 && nD == 1)) {
        if (ruqIsEmpty(filter) || !isFullDoubleMatrix(filter)) {
            postError(record, kFilterMessage);
            return;
        }
        if (static_cast<double>(ruqGetN(filter)) != realValues(dfactor)[0]) {
            postError(record, kFilterMessage);
            return;
        }
        if (nF < 2) {
            postError(record, kTwoCoefficientsMessage);
            return;
        }
    }

    if (!(sizesOnly && ruqIsEmpty(numChans))) {
        bool accepted = isScalarInteger(numChans, &v) && (v >= 1.0 || v == -1.0);
        if (!accepted) {
            postError(record, kChannelsMessage);
            return;
        }
    }

    if (!(sizesOnly && ruqIsEmpty(ic))) {
        if (!isUsableInitialConditions(ic)) {
            postError(record, kInitialConditionsMessage);
            return;
        }
    }

    if (!isScalarInteger(framing, &v) || v < 1.0 || v > 2.0) postError(record, kFramingMessage);
}

}  // namespace quenlatro
