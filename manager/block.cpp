#include "block.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_BLOCK_WIDGETS)

int wmz_Block_input_num = -1, wmz_Block_output_num = -1, wmz_Block_outputload_num = -1;

void Block_timer() {}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_BLOCK_WIDGETS) }
}  // namespace

const CallbackList block_callbacks = EmptyCallbackList("block", Forget);
