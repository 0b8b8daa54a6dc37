// The scope window.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_SCOPE_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_SCOPE_WIDGETS)
// The scope window's live refresh, called while it is open.
void wmzScope();
