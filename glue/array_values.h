// array_values.h - reading one number out of a call argument of any numeric
// class without reading past its data.
#ifndef QUENLATRO_GLUE_ARRAY_VALUES_H
#define QUENLATRO_GLUE_ARRAY_VALUES_H

#include <stdint.h>

#include "host/host_services.h"

namespace quenlatro {

// Element index of array's real data as a double, converted from its class.
// False when the array has no such element or its class holds no numbers.
bool elementAsDouble(const HostArray *array, int32_t index, double *value);

// The flag value of a method call: the first real element. The flag is a
// double taken with no other test, so an array of class double is read
// whatever its numeric bit says; other classes are read as elementAsDouble
// reads them.
bool methodFlagAsDouble(const HostArray *array, double *value);

}  // namespace quenlatro

#endif  // QUENLATRO_GLUE_ARRAY_VALUES_H
