// The manager's common callbacks and dialog levels, and the table that binds
// every callback name of the widget tree to its function, gathered from the
// callback list each window's unit exports.
#pragma once

#include <Mrm/MrmPublic.h>
#include <X11/Intrinsic.h>
#include <vector>

// Dialog level: 1 no dialog open (the main window refreshes), 0 a first-level
// dialog, 2 a second-level one opened from it, 3 a third-level one.
extern int TimerCanRun;
// 1 while the block-diagram, analysis or scope window is open.
extern int Block_create, Analyze_create, Scope_create;

// The level after the generic close: 0 -> 1, 2 -> 0, 3 -> 2, 1 stays.
int LowerDialogLevel(int level);

// Generic opener and close; client data is the dialog widget (a UIL
// "procedure cb(widget)" hands the widget itself).
void map_popup_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_popup_shell_cb(Widget widget, XtPointer client, XtPointer call);

// The operator's exit: blanks the remote target, frees the colour map, exit 0.
void Quit(Widget widget, XtPointer client, XtPointer call);
// Quit's work without the exit.
void QuitCleanup();

// ---- Callback lists ----
// One row per callback name the widget tree may use.
#define ZL_CALLBACK(function) \
    MrmRegisterArg { const_cast<char*>(#function), reinterpret_cast<XtPointer>(function) }
#define ZL_WIDGET_REGISTER(cb, ...) ZL_CALLBACK(cb),
#define ZL_REGISTER_WIDGETS(LIST) LIST(ZL_WIDGET_REGISTER, ZL_WIDGET_REGISTER)

// What a window's unit exports: its callbacks and how to forget its widgets.
struct CallbackList {
    const char* unit;
    const MrmRegisterArg* entries;
    int count;
    void (*forget)();
    // Gives back what the window drew with (graphics contexts, pixmaps) while
    // the display is still open; null when it keeps nothing.
    void (*release)();
};
template <std::size_t N>
constexpr CallbackList MakeCallbackList(const char* unit, const MrmRegisterArg (&entries)[N],
                                        void (*forget)() = nullptr, void (*release)() = nullptr) {
    return CallbackList{unit, entries, static_cast<int>(N), forget, release};
}

// A window whose unit registers nothing yet.
constexpr CallbackList EmptyCallbackList(const char* unit, void (*forget)() = nullptr) {
    return CallbackList{unit, nullptr, 0, forget, nullptr};
}

// Every unit's list, in the order they are gathered.
extern const CallbackList common_callbacks, main_window_callbacks, settings_callbacks, message_callbacks,
    modem_callbacks, email_callbacks, config_callbacks, identify_callbacks, do_test_callbacks,
    do_shut_callbacks, network_callbacks, select_callbacks, about_callbacks, do_hist_callbacks,
    outlet_callbacks, block_callbacks, scope_callbacks, do_chart_callbacks;
const std::vector<const CallbackList*>& CallbackLists();

// The registration table gathered from the lists (built on first use).
extern MrmRegisterArg* regvec;
extern int regnum;
void GatherCallbacks();
// Every window's release, before the display closes.
void ReleaseAllDrawing();
