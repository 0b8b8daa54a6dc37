#include "settings.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_SETTINGS_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_SETTINGS_WIDGETS) }
}  // namespace

const CallbackList settings_callbacks = EmptyCallbackList("settings", Forget);
