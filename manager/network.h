// The SNMP access tables: managers, trap receivers, dependent agents.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_NETWORK_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_NETWORK_WIDGETS)
