// bkWriteQGXNameValuePair - checks one entry of a code-generation record and
// hands it to the host's pair hook. The arguments after value depend on the
// code: the data type word first (codes 3 to 10), then a count (codes 2, 4,
// 7, 9) or rows and columns (codes 5, 8, 10).
// Called by bkWriteQGXParamSettings, in flag 119.
#include <stdarg.h>

#include "block/host_arrays.h"
#include "block/methods.h"
#include "codegen/bkwrite.h"

namespace quenlatro {

namespace {

const char kTypeMessage[] = "Invalid BKWRITE_VALUE_type passed to bkWriteQGXNameValuePair";
const char kNameMessage[] = "Invalid name passed to bkWriteQGXNameValuePair";
const char kDimensionMessage[] =
    "Invalid number of rows or columns passed to bkWriteQGXNameValuePair";
const char kValueMessage[] = "Invalid value (NULL) passed to bkWriteQGXNameValuePair";

bool isMatrixCode(int32_t code) {
    return code == BKWRITE_VALUE_NUMBER_MATRIX || code == BKWRITE_VALUE_TYPED_MATRIX ||
           code == BKWRITE_VALUE_SPLIT_MATRIX;
}

bool isSplitCode(int32_t code) {
    return code == BKWRITE_VALUE_SPLIT_VECTOR || code == BKWRITE_VALUE_SPLIT_MATRIX;
}

bool hasDataTypeWord(int32_t code) { return code >= BKWRITE_VALUE_NUMBER; }

bool hasCount(int32_t code) {
    return code == BKWRITE_VALUE_ITEM_LIST || code == BKWRITE_VALUE_NUMBER_VECTOR ||
           code == BKWRITE_VALUE_TYPED_VECTOR || code == BKWRITE_VALUE_SPLIT_VECTOR;
}

bool valuePresent(int32_t code, const void *value, int32_t dataTypeWord) {
    if (!isSplitCode(code)) return value != nullptr;
    const BkWriteSplitValue *split = static_cast<const BkWriteSplitValue *>(value);
    if (split == nullptr || split->real == nullptr) return false;
    if ((dataTypeWord & BKWRITE_DATA_TYPE_COMPLEX) != 0 && split->imag == nullptr) return false;
    return true;
}

}  // namespace

int32_t bkWriteQGXNameValuePair(BlockRecord *record, int32_t code, const char *name,
                                const void *value, ...) {
    if (code < BKWRITE_VALUE_FIRST || code > BKWRITE_VALUE_LAST) {
        postError(record, kTypeMessage);
        return 0;
    }

    int32_t dataTypeWord = 0;
    int32_t rows = 1;
    int32_t columns = 1;
    va_list args;
    va_start(args, value);
    if (hasDataTypeWord(code)) dataTypeWord = va_arg(args, int32_t);
    if (hasCount(code)) {
        rows = va_arg(args, int32_t);
    } else if (isMatrixCode(code)) {
        rows = va_arg(args, int32_t);
        columns = va_arg(args, int32_t);
    }
    va_end(args);

    if (name == nullptr || name[0] == '\0') {
        postError(record, kNameMessage);
        return 0;
    }
    if (rows < 0 || columns < 0) {
        postError(record, kDimensionMessage);
        return 0;
    }

    // An entry without elements carries no value to check.
    bool checkValue = rows != 0;
    if (isMatrixCode(code)) {
        if ((rows == 0) != (columns == 0)) {
            postError(record, kDimensionMessage);
            return 0;
        }
        checkValue = rows != 0;
    }
    if (checkValue && !valuePresent(code, value, dataTypeWord)) {
        postError(record, kValueMessage);
        return 0;
    }

    // A record without a pair hook writes nothing; no message, as for any
    // absent host hook.
    const HostInfo *info = record->hostInfo;
    if (info->codeGenPairHook == nullptr) return 0;
    return info->codeGenPairHook(info->codeGenContext, code, name, value, dataTypeWord, rows,
                                 columns);
}

}  // namespace quenlatro
