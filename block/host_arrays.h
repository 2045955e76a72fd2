// host_arrays.h - reading the host's arrays, and posting a fault: the helpers
// every part of the block shares.
#ifndef QUENLATRO_BLOCK_HOST_ARRAYS_H
#define QUENLATRO_BLOCK_HOST_ARRAYS_H

#include <stdint.h>

#include "host/host_services.h"

namespace quenlatro {

inline bool isNumeric(const HostArray *array) { return (array->flags & ARRAY_FLAG_NUMERIC) != 0; }
inline bool isSparse(const HostArray *array) { return (array->flags & ARRAY_FLAG_SPARSE) != 0; }
inline bool isDoubleClass(const HostArray *array) { return array->classId == ARRAY_CLASS_DOUBLE; }
// Complex: numeric and carrying imaginary data.
inline bool isComplexArray(const HostArray *array) {
    return isNumeric(array) && array->imagData != nullptr;
}

inline const double *realValues(const HostArray *array) {
    return static_cast<const double *>(array->realData);
}
inline const double *imagValues(const HostArray *array) {
    return static_cast<const double *>(array->imagData);
}

// Truncation toward zero to int32. Values outside the range saturate and NaN
// gives 0, so no conversion is ever undefined; validated values are whole
// numbers well inside the range.
inline int32_t truncateToInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Posting a fault: the root record's errorMessage takes the constant text.
inline void postError(BlockRecord *record, const char *text) {
    record->rootRecord->errorMessage = text;
}

}  // namespace quenlatro

#endif  // QUENLATRO_BLOCK_HOST_ARRAYS_H
