// libzorb stand-in: the host's error routine. zorbErrMsgTxt ends the current
// guarded call with a long jump back to the host's call site, so the plug-in
// code after it never runs. The plug-in's frames hold nothing to unwind.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/zorb_host.h"

namespace {

struct Guard {
    std::jmp_buf env;
    Guard *outer;
};

thread_local Guard *currentGuard = nullptr;
thread_local char lastMessage[1024];

}  // namespace

extern "C" int32_t zorbHostGuardedCall(ZorbGuardedFunction fn, void *context,
                                       const char **message) {
    Guard guard;
    guard.outer = currentGuard;
    currentGuard = &guard;
    if (setjmp(guard.env) == 0) {
        fn(context);
        currentGuard = guard.outer;
        return 0;
    }
    currentGuard = guard.outer;
    if (message != nullptr) *message = lastMessage;
    return 1;
}

extern "C" void zorbErrMsgTxt(const char *text) {
    Guard *guard = currentGuard;
    std::snprintf(lastMessage, sizeof lastMessage, "%s", text != nullptr ? text : "");
    if (guard == nullptr) {
        std::fprintf(stderr, "zorbErrMsgTxt outside a guarded host call: %s\n", lastMessage);
        std::abort();
    }
    std::longjmp(guard->env, 1);
}
