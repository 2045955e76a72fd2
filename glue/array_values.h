// array_values.h - reading one number out of a call argument of any numeric
// class without reading past its data.
#ifndef QUENLATRO_GLUE_ARRAY_VALUES_H
#define QUENLATRO_GLUE_ARRAY_VALUES_H

#include <stdint.h>
#include <string.h>

#include "host/host_services.h"

namespace quenlatro {

// Element index of array's real data as a double, converted from its class.
// False when the array has no such element or its class holds no numbers.
bool elementAsDouble(const HostArray *array, int32_t index, double *value);

// Element index of the real data in the array's class, with no test of its
// flags: false when there is no such element or the class's size is unknown.
bool elementOfClass(const HostArray *array, int32_t index, double *value);

// The flag value of a method call: the first real element. The flag is a
// double taken with no other test, so an array of class double is read
// whatever its numeric bit says; other classes are read as elementAsDouble
// reads them. Inline, since every method call reads it: a double flag takes
// one question to the host (its element count) and one load.
inline bool methodFlagAsDouble(const HostArray *array, double *value) {
    if (array->classId == ARRAY_CLASS_DOUBLE) {
        if (array->realData == nullptr || ruqGetNumberOfElements(array) < 1) return false;
        memcpy(value, array->realData, sizeof(double));
        return true;
    }
    return (array->flags & ARRAY_FLAG_NUMERIC) != 0 && elementOfClass(array, 0, value);
}

}  // namespace quenlatro

#endif  // QUENLATRO_GLUE_ARRAY_VALUES_H
