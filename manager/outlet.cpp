#include "outlet.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_OUTLET_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_OUTLET_WIDGETS) }
}  // namespace

const CallbackList outlet_callbacks = EmptyCallbackList("outlet", Forget);
