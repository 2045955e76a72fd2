// runSizesCall - the entry's sizes call: checks its arguments, installs the
// methods in a host-made record (or builds a standalone one), declares the
// block and returns the SizeTable as a 38-by-1 column.
// Called by zorbFunction for a left-hand count of 0 or more: the sizes call,
// before any other.
//
// Faults of the call itself go to zorbErrMsgTxt, which does not return: each
// check is followed by code that assumes it passed. Nothing in this frame
// needs unwinding.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/array_values.h"

namespace quenlatro {

namespace {

const char kModuleName[] = "quenlatro";
const char kIdentity[] = "ZORB level2 S-function \"quenlatro\"";
constexpr size_t kMessageBufferSize = 256;

[[noreturn]] void failWithIdentity(char (&buffer)[kMessageBufferSize], const char *format) {
    snprintf(buffer, sizeof buffer, format, kIdentity);
    zorbErrMsgTxt(buffer);
}

// The flag must be one real number with a whole int32 value, and that value 0.
void checkFlag(char (&buffer)[kMessageBufferSize], const HostArray *flag) {
    const char *notInteger = "The 4th right hand argument, FLAG, passed to %s must be an integer";
    int64_t count = static_cast<int64_t>(ruqGetDimensions(flag)[0]) * ruqGetN(flag);
    double value = 0.0;
    if (count != 1 || isComplexArray(flag) || !isNumeric(flag) || !elementAsDouble(flag, 0, &value))
        failWithIdentity(buffer, notInteger);
    if (isnan(value) || !(value >= -2147483648.0 && value <= 2147483647.0) ||
        static_cast<double>(static_cast<int32_t>(value)) != value)
        failWithIdentity(buffer, notInteger);
    if (static_cast<int32_t>(value) != 0) failWithIdentity(buffer, "Invalid flag passed to %s");
}

// The lowest address a record can have: neither Windows nor Linux (its
// default mmap_min_addr) maps anything in the first 64 KiB.
constexpr uintptr_t kLowestRecordAddress = 0x10000;

// True when a record can lie at pointer: aligned for one, above the unmapped
// low addresses, and ending before the top of the address space.
bool canHoldRecord(uintptr_t pointer) {
    return pointer % alignof(BlockRecord) == 0 && pointer >= kLowestRecordAddress &&
           pointer <= UINTPTR_MAX - sizeof(BlockRecord);
}

// A record handle is a full double array of first dimension 2 whose second
// element is the version stamp exactly and whose first holds an address where
// a record can lie; any other array takes the standalone path. A sparse array
// stores only its nonzero values, so it is never read as one.
BlockRecord *recordFromHandle(const HostArray *handle) {
    if (ruqGetDimensions(handle)[0] != 2 || handle->realData == nullptr ||
        !isDoubleClass(handle) || isSparse(handle) || ruqGetNumberOfElements(handle) < 2)
        return nullptr;
    const double *values = realValues(handle);
    if (values[1] != static_cast<double>(VERSION_STAMP)) return nullptr;
    // One past the largest pointer value: 2^32 or 2^64, built from a power of
    // two so that it is exact. A whole number below it converts to a pointer.
    const double pointerLimit = 2.0 * static_cast<double>(UINTPTR_MAX / 2 + 1);
    double address = values[0];
    if (!(address >= 1.0 && address < pointerLimit) || floor(address) != address) return nullptr;
    uintptr_t pointer = static_cast<uintptr_t>(address);
    if (static_cast<double>(pointer) != address || !canHoldRecord(pointer)) return nullptr;
    return reinterpret_cast<BlockRecord *>(pointer);
}

void checkModuleName(char (&buffer)[kMessageBufferSize], const BlockRecord *record) {
    const char *name = record->moduleName != nullptr ? record->moduleName : "";
    if (strcmp(name, kModuleName) == 0) return;
    snprintf(buffer, sizeof buffer,
             "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", whereas "
             "name of the S-function ZORB file is \"%s\". The source needs to be updated",
             kModuleName, name);
    zorbErrMsgTxt(buffer);
}

struct Install {
    int slot;
    GenericMethod method;
};

template <typename F>
GenericMethod generic(F method) {
    return reinterpret_cast<GenericMethod>(method);
}

void installMethods(BlockRecord *record) {
    const Install table[] = {
        {SLOT_DECLARE_SIZES, generic(mdlDeclareSizes)},
        {SLOT_SET_INPUT_PORT_WIDTH, generic(mdlSetInputPortWidth)},
        {SLOT_SET_OUTPUT_PORT_WIDTH, generic(mdlSetOutputPortWidth)},
        {SLOT_DECLARE_SAMPLE_TIMES, generic(mdlDeclareSampleTimes)},
        {SLOT_SET_INPUT_PORT_SAMPLE_TIME, generic(mdlSetInputPortSampleTime)},
        {SLOT_SET_OUTPUT_PORT_SAMPLE_TIME, generic(mdlSetOutputPortSampleTime)},
        {SLOT_SET_WORK_WIDTHS, generic(mdlSetWorkWidths)},
        {SLOT_QGX, generic(mdlQGX)},
        {SLOT_INITIALIZE_CONDITIONS, generic(mdlInitializeConditions)},
        {SLOT_START, generic(mdlStart)},
        {SLOT_CHECK_PARAMETERS, generic(mdlCheckParameters)},
        {SLOT_NEXT_VAR_HIT, generic(nextVarHitStub)},
        {SLOT_COMPUTE_OUTPUTS, generic(mdlComputeOutputs)},
        {SLOT_ZERO_CROSSINGS, generic(zeroCrossingStub)},
        {SLOT_RELEASE, generic(mdlRelease)},
        {SLOT_SET_INPUT_PORT_COMPLEX, generic(mdlSetInputPortComplexSignal)},
        {SLOT_SET_OUTPUT_PORT_COMPLEX, generic(mdlSetOutputPortComplexSignal)},
    };
    for (const Install &entry : table) record->methods.slot[entry.slot] = entry.method;
    record->sizes.entry[SIZE_SIZE_FLAGS] &= ~SIZE_FLAGS_DIMENSION_SETTERS;
}

bool unsignedRow(int row) {
    return (row >= SIZE_UNSIGNED_FIRST && row <= SIZE_UNSIGNED_LAST) || row == SIZE_OPTION_BITS;
}

}  // namespace

void runSizesCall(int32_t lhsCount, void *lhs[], int32_t rhsCount, HostArray *rhs[]) {
    char buffer[kMessageBufferSize];
    if (rhsCount < 4) failWithIdentity(buffer, "%s must be called with at least 4 right hand arguments");
    if (lhsCount > 1) failWithIdentity(buffer, "%s called with too many left hand arguments");
    checkFlag(buffer, rhs[3]);

    BlockRecord *record = recordFromHandle(rhs[1]);
    if (record != nullptr) {
        checkModuleName(buffer, record);
        installMethods(record);
    } else {
        record = createStandaloneRecord(rhsCount, rhs);
    }

    record->sizes.entry[SIZE_VERSION_STAMP] = VERSION_STAMP;
    mdlDeclareSizes(record);

    HostArray *column = ruqCreateDoubleMatrix(SIZE_TABLE_LENGTH, 1, COMPLEXITY_REAL);
    lhs[0] = column;
    double *rows = static_cast<double *>(column->realData);
    for (int row = 0; row < SIZE_TABLE_LENGTH; ++row) rows[row] = record->sizes.entry[row];
    record->sizes.entry[SIZE_OPTION_BITS] |= OPTION_BITS_SIZES_CALL;
    for (int row = 0; row < SIZE_TABLE_LENGTH; ++row)
        if (unsignedRow(row)) rows[row] = static_cast<uint32_t>(record->sizes.entry[row]);
}

}  // namespace quenlatro
