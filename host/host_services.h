/*
 * host_services.h - the services the plug-in calls, and its one export.
 *
 * libruq: the host's array library. libzorb: the host's error routine.
 * halvendis: two questions about the model and the block. The plug-in calls
 * nothing else of the host.
 */
#ifndef QUENLATRO_HOST_HOST_SERVICES_H
#define QUENLATRO_HOST_HOST_SERVICES_H

#include <stdint.h>

#include "block_record.h"

#if defined(_WIN32)
#  define HOST_IMPORT __declspec(dllimport)
#  define HOST_EXPORT __declspec(dllexport)
#else
#  define HOST_IMPORT
#  define HOST_EXPORT __attribute__((visibility("default")))
#endif

/* Each platform library defines its own BUILDING_<LIB> while it is compiled. */
#if defined(BUILDING_LIBRUQ)
#  define RUQ_API HOST_EXPORT
#else
#  define RUQ_API HOST_IMPORT
#endif
#if defined(BUILDING_LIBZORB)
#  define ZORB_API HOST_EXPORT
#else
#  define ZORB_API HOST_IMPORT
#endif
#if defined(BUILDING_HALVENDIS)
#  define HALVENDIS_API HOST_EXPORT
#else
#  define HALVENDIS_API HOST_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- libruq -------------------------------------------------------------- */

/* Number of elements: the product of all dimension lengths. */
RUQ_API int32_t ruqGetNumberOfElements(const HostArray *array);
/* Number of columns: the product of all dimension lengths after the first. */
RUQ_API int32_t ruqGetN(const HostArray *array);
/* The dimension lengths, rows first; dimCount entries. */
RUQ_API const int32_t *ruqGetDimensions(const HostArray *array);
/* Nonzero when the array has no elements. */
RUQ_API int32_t ruqIsEmpty(const HostArray *array);
/* Nonzero when value is +Inf or -Inf. */
RUQ_API int32_t ruqIsInf(double value);
/* Nonzero when value is not a number. */
RUQ_API int32_t ruqIsNaN(double value);
/* Zeroed memory of count elements of size bytes; never null; the host frees it. */
RUQ_API void *ruqCalloc(int32_t count, int32_t size);
/* A new real double matrix (complexity must be 0) with zeroed, writable data; never null. */
RUQ_API HostArray *ruqCreateDoubleMatrix(int32_t rows, int32_t columns, int32_t complexity);

/* ---- libzorb ------------------------------------------------------------- */

/* Reports text as the error of the current call and ends the call: never returns. */
#if defined(__GNUC__)
ZORB_API void zorbErrMsgTxt(const char *text) __attribute__((noreturn));
#else
ZORB_API __declspec(noreturn) void zorbErrMsgTxt(const char *text);
#endif

/* ---- halvendis ----------------------------------------------------------- */

/* Nonzero low byte: the model runs its rates as separate tasks. */
HALVENDIS_API uint8_t isModelMultiTasking(BlockRecord *record);
/* Nonzero low byte: the block's input and output run at different rates.
 * The block passes 0 for both further arguments. */
HALVENDIS_API uint8_t isBlockMultiRate(BlockRecord *record, int32_t first, int32_t second);

/* ---- the plug-in's export ------------------------------------------------ */

#if defined(BUILDING_QUENLATRO)
#  define QUENLATRO_API HOST_EXPORT
#else
#  define QUENLATRO_API HOST_IMPORT
#endif

/* The plug-in's only entry point. lhsCount >= 0: a sizes call, its result in
 * lhs[0]. lhsCount < 0: a method call; lhs[1] holds the BlockRecord pointer and
 * rhs[3] the flag. */
QUENLATRO_API void zorbFunction(int32_t lhsCount, void *lhs[], int32_t rhsCount,
                                HostArray *rhs[]);
typedef void (*ZorbFunctionPointer)(int32_t lhsCount, void *lhs[], int32_t rhsCount,
                                    HostArray *rhs[]);

#ifdef __cplusplus
}
#endif

#endif /* QUENLATRO_HOST_HOST_SERVICES_H */
