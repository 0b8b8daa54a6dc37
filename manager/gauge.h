// Dial gauges of the main window: a half-circle band of coloured zones with
// shaded edges, a labelled scale, a hub and a needle. Each face is drawn into
// an off-screen pixmap that serves exposes; a value change only copies the
// face and draws the needle on the window.
#pragma once

#include <cstdint>
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "upsbuffer.h"

// A colour name of a gauge zone.
using GaugeColorName = char[32];

struct GaugeRecord {
    int32_t zones;       // zones of the band (2 or 3)
    int32_t minimum;     // scale ends
    int32_t maximum;
    int32_t minorStep;   // unlabelled ticks; 0 = none
    int32_t majorStep;   // labelled ticks; 0 = none
    int32_t margin;      // shaded edge width and band inset, pixels
    float* value;        // the shown value the needle points at
    float* range;        // upper limit of each zone
    GaugeColorName* colors;  // X colour name of each zone
    Pixmap face;         // backing pixmap of the drawn face, None at start
};

// The six gauges, their zone limits and colours.
extern GaugeRecord in_v_ga, in_f_ga, bt_v_ga, bt_t_ga, out_v_ga, out_f_ga;
extern float in_v_range[3], in_f_range[3], bt_v_range[2], bt_t_range[2], out_v_range[3],
    out_f_range[3];
extern GaugeColorName in_v_colors[3], in_f_colors[3], bt_v_colors[2], bt_t_colors[2],
    out_v_colors[3], out_f_colors[3];

// The shown-value caches the needles point at (set by the main window's
// refresh; -1.0 until the first reading).
extern float input_v, input_f, batt_v, batt_t, output_v, output_f;

// Drawing state shared by all gauges.
extern GC gaugeGC;              // created on first use
extern XFontStruct* gaugeFont;  // chosen for each face from its size; null when none loads
extern int fontHeight;
extern int gaugeSize, halfGaugeSize, curveWidth, scaleLength;

// The record the nominal scales are read from: the main window keeps it equal
// to lpUpsBuffer (segment "1" or "3"). Null reads as a record of zeros.
extern UpsBuffer* lpShownUpsBuffer;

// The colour map every gauge and bar colour is allocated in; None (the
// default) takes the drawing area's own colour map. Start-up sets it to cmap.
extern Colormap gaugeColormap;

// Fills the record (no face yet), remembers its drawing area for the
// Init*Gauge routines, and registers Resize and RedisplayGauge on the area.
void InitialGauge(Widget area, GaugeRecord* record, float* range, GaugeColorName* colors,
                  float* value);

// Drawing-area callbacks; client data is the GaugeRecord*, call data an
// XmDrawingAreaCallbackStruct* or null.
// Resize: a resize call draws the face at the new size; every call draws the needle.
void Resize(Widget area, XtPointer record, XtPointer call);
// Expose: nothing while more exposes follow (count not 0); else copy the face
// (or draw it when there is none) and the needle. Null call data redraws.
void RedisplayGauge(Widget area, XtPointer record, XtPointer call);

// Face at the area's current size, then the needle (after a scale change).
void ShowGauge(Widget area, GaugeRecord* record);
// Face copied to the window and the needle drawn for the record's value.
void ShowGaugeValue(Display* display, Widget area, GaugeRecord* record);
// Draws the face of an area of width by height into a new pixmap.
void ResizeGaugePanel(Display* display, Widget area, GaugeRecord* record, int width, int height);
// Ticks and labels into the record's face for the face origin x0, y0.
void DrawScale(Display* display, Colormap cmap, GaugeRecord* record, int x0, int y0);
// Angle of a value: 0 at the scale minimum to pi at the maximum, clamped.
float GetDegree(float value, const GaugeRecord* record);
// Chooses and loads the gauge font for a pixel size; returns its height
// (0 when no font at all could be loaded).
int LoadFont(Display* display, int pixelSize);
// The X font-name pattern for a pixel size ("*x24*" ... "fixed").
const char* GaugeFontPattern(int pixelSize);
// Pixel of a shaded edge of a zone colour: dark (base "Black", inner edge)
// or light (base "White", outer edge).
unsigned long GetShadowColor(Display* display, Colormap cmap, const char* color, const char* base,
                             int dark);

// Sizes of a face for a drawing area of width by height (the face formulas,
// kept apart so that the needle and the tests use the same numbers).
struct GaugeGeometry {
    int size;       // S
    int half;       // h = S/2
    int band;       // b = S/8
    int hub;        // u
    int tick;       // scaleLength
    int fontPixels; // 0.05 S
    int x0, y0;     // face origin
};
GaugeGeometry GaugeGeometryFor(int width, int height);

// Scales and zones from the nominal values of the record shown, then ShowGauge
// when the gauge's area is known.
void InitInVoltGauge();
void InitInFreqGauge();
void InitBattVoltGauge();
void InitOutVoltGauge();
void InitOutFreqGauge();
