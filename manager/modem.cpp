#include "modem.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_MODEM_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_MODEM_WIDGETS) }
}  // namespace

const CallbackList modem_callbacks = EmptyCallbackList("modem", Forget);
