#include "do_shut.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_DO_SHUT_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_DO_SHUT_WIDGETS) }
}  // namespace

const CallbackList do_shut_callbacks = EmptyCallbackList("do_shut", Forget);
