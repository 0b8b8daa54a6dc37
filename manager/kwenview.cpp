/*
 * Brings the manager up in a fixed order and then stays in the event loop. ManagerMain claims the
 * message port and attaches the records before it touches the display, so a start with nothing to
 * show ends early. It then picks a colour map, fetches the widget tree, realizes the shell and
 * lets InitMainScreen fill it before the first tick. The display, colour map and root widget are
 * left in globals that the drawing code reads, so they must be set before InitMainScreen runs. A
 * missing icon or colour map property is logged and worked round, while a missing display or
 * widget tree ends the program.
 */
#include "kwenview.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/Xresource.h>
#include <Mrm/MrmPublic.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "errorlog.h"
#include "gauge.h"
#include "ipc.h"
#include "main_scr.h"
#include "segments.h"

XtAppContext app_context = nullptr;
Display* display = nullptr;
int screen = 0;
GC theGC = nullptr;
Colormap cmap = None;
Widget app_main = nullptr;

namespace {

constexpr const char* TAG = "manager";
// True only for a map made by ChooseColormap that differs from the default one. A map found in the
// root property is shared with other clients and must not be freed here.
bool ownColormap = false;

void Log(const char* text) { WriteErrorLog(TAG, text); }

// The ICCCM colour cube of a standard colour map into its colour map.
void FillColorCube(Display* d, const XStandardColormap& m) {
    for (unsigned long r = 0; r <= m.red_max; ++r)
        for (unsigned long g = 0; g <= m.green_max; ++g)
            for (unsigned long b = 0; b <= m.blue_max; ++b) {
                XColor c{};
                // With multipliers 32, 4 and 1 and base 0, the cell for r 3, g 5, b 1 is 96 + 20 +
                // 1 = 117.
                c.pixel = m.base_pixel + r * m.red_mult + g * m.green_mult + b * m.blue_mult;
                // Spreads the steps over the 16-bit range: step 3 of 7 gives 28086. A maximum of
                // zero would divide by zero, so that component stays 0.
                c.red = static_cast<unsigned short>(m.red_max ? r * 65535 / m.red_max : 0);
                c.green = static_cast<unsigned short>(m.green_max ? g * 65535 / m.green_max : 0);
                c.blue = static_cast<unsigned short>(m.blue_max ? b * 65535 / m.blue_max : 0);
                c.flags = DoRed | DoGreen | DoBlue;
                XStoreColor(d, m.colormap, &c);
            }
}

// What the segment messages say for a segment that is not there.
void ReportSegment(Attach result, const char* absentText, const char* name, const char* id) {
    // A segment that is there prints nothing. Denied and foreign ones have their own words, and
    // any other result prints the caller's absentText.
    if (result == Attach::Present) return;
    if (result == Attach::Denied)
        std::printf("KWEN-ZOLT+ %s: permission denied\n", name);
    else if (result == Attach::Foreign)
        std::printf("KWEN-ZOLT+ segment %s was not created by root: ignored\n", id);
    else
        std::fputs(absentText, stdout);
}

}  // namespace

// Returns the first class in the table that the screen offers at its default depth, so the table's
// order decides. A screen with both DirectColor and TrueColor visuals at that depth is reported as
// "DirectColor R/W".
const char* VisualClassText(Display* d, int scr) {
    const int depth = DefaultDepth(d, scr);
    if (depth == 1) return "StaticGray**";
    static const struct {
        int visualClass;
        const char* text;
    } classes[] = {
        {GrayScale, "GrayScale R/W"},     {DirectColor, "DirectColor R/W"}, {PseudoColor, "PseudoColor R/W"},
        {StaticGray, "StaticGray R"},     {StaticColor, "StaticColor R"},   {TrueColor, "TrueColor R"},
    };
    XVisualInfo info;
    for (const auto& c : classes)
        if (XMatchVisualInfo(d, scr, depth, c.visualClass, &info)) return c.text;
    return "No match visual";
}

// Works down from a complete property, to one that names only a visual, to the default map. The
// visual stays null unless a map is made here; ManagerMain relies on that when it creates the icon
// window.
Colormap ChooseColormap(Display* d, int scr, Visual** visual) {
    *visual = nullptr;
    const Window root = RootWindow(d, scr);
    const Colormap fallback = DefaultColormap(d, scr);
    XStandardColormap* maps = nullptr;
    int count = 0;
    if (!XGetRGBColormaps(d, root, &maps, &count, XA_RGB_BEST_MAP) || count < 1) {
        if (maps) XFree(maps);
        Log("RGB_BEST_MAP colormap property not set. Use default colormap");
        Log(VisualClassText(d, scr));
        return fallback;
    }
    // The first entry is copied because the list is freed at once and the fields are still needed
    // below.
    XStandardColormap m = maps[0];
    XFree(maps);
    char text[96];
    if (m.colormap != None) {
        // A map with a red range is usable as it stands and is shared, so ownColormap stays false.
        if (m.red_max != 0) {
            std::snprintf(text, sizeof text, "stnd colormap ID: %d", static_cast<int>(m.colormap));
            Log(text);
            return m.colormap;
        }
        Log("RGB_BEST_MAP colormap property is set, but is missong data.");
        return fallback;
    }
    if (m.visualid != 0) {
        XVisualInfo want{};
        want.visualid = m.visualid;
        int found = 0;
        XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &want, &found);
        if (!info || found < 1) {
            if (info) XFree(info);
            Log("Stand colormap property is set, but is missing data.");
            return fallback;
        }
        // The Visual belongs to the display connection, not to the info array, so it stays valid
        // after the XFree.
        Visual* v = info[0].visual;
        XFree(info);
        // AllocAll makes all cells writable, which the XStoreColor calls in FillColorCube need.
        m.colormap = XCreateColormap(d, root, v, AllocAll);
        if (m.colormap == fallback) Log("hardware colormap is immutable, cannot create new colormap.");
        FillColorCube(d, m);
        // Publishes the filled map on the root window, where the next client to read the property
        // finds it ready.
        XSetRGBColormaps(d, root, &m, 1, XA_RGB_BEST_MAP);
        ownColormap = m.colormap != fallback;
        *visual = v;
        return m.colormap;
    }
    Log("Stand colormap property is set, but is missing data.");
    return fallback;
}

// Clearing the flag makes a second call harmless. The display must still be open; cmap keeps its
// old id afterwards.
void FreeManagerColormap() {
    if (display && ownColormap && cmap != None) XFreeColormap(display, cmap);
    ownColormap = false;
}

int LoadInterface(Widget shell, const char* uidFile) {
    MrmHierarchy hierarchy = nullptr;
    String files[] = {const_cast<String>(uidFile)};
    if (MrmOpenHierarchyPerDisplay(XtDisplay(shell), 1, files, nullptr, &hierarchy) != MrmSUCCESS) {
        Log("can't open hierarchy");
        return -1;
    }
    // The callback names must be gathered and registered before the fetch, because Mrm looks them
    // up while it builds the widgets. A failed registration is only logged, and the fetch still
    // goes ahead.
    GatherCallbacks();
    if (MrmRegisterNames(regvec, static_cast<MrmCount>(regnum)) != MrmSUCCESS) Log("can't register names");
    MrmType cls = 0;
    Widget fetched = nullptr;
    if (MrmFetchWidget(hierarchy, const_cast<String>("app_main"), shell, &fetched, &cls) != MrmSUCCESS ||
        !fetched) {
        Log("can't fetch interface");
        MrmCloseHierarchy(hierarchy);
        return -1;
    }
    app_main = fetched;
    XtManageChild(app_main);
    MrmCloseHierarchy(hierarchy);
    return 0;
}

void SetWindowTitle(Widget widget, const char* title) {
    if (!widget) return;
    // The widget keeps its own copy of the compound string, so this one is freed right after.
    XmString xs = XmStringCreateLocalized(const_cast<char*>(title));
    XtVaSetValues(widget, XmNdialogTitle, xs, nullptr);
    XmStringFree(xs);
    // The panel is not the shell's own child, so its title is given to the
    // window it sits in as well.
    Widget shell = widget;
    while (shell && !XtIsWMShell(shell)) shell = XtParent(shell);
    if (shell) XtVaSetValues(shell, XmNtitle, title, nullptr);
}

void BindWindowClose(Widget shell) {
    // The toolkit's own response would end the program without Quit's work.
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False),
                            Quit, nullptr);
}

int ManagerMain(int argc, char** argv) {
    // Files created from here on lose group write and all access for others: a request for 0666
    // becomes 0640.
    umask(027);
    // 1. Process-group leader.
    setpgid(0, 0);
    // 2. Our message port; a second manager cannot bind it and exits with 1.
    OpenConnect(MANAGER_GUI_PORT);
    // 3-5. The records.
    const AttachResults attached = AttachSegments();
    ReportSegment(attached.local, "KWEN-ZOLT+ monitor program is not running!\n", "monitor segment", "1");
    ReportSegment(attached.remote, "KWEN-ZOLT+ SNMP monitor program is not running\n", "SNMP monitor segment",
                  "3");
    ReportSegment(attached.history, "KWEN-ZOLT+ SNMP manager program is not running\n",
                  "SNMP manager segment", "4");
    std::fflush(stdout);
    // 6. Nothing to show.
    if (!lpLocalUpsBuffer && !lpRemoteUpsBuffer) std::exit(0);
    // 7. The toolkit's search paths (%S: Mrm must not take the program itself).
    setenv("XAPPLRESDIR", ".", 1);
    setenv("UIDPATH", "./%U%S", 1);
    // 8. Toolkit and display.
    MrmInitialize();
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    // Takes the toolkit options it knows out of argc and argv.
    display = XtOpenDisplay(app_context, nullptr, argv[0], MANAGER_CLASS, nullptr, 0, &argc, argv);
    if (!display) {
        std::fprintf(stderr, "%s:  Can't open display\n", argv[0]);
        std::exit(1);
    }
    // The class text is a path: its resources are merged from that file.
    XrmDatabase db = XtDatabase(display);
    // False lets settings already in the display's database win over those in the file.
    XrmCombineFileDatabase(MANAGER_CLASS, &db, False);
    // 9.
    screen = DefaultScreen(display);
    theGC = DefaultGC(display, screen);
    // 10. Shell and icon.
    Widget shell = XtVaAppCreateShell(argv[0], MANAGER_CLASS, applicationShellWidgetClass, display,
                                      XmNallowShellResize, True, nullptr);
    BindWindowClose(shell);
    Pixel background = 0;
    XtVaGetValues(shell, XmNbackground, &background, nullptr);
    const Pixel foreground = BlackPixel(display, screen);
    Pixmap icon = XmGetPixmap(XtScreen(shell), const_cast<char*>(MANAGER_ICON), foreground, background);
    unsigned int iconWidth = 0, iconHeight = 0;
    if (icon == XmUNSPECIFIED_PIXMAP) {
        // Without an icon the program still runs: the icon window and its shell resources are
        // skipped below.
        icon = None;
        Log("can't load icon /etc/zoltplus/icon.xpm");
    } else {
        Window root;
        int x, y;
        unsigned int border, depth;
        // The icon window is created at the pixmap's own size, which XmGetPixmap does not return.
        XGetGeometry(display, icon, &root, &x, &y, &iconWidth, &iconHeight, &border, &depth);
    }
    // 11. Colour map.
    Visual* cmapVisual = nullptr;
    cmap = ChooseColormap(display, screen, &cmapVisual);
    // Must be set before InitMainScreen, where the gauges are set up.
    gaugeColormap = cmap;
    // 12. Icon window.
    Window iconWindow = None;
    if (icon != None) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = background;
        // A window can take its parent's colour map only when it has the same visual. So with a
        // newly made map both the map and its visual are given, and otherwise both are the
        // defaults.
        attributes.colormap = cmapVisual ? cmap : CopyFromParent;
        iconWindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, iconWidth, iconHeight, 0,
                                   DefaultDepth(display, screen), InputOutput,
                                   cmapVisual ? cmapVisual : DefaultVisual(display, screen),
                                   CWBackPixel | CWColormap, &attributes);
    }
    // 13. The widget tree: without it there is no window to run.
    if (LoadInterface(shell, MANAGER_UID) != 0) std::exit(1);
    // 14. Iconic start.
    XtVaSetValues(shell, XmNiconic, True, XmNiconName, MANAGER_ICON_NAME, nullptr);
    if (icon != None) {
        XtVaSetValues(shell, XmNiconPixmap, icon, XmNiconWindow, iconWindow, nullptr);
        XSetWindowBackgroundPixmap(display, iconWindow, icon);
        XClearWindow(display, iconWindow);
    }
    // 15.
    XtRealizeWidget(shell);
    // The contents stay unmapped while InitMainScreen sizes and fills them, and are mapped again
    // afterwards.
    XUnmapSubwindows(display, XtWindow(shell));
    XFlush(display);
    // The shell has a window only once it is realized.
    XDefineCursor(display, XtWindow(shell), XCreateFontCursor(display, XC_left_ptr));
    // 16-17.
    InitMainScreen();
    XMapSubwindows(display, XtWindow(shell));
    // 18. The first tick at once, then the loop.
    SetTickContext(app_context);
    // The context must be set first: update_proc arms the next tick only when it has one.
    update_proc();
    XtAppMainLoop(app_context);
    return 0;
}
