#include "select.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_SELECT_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_SELECT_WIDGETS) }
}  // namespace

const CallbackList select_callbacks = EmptyCallbackList("select", Forget);
