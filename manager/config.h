// The UPS configuration dialog with the model and firmware rules and the transfer-voltage table.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_CONFIG_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_CONFIG_WIDGETS)
