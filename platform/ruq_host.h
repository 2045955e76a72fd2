/*
 * ruq_host.h - the host side of the array library: constructors and
 * bookkeeping that only a host calls. The plug-in never includes this file.
 */
#ifndef QUENLATRO_PLATFORM_RUQ_HOST_H
#define QUENLATRO_PLATFORM_RUQ_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "host/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A double array of dimCount dimensions; re holds the product of dims values
 * (column by column), im the same count or null for a real array. A null re
 * gives zeroed real data. */
RUQ_API HostArray *ruqHostCreateDouble(int32_t dimCount, const int32_t *dims,
                                       const double *re, const double *im);
/* A numeric array of another class; re and im hold elements of that class. */
RUQ_API HostArray *ruqHostCreateNumeric(int32_t classId, int32_t dimCount, const int32_t *dims,
                                        const void *re, const void *im);
/* A 1-by-n text array: not numeric. */
RUQ_API HostArray *ruqHostCreateText(const char *text);
/* A sparse double matrix built from dense column-major values: only the
 * nonzero values are stored, so its data is shorter than its element count. */
RUQ_API HostArray *ruqHostCreateSparse(int32_t rows, int32_t columns, const double *dense);
/* Releases an array made by the constructors above or by ruqCreateDoubleMatrix. */
RUQ_API void ruqHostDestroy(HostArray *array);
/* Size in bytes of one element of a class; 0 for a class without elements. */
RUQ_API size_t ruqHostElementSize(int32_t classId);

/* Number of ruqCalloc calls so far in this process. */
RUQ_API int64_t ruqHostCallocCount(void);
/* Releases one block of ruqCalloc memory. */
RUQ_API void ruqHostFree(void *memory);
/* Releases all ruqCalloc memory not released yet: the host's teardown. */
RUQ_API void ruqHostReleaseAll(void);

#ifdef __cplusplus
}
#endif

#endif /* QUENLATRO_PLATFORM_RUQ_HOST_H */
