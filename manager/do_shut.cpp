#include "do_shut.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_DO_SHUT_WIDGETS)

// PLACEHOLDER until shutdown now is built in this unit (the outlet dialog's
// "Main Set" calls it): does nothing. Replace with the real definition.
void shutdown_now_wmz_cb(Widget) {}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_DO_SHUT_WIDGETS) }
}  // namespace

const CallbackList do_shut_callbacks = EmptyCallbackList("do_shut", Forget);
