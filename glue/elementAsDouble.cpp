// elementAsDouble - one element of a numeric array, whatever its class.
// Called by the sizes call and the dispatch to read their arguments.
#include <string.h>

#include "block/host_arrays.h"
#include "glue/array_values.h"

namespace quenlatro {

namespace {
// Does no bounds check itself; elementOfClass has already tested the index and the data pointer.
template <typename T>
double elementOf(const void *data, int32_t index) {
    T value;
    // The byte copy makes no demand on the alignment or declared type of data. With T = int16_t
    // and index 3 it reads bytes 6 and 7.
    memcpy(&value, static_cast<const unsigned char *>(data) + sizeof(T) * static_cast<size_t>(index),
           sizeof(T));
    // Exact for every class the switch passes in: a double's 53-bit significand holds any 32-bit
    // integer.
    return static_cast<double>(value);
}

}  // namespace

// Goes by classId alone and ignores the numeric flag. On false, *value keeps what the caller put
// there.
bool elementOfClass(const HostArray *array, int32_t index, double *value) {
    if (array->realData == nullptr || index < 0 || index >= ruqGetNumberOfElements(array))
        return false;
    const void *data = array->realData;
    switch (array->classId) {
        case ARRAY_CLASS_DOUBLE: *value = elementOf<double>(data, index); return true;
        case ARRAY_CLASS_SINGLE: *value = elementOf<float>(data, index); return true;
        case ARRAY_CLASS_INT8: *value = elementOf<int8_t>(data, index); return true;
        case ARRAY_CLASS_UINT8: *value = elementOf<uint8_t>(data, index); return true;
        case ARRAY_CLASS_INT16: *value = elementOf<int16_t>(data, index); return true;
        case ARRAY_CLASS_UINT16: *value = elementOf<uint16_t>(data, index); return true;
        case ARRAY_CLASS_INT32: *value = elementOf<int32_t>(data, index); return true;
        case ARRAY_CLASS_UINT32: *value = elementOf<uint32_t>(data, index); return true;
        // Text lands here, as does any class without a case above.
        default: return false;
    }
}

bool elementAsDouble(const HostArray *array, int32_t index, double *value) {
    return isNumeric(array) && elementOfClass(array, index, value);
}

}  // namespace quenlatro
