/*
 * zorb_host.h - the host side of the error routine: a guarded call that
 * zorbErrMsgTxt ends. The plug-in never includes this file.
 */
#ifndef QUENLATRO_PLATFORM_ZORB_HOST_H
#define QUENLATRO_PLATFORM_ZORB_HOST_H

#include <stdint.h>

#include "host/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZorbGuardedFunction)(void *context);

/* Runs fn(context). Returns 0 when it returned normally, 1 when zorbErrMsgTxt
 * ended it; then *message (if not null) points at a copy of the text that stays
 * valid on this thread until the next guarded call ends with an error.
 * Guarded calls nest; each thread has its own. */
ZORB_API int32_t zorbHostGuardedCall(ZorbGuardedFunction fn, void *context,
                                     const char **message);

#ifdef __cplusplus
}
#endif

#endif /* QUENLATRO_PLATFORM_ZORB_HOST_H */
