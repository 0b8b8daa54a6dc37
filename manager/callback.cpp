#include "callback.h"

#include <cstdlib>

#include "access.h"
#include "create.h"
#include "kwenview.h"
#include "main_scr.h"
#include "util.h"

int TimerCanRun = 1;
int Block_create = 0, Analyze_create = 0, Scope_create = 0;

int LowerDialogLevel(int level) {
    switch (level) {
    case 0:
        return 1;
    case 2:
        return 0;
    case 3:
        return 2;
    default:
        return level;
    }
}

void map_popup_shell_cb(Widget, XtPointer client, XtPointer) {
    if (client) XtManageChild(static_cast<Widget>(client));
}

void unmap_popup_shell_cb(Widget, XtPointer client, XtPointer) {
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = LowerDialogLevel(TimerCanRun);
    // Closing any dialog ends the refresh of whichever auxiliary window is open.
    Block_create = 0;
    Analyze_create = 0;
    Scope_create = 0;
}

void QuitCleanup() {
    // An empty host stops the SNMP manager's polling.
    if (lpRemoteUpsBuffer) {
        lpRemoteUpsBuffer->szRemoteHost[0] = '\0';
        lpRemoteUpsBuffer->szReadCommunity[0] = '\0';
        lpRemoteUpsBuffer->szWriteCommunity[0] = '\0';
    }
    FreeManagerColormap();
}

void Quit(Widget, XtPointer, XtPointer) {
    QuitCleanup();
    std::exit(0);
}

namespace {
template <typename F>
XtPointer Fn(F* function) {
    return reinterpret_cast<XtPointer>(function);
}
}  // namespace

#define ZL_REGISTER(function) {const_cast<char*>(#function), Fn(function)},
#define ZL_REGISTER_CREATE(name, global) ZL_REGISTER(name##_create_cb)

// Every callback the widget tree may name; a name missing here only warns at
// run time and leaves the widget without its handler.
MrmRegisterArg regvec[] = {
    // Common callbacks.
    ZL_REGISTER(Quit)
    ZL_REGISTER(map_popup_shell_cb)
    ZL_REGISTER(unmap_popup_shell_cb)
    ZL_REGISTER(digit_input_cb)
    ZL_REGISTER(warn_shell_create_cb)
    // Main window.
    ZL_MAIN_WIDGETS(ZL_REGISTER_CREATE)
    ZL_REGISTER(countdown_dsp_create_cb)
    ZL_REGISTER(switch_countdown_cb)
    ZL_REGISTER(preferences_date_format_1_cb)
    ZL_REGISTER(preferences_date_format_2_cb)
    ZL_REGISTER(preferences_date_format_3_cb)
    ZL_REGISTER(batt_temp_v_cb)
};
#undef ZL_REGISTER_CREATE
#undef ZL_REGISTER

const int regnum = static_cast<int>(sizeof regvec / sizeof regvec[0]);
