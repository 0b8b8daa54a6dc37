#include "email.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_EMAIL_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_EMAIL_WIDGETS) }
}  // namespace

const CallbackList email_callbacks = EmptyCallbackList("email", Forget);
