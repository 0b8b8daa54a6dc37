#include "config.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_CONFIG_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_CONFIG_WIDGETS) }
}  // namespace

const CallbackList config_callbacks = EmptyCallbackList("config", Forget);
