#include "do_test.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_DO_TEST_WIDGETS)

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_DO_TEST_WIDGETS) }
}  // namespace

const CallbackList do_test_callbacks = EmptyCallbackList("do_test", Forget);
