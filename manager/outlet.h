// The outlet-group dialog.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_OUTLET_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_OUTLET_WIDGETS)
