// The settings dialog in its two variants (device path and COM index).
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_SETTINGS_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_SETTINGS_WIDGETS)
