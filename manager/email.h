// The e-mail dialog: switch and address.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_EMAIL_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_EMAIL_WIDGETS)
