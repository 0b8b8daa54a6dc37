/*
 * Finds where a pointer has to land to open and close the manager's windows, by reading the live
 * widget tree rather than the picture on the screen. MeasureMenuItem looks the item up through the
 * cascades, notes which shells are viewable, runs the item's callbacks and takes a shell that is
 * new as the window opened. It measures that window, presses its closing button and pops down what
 * is left, so that one measurement does not disturb the next. The interface must be loaded and
 * started first, as positions and viewability depend on realized widgets.
 */
#include <functional>
#include "menulayout.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/Xm.h>

#include "callback.h"
#include "util.h"

namespace mgrtest {

namespace {

struct Point {
    int x = -1, y = -1;
};

void Collect(Widget w, const std::function<bool(Widget)>& want, std::vector<Widget>* out) {
    const std::vector<Widget> found = FindAll(w, want);
    out->insert(out->end(), found.begin(), found.end());
}

// Both origins are taken in root coordinates and subtracted, so nesting depth does not matter. An
// 80 by 30 button at root (340, 250) in a shell at (300, 200) has its centre at (80, 65).
Point Centre(Widget w, Widget top) {
    Position wx = 0, wy = 0, tx = 0, ty = 0;
    XtTranslateCoords(w, 0, 0, &wx, &wy);
    XtTranslateCoords(top, 0, 0, &tx, &ty);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    return Point{wx - tx + width / 2, wy - ty + height / 2};
}

bool Viewable(Widget shell) {
    // An unrealized shell has no window yet, so this test must precede the query to the server.
    if (!XtIsRealized(shell)) return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) && a.map_state == IsViewable;
}

// Shown to the operator: managed, as is every parent up to its shell.
bool Shown(Widget w) {
    for (; w && !XtIsShell(w); w = XtParent(w))
        if (!XtIsManaged(w)) return false;
    return w != nullptr;
}

std::vector<Widget> ViewableShells(Widget top) {
    std::vector<Widget> shells;
    // The top shell is left out: the main window must not pass for one that a menu item opened.
    Collect(top, [top](Widget w) { return w != top && XtIsShell(w) && Viewable(w); }, &shells);
    return shells;
}

std::string Title(Widget shell) {
    char* title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title ? title : "";
}

std::vector<Widget> Cascades(ManagerUi& ui) {
    std::vector<Widget> found;
    Collect(ui.Find("main_menu"), [](Widget w) { return XmIsCascadeButton(w) != 0; }, &found);
    return found;
}

std::vector<Widget> Items(Widget cascade) {
    // Stays null for a cascade without a pull-down; the search then yields an empty list.
    Widget menu = nullptr;
    XtVaGetValues(cascade, XmNsubMenuId, &menu, nullptr);
    std::vector<Widget> found;
    Collect(menu, IsPushButton, &found);
    return found;
}

// The button that closes the window: "Close", else "Cancel", else "OK"; of
// several the lowest, then the rightmost (the bottom row's end).
Widget FindClose(Widget shell) {
    for (const char* label : {"Close", "Cancel", "OK"}) {
        std::vector<Widget> found;
        Collect(shell, [&](Widget w) { return IsPushButton(w) && Shown(w) && GetLabelText(w) == label; }, &found);
        if (found.empty()) continue;
        // Height decides first and x only breaks a tie: of (80, 300), (200, 300) and (400, 40) the
        // second wins.
        return *std::max_element(found.begin(), found.end(), [shell](Widget a, Widget b) {
            const Point pa = Centre(a, shell), pb = Centre(b, shell);
            return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
        });
    }
    return nullptr;
}

// The item's key as xdotool names it: a letter in lower case (the menu
// takes either case).
std::string Mnemonic(Widget item) {
    KeySym key = NoSymbol;
    XtVaGetValues(item, XmNmnemonic, &key, nullptr);
    const char* name = key != NoSymbol ? XKeysymToString(key) : nullptr;
    std::string text = name ? name : "";
    if (text.size() == 1) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void Settle(ManagerUi& ui) {
    // One drain handles only what has arrived so far; the pauses give the server and the toolkit
    // at least 50 ms to follow up.
    for (int i = 0; i < 5; ++i) {
        ui.Drain();
        usleep(10000);
    }
}

}  // namespace

std::vector<MenuItem> MenuItems(ManagerUi& ui) {
    std::vector<MenuItem> items;
    for (Widget cascade : Cascades(ui))
        for (Widget item : Items(cascade)) items.push_back({GetLabelText(cascade), GetLabelText(item), Mnemonic(item)});
    return items;
}

MenuPlace MeasureMenuItem(ManagerUi& ui, const std::string& menu, const std::string& label) {
    MenuPlace place;
    Widget cascade = nullptr, item = nullptr;
    for (Widget c : Cascades(ui)) {
        if (GetLabelText(c) != menu) continue;
        // The first match is kept when a label occurs more than once.
        for (Widget i : Items(c))
            if (!item && GetLabelText(i) == label) cascade = c, item = i;
    }
    if (!item) return place;
    place.found = true;
    const Point at = Centre(cascade, ui.shell());
    place.cascadeX = at.x;
    place.cascadeY = at.y;
    place.mnemonic = Mnemonic(item);
    // Must be taken before the press, or a window that was already open could be measured instead.
    const std::vector<Widget> before = ViewableShells(ui.shell());
    ManagerUi::Press(item);
    Settle(ui);
    // The window it opened; a warning only when nothing else came.
    Widget opened = nullptr;
    for (Widget s : ViewableShells(ui.shell())) {
        if (std::find(before.begin(), before.end(), s) != before.end()) continue;
        if (!opened || Title(opened) == "KWEN-ZOLT+ Warning") opened = s;
    }
    if (opened) {
        place.title = Title(opened);
        Dimension w = 0, h = 0;
        XtVaGetValues(opened, XmNwidth, &w, XmNheight, &h, nullptr);
        place.width = w;
        place.height = h;
        if (Widget close = FindClose(opened)) {
            const Point c = Centre(close, opened);
            place.closeX = c.x;
            place.closeY = c.y;
            place.closeLabel = GetLabelText(close);
            ManagerUi::Press(close);
            Settle(ui);
            place.closedByButton = !Viewable(opened);
        }
    }
    // Whatever is still open goes, so that the next item starts alike.
    for (Widget s : ViewableShells(ui.shell())) {
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(s, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        // A Motif dialog shell goes down when its child is unmanaged; the popdown after the loop
        // covers shells that do not follow their child.
        for (Cardinal c = 0; c < n; ++c) XtUnmanageChild(children[c]);
        XtPopdown(s);
    }
    // The same starting values as the ManagerUi constructor sets, since the callbacks just run may
    // have changed these globals.
    TimerCanRun = 1;
    Block_create = Analyze_create = Scope_create = 0;
    Settle(ui);
    return place;
}

}  // namespace mgrtest
