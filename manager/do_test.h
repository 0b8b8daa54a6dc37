// The test schedule editor and test now.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_DO_TEST_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_DO_TEST_WIDGETS)
