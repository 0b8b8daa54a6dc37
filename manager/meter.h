// The battery-charge and load bars of the main window, and the record other
// windows keep their backing pixmaps in.
#pragma once

#include <cstdint>
#include <vector>
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

struct MeterRecord {
    int32_t minimum;
    int32_t maximum;
    int32_t* value;
    const char* const* colors;
    Pixmap face;  // None at start
};

extern MeterRecord batt_cap_ma, load_ma;

// Shown-value caches of the charge (percent) and the load (percent), -1
// until the first reading; the bars draw these.
extern int batt_capacity, output_load;

// Shared by the bars, created on first use.
extern GC meterGC;

// Fill the record (no face yet) and register the bar's drawing routine as the
// area's resize and expose callback.
void InitialChargeMeter(Widget area, MeterRecord* record, const char* const* colors, int32_t* value);
void InitialLoadMeter(Widget area, MeterRecord* record, const char* const* colors, int32_t* value);

// Draw the bar of batt_capacity / output_load into a new face and copy it to
// the window. Callbacks: client data is the MeterRecord*, call data ignored.
void DisplayChargeMeter(Widget area, XtPointer record, XtPointer call);
void DisplayLoadMeter(Widget area, XtPointer record, XtPointer call);

// One coloured run of a bar: rows from the bottom, colour 0 yellow, 1 green, 2 red.
struct MeterRun {
    int color;
    int height;
};
// The runs of the charge bar for q percent and of the load bar for a load in
// percent (bottom first; at most 3, heights > 0). Returns the count.
int ChargeRuns(int q, int areaHeight, MeterRun out[3]);
int LoadRuns(int load, int areaHeight, MeterRun out[3]);

// ---- The backing pixmaps of the other windows ----
// A window's graphics context on its display connection: made on first use,
// and made anew (its faces forgotten) when a new connection comes, since
// pixmaps and contexts belong to one connection.
struct WindowDrawing {
    Display* display = nullptr;
    GC gc = nullptr;
};
// Readies the state for d; true when it was made anew (the caller then
// allocates its colours again).
bool UseWindowDrawing(WindowDrawing* drawing, Display* d, const std::vector<MeterRecord*>& faces);
// A fresh pixmap of the area's current size (at least least x least) in the
// record, filled with fill; the size goes to *w and *h.
Pixmap NewWindowFace(Widget area, MeterRecord* record, const WindowDrawing& drawing, unsigned long fill,
                     Dimension* w, Dimension* h, Dimension least = 1);
// Copies the face to the area's window: (0, 0) of w - 2 inset by h - 2 inset
// to (inset, inset).
void ShowWindowFace(Widget area, const MeterRecord& record, const WindowDrawing& drawing, Dimension w,
                    Dimension h, int inset);
// Frees the faces and the context while the display is open, and forgets them.
void ReleaseWindowDrawing(WindowDrawing* drawing, const std::vector<MeterRecord*>& faces);
