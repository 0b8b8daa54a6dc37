// The main window: gauges and bars, value labels, status lines, identity and
// ratings, test state, recent events, the countdown with its pause switch,
// and the date-format and temperature-unit choices; and the one-second tick.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "files.h"
#include "upsbuffer.h"

constexpr const char* MANAGER_TITLE = "KWEN-ZOLT+ v4.0 Manager";
// The charge and load labels while communication is lost.
constexpr const char* STALE_CHARGE_TEXT = "--% --M\nCapacity";
constexpr const char* STALE_LOAD_TEXT = "--%\nLoad";
constexpr int EVENT_TYPES = EVENT_TYPE_COUNT;  // eventType (files.h)
// 1 for the events shown in red, 0 for blue.
extern const int eventRed[EVENT_TYPES];

// Shown-value caches (the gauge and bar caches live with the drawing code).
extern int batt_v_int32;
extern float remain_time, secs;
extern int wUpsTestResultsSummary, dwUpsTestStartTime, dwUpsTestElapsedTime;
extern std::tm today;
extern int wCountdownTimer;
extern int status_l, status_r;
extern int nAlarmDescr, nTestResultsSummary, nOutputSource;
extern int first;
extern int redisplay_main_test_date;
extern int wmz_temp_c;
extern int timer_runing;

// The red and blue of the labels (allocated by InitMainScreen).
extern Pixel red_pixel, blue_pixel;

// ---- What the labels show (plain, testable without a display) ----
std::string VoltText(float volts);           // "Volt: %d V"
std::string FreqText(float hertz);           // "Freq: %.1f Hz"
std::string BattVoltText(float volts);       // "Volt: %3.1f V"
// The temperature in the unit shown, and its label.
int ShownTemperature(int celsius, bool fahrenheit);
std::string TempText(int celsius, bool fahrenheit);
// Text of a test result; red tells its colour.
const char* TestStatusText(int summary, bool* red);
std::string TestDateText(const std::tm& when, int dateFormat);
std::string ChargeText(int charge, int minutes);
std::string LoadText(int load);
std::string SecondsOnBatteryText(int seconds);
std::string CountdownText(int seconds);
std::string RatingVoltText(int volts);       // "%-5d Volts"
std::string RatingFreqText(int tenths);      // "%-5.1f Hz"
std::string RatingVAText(int va);
std::string RatingPowerText(int watts);

// The three status lines for an alarm word, nCommStatus and output source.
struct LineStatus {
    const char* input;
    bool inputRed;
    const char* output;
    bool outputRed;
    const char* battery;
    bool batteryRed;
};
LineStatus LineStatusFor(uint32_t alarms, uint32_t commStatus, int outputSource);

// The events a change of the record gives, in the order shown, from the
// cached alarm word, test result and output source; the caches move on.
struct EventCaches {
    uint32_t alarms;
    int testResult;
    int outputSource;
};
std::vector<int> DeriveEvents(EventCaches* caches, uint32_t alarms, int testResult, int outputSource);

// Sizes set by RearrangePanel from the heights of logo, load_g and load_l.
struct PanelSizes {
    int a;           // gauge frame width
    int gaugeHeight;
    int valueHeight;
    int logoWidth;
    int loadHeight;
    int loadWidth;
};
PanelSizes PanelSizesFor(int logoHeight, int loadFrameHeight, int loadLabelHeight);

// ---- The window ----
void InitMainScreen();
void RearrangePanel();
void display_ups_config();
void CheckEvent(int reset);
void DisplayUPSEvent(int k);
void disp_line_status();
// Step 7 of the tick: every label and gauge of the main window.
void RefreshMainWindow();
// One tick; re-arms itself when a timer context is set (SetTickContext).
void update_proc();
void SetTickContext(XtAppContext context);
// Every cache back to its start value (tests).
void ResetMainScreen();

// Bound by name in the widget tree.
void countdown_dsp_create_cb(Widget widget, XtPointer client, XtPointer call);
void switch_countdown_cb(Widget widget, XtPointer client, XtPointer call);
void preferences_date_format_1_cb(Widget widget, XtPointer client, XtPointer call);
void preferences_date_format_2_cb(Widget widget, XtPointer client, XtPointer call);
void preferences_date_format_3_cb(Widget widget, XtPointer client, XtPointer call);
void batt_temp_v_cb(Widget widget, XtPointer client, XtPointer call);
