// The scope window: one measured quantity over a day or an hour of the data
// log, or sampled live from the record shown once a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "create.h"
#include "meter.h"
#include "upsbuffer.h"

#define ZL_SCOPE_WIDGETS(W, A)                                                              \
    W(Scope_inlet_create_cb, Scope_inlet) W(Scope_date_label_create_cb, Scope_date_label) \
    W(Scope_input_create_cb, Scope_input) W(Scope_output_create_cb, Scope_output)         \
    A(Scope_class_toggle_create_cb, Scope_class, 5) A(Scope_realtime_toggle_create_cb, Scope_realtime, 2)

ZL_DECLARE_WIDGETS(ZL_SCOPE_WIDGETS)

// ---- State ----
extern int RealTime;  // 1 log, 2 live
extern int Class;     // 1 voltage, 2 frequency, 3 battery voltage, 4 load, 5 temperature
extern int wmzInput, wmzOutput, ZoomOut;
extern int year, mon, day, hour;
extern long timenow;
extern float y_max, y_min;
extern int wmz_X1, wmz_Y1, wmz_X2, wmz_Y2;
extern int ShowScope, addTimer;

// Point lists: {x, y}; x 0xfffd a colour code (y: 1 red, 2 green, 3 black,
// 4 blue), 0xfffe a pen-up, 0xffff the end (or a point of a disabled trace).
struct ScopePoint {
    int32_t x, y;
};
constexpr int32_t SCOPE_COLOUR = 0xfffd, SCOPE_PEN_UP = 0xfffe, SCOPE_END = 0xffff;
constexpr int SHOW_DATA_SIZE = 10000, TRACE_DATA_SIZE = 5000;
extern ScopePoint ShowData[SHOW_DATA_SIZE];
extern ScopePoint InputShowData[TRACE_DATA_SIZE], OutputShowData[TRACE_DATA_SIZE];
extern int ShowDataIndex, InputShowDataIndex, OutputShowDataIndex;
extern MeterRecord Scope_inlet_ma;

// ---- Plain parts ----
// One data-log record's readings; false when it does not read.
struct ScopeReading {
    int month, day, year, hour, minute;
    int inVolt, outVolt;
    float battVolt, inFreq, outFreq;
    int load, temperature;
};
bool ReadScopeRecord(const char* record, ScopeReading* out);
// The axis widened to multiples of ten (229 -> 240 at the top, 201 -> 200 at the bottom).
void WidenScopeRange(float* top, float* bottom);
std::string ScopeDateText(int realTime, int zoomed, int dateFormat, int year, int month, int day, int hour);
// The hour a click at x chooses: 0..23, or -1 outside the plot.
int ScopeClickHour(int x);
// Fills the point lists from the records (whole records of the data log).
void ScopeBuildLists(const std::vector<ScopeReading>& records, int celsius);

// ---- The window ----
void wmzScope();
void ScopeReadData();
void DisplayDate();
void wmzdrawScope(Widget area, MeterRecord* record);
void ResetScopeWindow();
void ReleaseScopeDrawing();

void popup_Scope_shell_cb(Widget widget, XtPointer client, XtPointer call);
void Scope_default_cb(Widget widget, XtPointer client, XtPointer call);
void switch_Scope_realtime(Widget widget, XtPointer client, XtPointer call);
void switch_Scope_class(Widget widget, XtPointer client, XtPointer call);
void switch_Scope_input(Widget widget, XtPointer client, XtPointer call);
void switch_Scope_output(Widget widget, XtPointer client, XtPointer call);
void Scope_left_cb(Widget widget, XtPointer client, XtPointer call);
void Scope_right_cb(Widget widget, XtPointer client, XtPointer call);
void Scope_inlet_input_callback(Widget widget, XtPointer client, XtPointer call);
