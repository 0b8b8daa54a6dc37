// zlmgrlayout MENU ITEM [MENU ITEM]...
// Where an operator clicks to open a dialog of the manager from its menu bar
// and to close it again, read from the real widget tree on a private Xvfb
// (the test driver), for scripts that drive the installed program with
// xdotool. Push buttons are gadgets (no X window of their own), so their
// places cannot be found from outside the program.
// One line per pair, fields separated by tabs:
//   menu  item  cascadeX cascadeY  mnemonic  title  closeX closeY  width height  closeLabel
// cascadeX/Y: the cascade's centre in the main window; mnemonic: the item's
// key (lower case); title: the window the item opens; closeX/Y: the centre
// of its Close (else Cancel) button in that window, which is width x height.
// Unknown fields are "-". Exit 0, or 2 when the tree does not load.
// Run it in a sandbox (private /tmp and network): it starts Xvfb :6.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "create.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

struct Point {
    int x = -1, y = -1;
};

// Every widget below w (children and pop-up children) for which want holds.
template <typename Want>
void Collect(Widget w, Want want, std::vector<Widget>* out) {
    if (!w) return;
    if (want(w)) out->push_back(w);
    for (Cardinal i = 0; XtIsWidget(w) && i < w->core.num_popups; ++i) Collect(w->core.popup_list[i], want, out);
    if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        for (Cardinal i = 0; i < n; ++i) Collect(children[i], want, out);
    }
}

Point Centre(Widget w, Widget top) {
    Position wx = 0, wy = 0, tx = 0, ty = 0;
    XtTranslateCoords(w, 0, 0, &wx, &wy);
    XtTranslateCoords(top, 0, 0, &tx, &ty);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    return Point{wx - tx + width / 2, wy - ty + height / 2};
}

bool Viewable(Widget shell) {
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
    Collect(top, [top](Widget w) { return w != top && XtIsShell(w) && Viewable(w); }, &shells);
    return shells;
}

std::string Title(Widget shell) {
    char* title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title ? title : "";
}

// The cascade of the menu bar with this label, and its item with that one.
Widget FindCascade(Widget menuBar, const std::string& label) {
    std::vector<Widget> found;
    Collect(menuBar, [&](Widget w) { return XmIsCascadeButton(w) && GetLabelText(w) == label; }, &found);
    return found.empty() ? nullptr : found.front();
}
Widget FindItem(Widget cascade, const std::string& label) {
    Widget menu = nullptr;
    XtVaGetValues(cascade, XmNsubMenuId, &menu, nullptr);
    std::vector<Widget> found;
    Collect(menu,
            [&](Widget w) {
                return (XmIsPushButton(w) || XmIsPushButtonGadget(w)) && GetLabelText(w) == label;
            },
            &found);
    return found.empty() ? nullptr : found.front();
}

// The button that closes the window: "Close", else "Cancel"; of several the
// lowest, then the rightmost (the bottom row's end).
Widget FindClose(Widget shell) {
    for (const char* label : {"Close", "Cancel"}) {
        std::vector<Widget> found;
        Collect(shell,
                [&](Widget w) {
                    return (XmIsPushButton(w) || XmIsPushButtonGadget(w)) && Shown(w) &&
                           GetLabelText(w) == label;
                },
                &found);
        if (found.empty()) continue;
        return *std::max_element(found.begin(), found.end(), [shell](Widget a, Widget b) {
            const Point pa = Centre(a, shell), pb = Centre(b, shell);
            return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
        });
    }
    return nullptr;
}

void Settle(ManagerUi& ui) {
    for (int i = 0; i < 5; ++i) {
        ui.Drain();
        usleep(10000);
    }
}

std::string Field(const std::string& text) { return text.empty() ? "-" : text; }
std::string Field(int n) { return n < 0 ? "-" : std::to_string(n); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: zlmgrlayout MENU ITEM [MENU ITEM]...\n");
        return 2;
    }
    mkdir("/etc/zoltplus", 0750);
    ManagerUi ui;
    {
        // A UPS on mains with its identity read, so that every dialog opens.
        UpsBuffer& r = ui.record();
        CopyField(r.vekPlatForm, "UNIX");
        CopyField(r.upsIdentModel, "QK1000");
        CopyField(r.upsIdentUPSSoftwareVersion, "B2.1C1");
        r.upsConfigInputVoltage = 230;
        r.upsConfigBattReplaceDate = 19737;
    }
    if (!ui.Start()) {
        std::fprintf(stderr, "zlmgrlayout: the widget tree did not load\n");
        return 2;
    }
    Widget menuBar = ui.Find("main_menu");
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string menu = argv[i], label = argv[i + 1];
        Point cascadeAt, closeAt;
        std::string mnemonic, title, closeLabel;
        int width = -1, height = -1;
        Widget cascade = menuBar ? FindCascade(menuBar, menu) : nullptr;
        Widget item = cascade ? FindItem(cascade, label) : nullptr;
        if (item) {
            cascadeAt = Centre(cascade, ui.shell());
            KeySym key = NoSymbol;
            XtVaGetValues(item, XmNmnemonic, &key, nullptr);
            if (const char* name = key != NoSymbol ? XKeysymToString(key) : nullptr) {
                mnemonic = name;
                if (mnemonic.size() == 1) mnemonic[0] = static_cast<char>(std::tolower(mnemonic[0]));
            }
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
                title = Title(opened);
                Dimension w = 0, h = 0;
                XtVaGetValues(opened, XmNwidth, &w, XmNheight, &h, nullptr);
                width = w;
                height = h;
                if (Widget close = FindClose(opened)) {
                    closeAt = Centre(close, opened);
                    closeLabel = GetLabelText(close);
                    ManagerUi::Press(close);
                    Settle(ui);
                }
            }
            // Whatever is still open goes, so that the next item starts alike.
            for (Widget s : ViewableShells(ui.shell())) {
                WidgetList children = nullptr;
                Cardinal n = 0;
                XtVaGetValues(s, XmNchildren, &children, XmNnumChildren, &n, nullptr);
                for (Cardinal c = 0; c < n; ++c) XtUnmanageChild(children[c]);
                XtPopdown(s);
            }
            TimerCanRun = 1;
            Block_create = Analyze_create = Scope_create = 0;
            Settle(ui);
        }
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", menu.c_str(), label.c_str(),
                    Field(cascadeAt.x).c_str(), Field(cascadeAt.y).c_str(), Field(mnemonic).c_str(),
                    Field(title).c_str(), Field(closeAt.x).c_str(), Field(closeAt.y).c_str(), Field(width).c_str(),
                    Field(height).c_str(), Field(closeLabel).c_str());
        std::fflush(stdout);
    }
    return 0;
}
