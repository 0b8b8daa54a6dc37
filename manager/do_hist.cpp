#include "do_hist.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_DO_HIST_WIDGETS)

void wmzAnalyze() {}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_DO_HIST_WIDGETS) }
}  // namespace

const CallbackList do_hist_callbacks = EmptyCallbackList("do_hist", Forget);
