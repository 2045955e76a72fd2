// mdlQGX - describes the block's parameters to the host's code generator as
// the record "SFcnParamSettings" with seven entries: the output initial
// conditions and their dimensions, the coefficients, the decimation factor,
// the channel value and the framing mode, as the user gave them.
// Called by flag 119, at start, when the host generates code.
#include "block/methods.h"
#include "codegen/bkwrite.h"
#include "config/params.h"

namespace quenlatro {

namespace {

int32_t dataTypeWord(const HostArray *array) {
    return DATA_TYPE_DOUBLE | (isComplexArray(array) ? BKWRITE_DATA_TYPE_COMPLEX : 0);
}

}  // namespace

void mdlQGX(BlockRecord *record) {
    const HostArray *filter = param(record, PARAM_FILTER);
    const HostArray *ic = param(record, PARAM_IC);

    // The integers and the zero for an empty IC live in this frame; the
    // hooks may use their addresses only while they run.
    const int32_t dfactor = decimationFactor(record);
    const int32_t numChans = channelValue(record);
    const int32_t framing = framingMode(record);

    const int32_t icRows = ruqGetDimensions(ic)[0];
    const int32_t icColumns = ruqGetN(ic);

    // An empty IC is written as one real zero; its own dimensions still go
    // to IC_ROWS and IC_COLS. The zero has no imaginary part, so its data
    // type word is plain double even if the empty array carries imaginary data.
    const double zero = 0.0;
    const void *icReal = &zero;
    const void *icImag = nullptr;
    int32_t icCount = 1;
    int32_t icWord = DATA_TYPE_DOUBLE;
    if (!ruqIsEmpty(ic)) {
        icReal = ic->realData;
        icImag = isComplexArray(ic) ? ic->imagData : nullptr;
        icCount = ruqGetNumberOfElements(ic);
        icWord = dataTypeWord(ic);
    }

    const void *filterImag = isComplexArray(filter) ? filter->imagData : nullptr;

    // The result is not looked at: a refusal shows as the writers' message,
    // a hook's failure in whatever the host's hooks do.
    (void)bkWriteQGXParamSettings(
        record, 7,
        BKWRITE_VALUE_SPLIT_VECTOR, "IC", icReal, icImag, icCount, icWord,
        BKWRITE_VALUE_TYPED_SCALAR, "IC_ROWS", static_cast<const void *>(&icRows),
        DATA_TYPE_INT32,
        BKWRITE_VALUE_TYPED_SCALAR, "IC_COLS", static_cast<const void *>(&icColumns),
        DATA_TYPE_INT32,
        BKWRITE_VALUE_SPLIT_VECTOR, "FILTER", static_cast<const void *>(filter->realData),
        filterImag, ruqGetNumberOfElements(filter), dataTypeWord(filter),
        BKWRITE_VALUE_TYPED_SCALAR, "DFACTOR", static_cast<const void *>(&dfactor),
        DATA_TYPE_INT32,
        BKWRITE_VALUE_TYPED_SCALAR, "NUM_CHANS", static_cast<const void *>(&numChans),
        DATA_TYPE_INT32,
        BKWRITE_VALUE_TYPED_SCALAR, "FRAMING", static_cast<const void *>(&framing),
        DATA_TYPE_INT32);
}

}  // namespace quenlatro
