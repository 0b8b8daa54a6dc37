// A private X server and a shell with one drawing area, for the drawing tests.
#pragma once

// gtest first: the X headers define None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <Xm/DrawingA.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <X11/IntrinsicP.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gauge.h"
#include "meter.h"
#include "mgrdriver.h"

namespace drawtest {

// Xvfb on display :7 of the test's own network namespace; stopped with the object.
class Xvfb : public mgrtest::Xvfb {
public:
    explicit Xvfb(int depth = 24, const std::string& fontPath = "") : mgrtest::Xvfb(7, depth, fontPath) {}
};

// A realized top-level shell holding one drawing area of the given size.
class AreaShell {
public:
    // With a second size, the shell holds two areas side by side.
    AreaShell(int width, int height, int width2 = 0, int height2 = 0) {
        static bool toolkit = false;
        if (!toolkit) {
            XtToolkitInitialize();
            toolkit = true;
        }
        app_ = XtCreateApplicationContext();
        int argc = 1;
        static char name[] = "drawtest";
        char* argv[] = {name, nullptr};
        display_ = XtOpenDisplay(app_, ":7", "drawtest", "DrawTest", nullptr, 0, &argc, argv);
        if (display_ == nullptr) return;
        shell_ = XtVaAppCreateShell("drawtest", "DrawTest", applicationShellWidgetClass, display_,
                                    nullptr);
        Widget parent = shell_;
        if (width2 > 0)
            parent = XtVaCreateManagedWidget("row", xmRowColumnWidgetClass, shell_, XmNorientation,
                                             XmHORIZONTAL, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                             nullptr);
        area_ = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, parent, XmNwidth, width,
                                        XmNheight, height, XmNresizePolicy, XmRESIZE_NONE,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
        if (width2 > 0)
            area2_ = XtVaCreateManagedWidget("area2", xmDrawingAreaWidgetClass, parent, XmNwidth,
                                             width2, XmNheight, height2, XmNresizePolicy,
                                             XmRESIZE_NONE, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                             nullptr);
    }
    ~AreaShell() {
        if (shell_ != nullptr) XtDestroyWidget(shell_);
        if (display_ != nullptr) {
            // The drawing state lives on this display: forget it with the display.
            if (gaugeGC != nullptr) XFreeGC(display_, gaugeGC);
            if (gaugeFont != nullptr) XFreeFont(display_, gaugeFont);
            if (meterGC != nullptr) XFreeGC(display_, meterGC);
            gaugeGC = nullptr;
            gaugeFont = nullptr;
            meterGC = nullptr;
            for (GaugeRecord* r : {&in_v_ga, &in_f_ga, &bt_v_ga, &bt_t_ga, &out_v_ga, &out_f_ga})
                r->face = None;
            batt_cap_ma.face = load_ma.face = None;
            XtCloseDisplay(display_);
        }
        if (app_ != nullptr) XtDestroyApplicationContext(app_);
    }
    void Realize() {
        XtRealizeWidget(shell_);
        XSync(display_, False);
        Drain();
    }
    // Runs the callbacks of every event the server has sent.
    void Drain() {
        XSync(display_, False);
        while (XtAppPending(app_) != 0) XtAppProcessEvent(app_, XtIMAll);
    }
    Display* display() const { return display_; }
    Widget area() const { return area_; }
    Widget area2() const { return area2_; }
    Window window() const { return XtWindow(area_); }

private:
    XtAppContext app_ = nullptr;
    Display* display_ = nullptr;
    Widget shell_ = nullptr;
    Widget area_ = nullptr;
    Widget area2_ = nullptr;
};

// The pixel at x, y of a drawable, as 0xRRGGBB on a 24-bit TrueColor screen.
inline unsigned long PixelAt(Display* d, Drawable drawable, int x, int y) {
    XImage* img = XGetImage(d, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0xDEADBEEF;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

// The pixels of column x from row 0 down, height rows.
inline std::vector<unsigned long> Column(Display* d, Drawable drawable, int x, int height) {
    std::vector<unsigned long> out;
    XImage* img = XGetImage(d, drawable, x, 0, 1, height, AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    for (int y = 0; y < height; ++y) out.push_back(XGetPixel(img, 0, y));
    XDestroyImage(img);
    return out;
}

inline std::string ReadText(const char* path) {
    std::string out;
    if (FILE* f = std::fopen(path, "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr unsigned long kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr unsigned long kYellow = 0xFFFF00, kGreen = 0x00FF00, kRed = 0xFF0000;
constexpr unsigned long kGrey40 = 0x404040;

}  // namespace drawtest
