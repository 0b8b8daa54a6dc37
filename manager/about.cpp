#include "about.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_ABOUT_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_ABOUT_WIDGETS) }
}  // namespace

const CallbackList about_callbacks = EmptyCallbackList("about", Forget);
