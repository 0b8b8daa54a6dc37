// The block-diagram window.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_BLOCK_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_BLOCK_WIDGETS)
// The block-diagram window's refresh, and the caches the refresh resets while it is closed.
void Block_timer();
extern int wmz_Block_input_num, wmz_Block_output_num, wmz_Block_outputload_num;
