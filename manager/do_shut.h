// The off/on schedule editor and shutdown now.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_DO_SHUT_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_DO_SHUT_WIDGETS)

// Shutdown now over the given parent shell: its checks, then the question.
void shutdown_now_wmz_cb(Widget parent);
