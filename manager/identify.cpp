#include "identify.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_IDENTIFY_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_IDENTIFY_WIDGETS) }
}  // namespace

const CallbackList identify_callbacks = EmptyCallbackList("identify", Forget);
