// Start-up of the graphical manager: records, message port, toolkit, colour
// map, icon and the widget tree, then the event loop with its one-second tick.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

constexpr const char* MANAGER_CLASS = "/etc/zoltplus/zlmgrpro.res";
constexpr const char* MANAGER_UID = "/etc/zoltplus/zlmgrpro.uid";
constexpr const char* MANAGER_ICON = "/etc/zoltplus/icon.xpm";
constexpr const char* MANAGER_ICON_NAME = "KWENZOLT+";

extern XtAppContext app_context;
extern Display* display;
extern int screen;
extern GC theGC;
extern Colormap cmap;
extern Widget app_main;

// The whole start-up; runs the event loop and never returns (exits on failure).
int ManagerMain(int argc, char** argv);

// Colour map choice from the root window's RGB_BEST_MAP property; logs what it
// found. visual receives the visual a new colour map was made for (or null).
Colormap ChooseColormap(Display* display, int screen, Visual** visual);
// The visual class text logged when the default colour map is used.
const char* VisualClassText(Display* display, int screen);

// Opens the widget tree file, registers regvec and fetches "app_main" under
// the shell (managed). 0, or -1 after logging what failed.
int LoadInterface(Widget shell, const char* uidFile);

// Sets a dialog title and, where the widget sits in a top-level shell of its
// own, that shell's window title.
void SetWindowTitle(Widget widget, const char* title);

// The window manager's close (WM_DELETE_WINDOW) runs the operator's exit.
void BindWindowClose(Widget shell);

// Frees the colour map when the manager made its own.
void FreeManagerColormap();
