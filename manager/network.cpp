#include "network.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_NETWORK_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_NETWORK_WIDGETS) }
}  // namespace

const CallbackList network_callbacks = EmptyCallbackList("network", Forget);
