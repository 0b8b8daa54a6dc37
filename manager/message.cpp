#include "message.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_MESSAGE_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_MESSAGE_WIDGETS) }
}  // namespace

const CallbackList message_callbacks = EmptyCallbackList("message", Forget);
