// The UPS list: the local UPS or a remote agent from remote.dat.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_SELECT_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_SELECT_WIDGETS)
