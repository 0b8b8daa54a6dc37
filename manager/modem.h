// The modem dialog: modem port and dial strings.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_MODEM_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_MODEM_WIDGETS)
