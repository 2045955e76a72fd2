// bkWriteQGXParamSettings - writes a whole code-generation parameter record:
// the opening line, count entries taken from the argument list, the closing
// line. Each entry is its code, its name and the code's arguments; the entry
// goes through bkWriteQGXNameValuePair, and the first failure ends the record
// without its closing line.
// Called by mdlQGX, in flag 119.
#include <stdarg.h>

#include "block/host_arrays.h"
#include "block/methods.h"
#include "codegen/bkwrite.h"

namespace quenlatro {

namespace {

const char kTypeMessage[] = "Invalid BKWRITE_VALUE_type passed to bkWriteQGXParamSettings";
const char kOpening[] = "SFcnParamSettings {";
const char kClosing[] = "}";

int32_t writeLine(BlockRecord *record, const char *text) {
    const HostInfo *info = record->hostInfo;
    if (info->codeGenTextHook == nullptr) return 0;
    return info->codeGenTextHook(info->codeGenContext, text);
}

// Takes one entry's arguments from args and forwards it. The number and the
// split value live in this frame until the pair writer returns.
int32_t writeEntry(BlockRecord *record, int32_t code, const char *name, va_list *args) {
    switch (code) {
    case BKWRITE_VALUE_ITEM:
    case BKWRITE_VALUE_ITEM_ALT: {
        const void *value = va_arg(*args, const void *);
        return bkWriteQGXNameValuePair(record, code, name, value);
    }
    case BKWRITE_VALUE_ITEM_LIST: {
        const void *value = va_arg(*args, const void *);
        int32_t count = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, count);
    }
    case BKWRITE_VALUE_NUMBER: {
        double number = va_arg(*args, double);
        return bkWriteQGXNameValuePair(record, code, name, &number, 0);
    }
    case BKWRITE_VALUE_NUMBER_VECTOR: {
        const void *value = va_arg(*args, const void *);
        int32_t count = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, 0, count);
    }
    case BKWRITE_VALUE_NUMBER_MATRIX: {
        const void *value = va_arg(*args, const void *);
        int32_t rows = va_arg(*args, int32_t);
        int32_t columns = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, 0, rows, columns);
    }
    case BKWRITE_VALUE_TYPED_SCALAR: {
        const void *value = va_arg(*args, const void *);
        int32_t dataTypeWord = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, dataTypeWord);
    }
    case BKWRITE_VALUE_TYPED_VECTOR: {
        const void *value = va_arg(*args, const void *);
        int32_t count = va_arg(*args, int32_t);
        int32_t dataTypeWord = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, dataTypeWord, count);
    }
    case BKWRITE_VALUE_TYPED_MATRIX: {
        const void *value = va_arg(*args, const void *);
        int32_t rows = va_arg(*args, int32_t);
        int32_t columns = va_arg(*args, int32_t);
        int32_t dataTypeWord = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, value, dataTypeWord, rows, columns);
    }
    case BKWRITE_VALUE_SPLIT_VECTOR: {
        BkWriteSplitValue split;
        split.real = va_arg(*args, const void *);
        split.imag = va_arg(*args, const void *);
        int32_t count = va_arg(*args, int32_t);
        int32_t dataTypeWord = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, &split, dataTypeWord, count);
    }
    default: {  // BKWRITE_VALUE_SPLIT_MATRIX; the caller checked the range
        BkWriteSplitValue split;
        split.real = va_arg(*args, const void *);
        split.imag = va_arg(*args, const void *);
        int32_t rows = va_arg(*args, int32_t);
        int32_t columns = va_arg(*args, int32_t);
        int32_t dataTypeWord = va_arg(*args, int32_t);
        return bkWriteQGXNameValuePair(record, code, name, &split, dataTypeWord, rows, columns);
    }
    }
}

}  // namespace

int32_t bkWriteQGXParamSettings(BlockRecord *record, int32_t count, ...) {
    if (count < 1) return 0;

    int32_t result = writeLine(record, kOpening);
    if (result != 1) return result;

    va_list args;
    va_start(args, count);
    for (int32_t entry = 0; entry < count; ++entry) {
        int32_t code = va_arg(args, int32_t);
        const char *name = va_arg(args, const char *);
        if (code < BKWRITE_VALUE_FIRST || code > BKWRITE_VALUE_LAST) {
            va_end(args);
            postError(record, kTypeMessage);
            return 0;
        }
        result = writeEntry(record, code, name, &args);
        if (result != 1) {
            va_end(args);
            return result;
        }
    }
    va_end(args);

    return writeLine(record, kClosing);
}

}  // namespace quenlatro
