#include "scope.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_SCOPE_WIDGETS)

void wmzScope() {}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_SCOPE_WIDGETS) }
}  // namespace

const CallbackList scope_callbacks = EmptyCallbackList("scope", Forget);
