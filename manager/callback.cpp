/*
 * Keeps the dialog level that tells the main window whether it may refresh, and gathers the
 * callback lists of the windows into one table for binding names to functions. GatherCallbacks
 * copies the rows of each CallbackList into that table, and ReleaseAllDrawing walks the same lists
 * to give back drawing resources, which has to happen while the display is open. Opening a dialog
 * and closing it are not symmetrical here: only the close changes the level.
 */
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
    // Level 1 and unknown values come back unchanged, so a surplus close cannot move the level
    // past 1.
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
const MrmRegisterArg kCommon[] = {
    ZL_CALLBACK(Quit),
    ZL_CALLBACK(map_popup_shell_cb),
    ZL_CALLBACK(unmap_popup_shell_cb),
    ZL_CALLBACK(digit_input_cb),
    ZL_CALLBACK(warn_shell_create_cb),
};
void ForgetCommon() { warn_shell = nullptr; }
}  // namespace

const CallbackList common_callbacks = MakeCallbackList("common", kCommon, ForgetCommon);

const std::vector<const CallbackList*>& CallbackLists() {
    static const std::vector<const CallbackList*> lists = {
        &common_callbacks,  &main_window_callbacks, &settings_callbacks, &message_callbacks,
        &modem_callbacks,   &email_callbacks,       &config_callbacks,   &identify_callbacks,
        &do_test_callbacks, &do_shut_callbacks,     &network_callbacks,  &select_callbacks,
        &about_callbacks,   &do_hist_callbacks,     &outlet_callbacks,   &block_callbacks,
        &scope_callbacks,   &do_chart_callbacks,
    };
    return lists;
}

MrmRegisterArg* regvec = nullptr;
int regnum = 0;

void GatherCallbacks() {
    static std::vector<MrmRegisterArg> table;
    // A second call must not append again, or each name would stand in the table twice.
    if (!table.empty()) return;
    for (const CallbackList* list : CallbackLists())
        table.insert(table.end(), list->entries, list->entries + list->count);
    // Taken only after the last insert, since growth moves the vector's storage. The vector is
    // static so that regvec stays valid after the return.
    regvec = table.data();
    regnum = static_cast<int>(table.size());
}

void ReleaseAllDrawing() {
    for (const CallbackList* list : CallbackLists())
        if (list->release) list->release();
}
