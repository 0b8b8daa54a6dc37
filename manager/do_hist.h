// The log views, delete and purge, log settings, the event chart and the power-event analysis.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_DO_HIST_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_DO_HIST_WIDGETS)
// The analysis window's drawing, called by the refresh while it is open.
void wmzAnalyze();
