// The pop-up text dialog: the five notice templates.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_MESSAGE_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_MESSAGE_WIDGETS)
