// The manager's common callbacks and dialog levels, and the table that binds
// every callback name of the widget tree to its function.
#pragma once

#include <Mrm/MrmPublic.h>
#include <X11/Intrinsic.h>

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

extern MrmRegisterArg regvec[];
extern const int regnum;
