/*
 * Keeps the main window in step with the UPS record. Once a second update_proc has the segments
 * checked, runs the timers of the other screens, turns record changes into event lines and calls
 * RefreshMainWindow. That compares the record with cached copies of what is shown and touches a
 * label, needle or meter only when its value differs; putting a cache back to its start value
 * therefore forces a repaint. InitMainScreen must run before the first tick, since it allocates
 * the red and blue used for status text and ties the gauges to their drawing areas and values.
 * While the record is gone its last values stay on display and only the title and status lines
 * tell.
 */
#include "main_scr.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "color.h"
#include "create.h"
#include "gauge.h"
#include "kwenview.h"
#include "meter.h"
#include "block.h"
#include "do_hist.h"
#include "scope.h"
#include "segments.h"
#include "util.h"

// Indexed like eventType: 1 shows the event in red, 0 in blue. For instance 6, an overload
// starting, is red and 7, its end, is blue.
const int eventRed[EVENT_TYPES] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0};

// Battery voltage in tenths, as the record holds it, so changes are compared as integers. The
// gauge's batt_v is derived from it: 273 becomes 27.3.
int batt_v_int32 = 0;
float remain_time = -1.0f, secs = -1.0f;
int wUpsTestResultsSummary = -1, dwUpsTestStartTime = -1, dwUpsTestElapsedTime = -1;
std::tm today{};
int wCountdownTimer = 0;
int status_l = -1, status_r = -1;
// The state events are derived against. A first reading equal to these values raises no event.
// CheckEvent and ResetMainScreen set the same three numbers, so the places must change together.
int nAlarmDescr = 0, nTestResultsSummary = 6, nOutputSource = 3;
// Stays 1 until a refresh finds a record that is there; that refresh takes over the unit and pause
// switch from it.
int first = 1;
// Asks the next refresh to write the test date again in a new format without taking a new time.
int redisplay_main_test_date = 0;
// 1 shows Celsius, 0 Fahrenheit.
int wmz_temp_c = 1;
// Set while a tick is at work, so that a nested call does not start the work again.
int timer_runing = 0;
Pixel red_pixel = 0, blue_pixel = 0;
Widget countdown_dsp = nullptr;


namespace {

constexpr int TEXT_CACHE = 64;
constexpr int TICK_MS = 1000;

XtAppContext tickContext = nullptr;

// Who the status lines say is not running (nullptr: the record's own lines).
std::string goneShown;

// What the window says while the record shown is gone ("" while it is there):
// "Monitor not running", or "Monitor starting" while its successor is set up.
std::string GoneText() {
    const char* gone = ShownRecordGone();
    if (!gone) return "";
    return std::string(gone) + (ShownRecordStarting() ? " starting" : " not running");
}
// The charge and load labels show their stale texts.
bool staleShown = false;
// The title shown.
std::string titleShown;

// Called on every refresh, so it compares with the last title before setting anything. With the
// monitor gone the ending is " - Local (monitor not running)", its first letter lowered because it
// stands inside the title.
void ShowTitle() {
    std::string title = std::string(MANAGER_TITLE) + " - Local";
    std::string gone = GoneText();
    if (!gone.empty()) {
        gone[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(gone[0])));
        title += " (" + gone + ")";
    }
    if (title == titleShown) return;
    titleShown = title;
    SetWindowTitle(panel, title.c_str());
}

// The battery temperature as read (the gauge's batt_t holds it in the unit shown).
float batt_t_read = -1.0f;
// The identity texts shown.
char cUpsManufacturer[TEXT_CACHE] = "~";
// The "~" start value differs from an empty text, so even an empty first field counts as a change
// and replaces the placeholder.
char cUpsModel[TEXT_CACHE] = "~";
char cUpsFWVersion[TEXT_CACHE] = "~";
char cUpsIdentificationName[TEXT_CACHE] = "~";
char cUpsSerialNo[TEXT_CACHE] = "~";
int wUpsInputVolt = -1, wUpsInputFreq = -1, wUpsOutputVolt = -1, wUpsOutputFreq = -1;
int wUpsOutputVA = -1, wUpsOutputPower = -1, wUpsConfigBattVoltage = -1;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 159 characters is cut. The attribute on the declaration lets the compiler check
// arguments against the format.
std::string Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

Display* DisplayOf(Widget w) { return w ? XtDisplay(w) : nullptr; }

// Drawing needs a window, which an area has only after it is realized.
bool CanDraw(Widget area) { return area && XtIsRealized(area); }

void SetText(Widget label, const std::string& text) { SetLabelText(label, text.c_str()); }

// The pixels are 0 until InitMainScreen has allocated them.
void SetColoured(Widget label, const char* text, bool red) {
    SetLabelText(label, text);
    SetForeground(label, red ? red_pixel : blue_pixel);
}

// A text field of the record, bounded and terminated, against its cache.
template <std::size_t N>
bool TextChanged(char (&cache)[TEXT_CACHE], const char (&field)[N]) {
    // The field may fill its array without a terminator, hence strnlen and the copy. Only the
    // first 63 characters are compared and kept, so a difference beyond them doesn't count as a
    // change.
    char now[TEXT_CACHE];
    std::size_t size = strnlen(field, N);
    if (size > TEXT_CACHE - 1) size = TEXT_CACHE - 1;
    std::memcpy(now, field, size);
    now[size] = '\0';
    if (std::strcmp(now, cache) == 0) return false;
    std::memcpy(cache, now, size + 1);
    return true;
}

// For a new value on an unchanged scale: the stored face is copied and the needle drawn over it.
void Needle(Widget area, GaugeRecord* record) {
    if (CanDraw(area)) ShowGaugeValue(XtDisplay(area), area, record);
}

void RedrawGauge(Widget area, GaugeRecord* record) {
    // Null call data stands for a full redraw rather than one expose in a series.
    if (CanDraw(area)) RedisplayGauge(area, record, nullptr);
}

// Sets scale and zones together, because both must be in the unit batt_t holds. The first zone
// ends at the same temperature either way: 70 C is 158 F. The face must be drawn again afterwards
// for the new ticks to show.
void ApplyTemperatureScale() {
    if (wmz_temp_c) {
        bt_t_ga.minimum = 0;
        bt_t_ga.maximum = 100;
        bt_t_ga.minorStep = 5;
        bt_t_ga.majorStep = 25;
        bt_t_range[0] = 70;
        bt_t_range[1] = 100;
    } else {
        bt_t_ga.minimum = 0;
        bt_t_ga.maximum = 200;
        bt_t_ga.minorStep = 10;
        bt_t_ga.majorStep = 50;
        bt_t_range[0] = 158;
        bt_t_range[1] = 200;
    }
}

}  // namespace

// ---- What the labels show ----

std::string VoltText(float volts) { return Format("Volt: %d V", static_cast<int>(volts)); }
std::string FreqText(float hertz) { return Format("Freq: %.1f Hz", hertz); }
std::string BattVoltText(float volts) { return Format("Volt: %3.1f V", volts); }

// The fraction is cut, not rounded: 27 C is 80.6 F and shows as 80. Label and needle both use
// this, so they agree.
int ShownTemperature(int celsius, bool fahrenheit) {
    return fahrenheit ? static_cast<int>(celsius * 9.0 / 5.0 + 32.0) : celsius;
}

std::string TempText(int celsius, bool fahrenheit) {
    return Format(fahrenheit ? "Temp: %d F" : "Temp: %d C", ShownTemperature(celsius, fahrenheit));
}

// Only an error and a test in progress are red. The flag is written on every path, so the caller
// needs no default.
const char* TestStatusText(int summary, bool* red) {
    *red = false;
    switch (summary) {
    case TEST_DONE_PASS:
        return "Test Passed";
    case TEST_DONE_WARNING:
        return "Test Warning";
    case TEST_DONE_ERROR:
        *red = true;
        return "Test Error";
    case TEST_ABORTED:
        return "Test Aborted";
    case TEST_IN_PROGRESS:
        *red = true;
        return "Test In Progress";
    case TEST_NONE:
        return "No Test Init";
    default:
        return "Test Unknow";
    }
}

// A tm counts years from 1900 and months from 0. Formats other than 2 and 3 put the month first,
// which also covers an unset format.
std::string TestDateText(const std::tm& t, int dateFormat) {
    const int year = t.tm_year + 1900, month = t.tm_mon + 1, day = t.tm_mday;
    switch (dateFormat) {
    case 2:
        return Format("%02d/%02d/%04d %02d:%02d:%02d", day, month, year, t.tm_hour, t.tm_min, t.tm_sec);
    case 3:
        return Format("%04d/%02d/%02d %02d:%02d:%02d", year, month, day, t.tm_hour, t.tm_min, t.tm_sec);
    default:
        return Format("%02d/%02d/%04d %02d:%02d:%02d", month, day, year, t.tm_hour, t.tm_min, t.tm_sec);
    }
}

std::string ChargeText(int charge, int minutes) { return Format("%d%% %dM\nCapacity", charge, minutes); }
std::string LoadText(int load) { return Format("%d%%\nLoad", load); }
// Minutes and seconds: 125 gives "002:05" here and "2:05" in CountdownText.
std::string SecondsOnBatteryText(int seconds) { return Format("%03d:%02d", seconds / 60, seconds % 60); }
std::string CountdownText(int seconds) { return Format("%d:%02d", seconds / 60, seconds % 60); }
// The number is padded on the right to five places, so the unit stays put when its length changes.
std::string RatingVoltText(int volts) { return Format("%-5d Volts", volts); }
// The record holds tenths of a hertz: 600 shows as 60.0.
std::string RatingFreqText(int tenths) { return Format("%-5.1f Hz", tenths / 10.0); }
std::string RatingVAText(int va) { return Format("%-5d VA", va); }
std::string RatingPowerText(int watts) { return Format("%-5d Watts", watts); }

// The causes are ranked. A missing agent or lost communication makes the other alarm bits
// meaningless, so either one fills all three lines and returns at once.
LineStatus LineStatusFor(uint32_t alarms, uint32_t comm, int outputSource) {
    if (comm & 1u) return {"No Remote Agent", true, "No Remote Agent", true, "No Remote Agent", true};
    if (alarms & ALARM_COMM_LOST)
        return {"Communication is lost", true, "Communication is lost", true, "Communication is lost", true};
    LineStatus s{};
    if (alarms & ALARM_INPUT_BAD)
        s.input = "Input is bad", s.inputRed = true;
    else
        s.input = "Input is normal", s.inputRed = false;
    // One output line has to serve several conditions, so the worst comes first: with both the
    // output-bad and on-battery bits set it reads "Output is bad". The input and battery lines are
    // decided independently.
    if (alarms & ALARM_OUTPUT_BAD)
        s.output = "Output is bad", s.outputRed = true;
    else if (alarms & ALARM_ON_BATTERY)
        s.output = "On Battery", s.outputRed = true;
    else if (outputSource == OUTPUT_BOOSTER)
        s.output = "Boost Mode", s.outputRed = true;
    else
        s.output = "Output is normal", s.outputRed = false;
    if (alarms & ALARM_BATTERY_BAD)
        s.battery = "Battery is bad", s.batteryRed = true;
    else
        s.battery = "Battery is normal", s.batteryRed = false;
    return s;
}

// Compares a reading with the caches, returns the event numbers for what changed and brings the
// caches up to date. A second call with the same reading therefore returns nothing. Several
// changes in one reading give several events, in the order of the tests below.
std::vector<int> DeriveEvents(EventCaches* c, uint32_t alarms, int testResult, int outputSource) {
    std::vector<int> events;
    if (alarms == c->alarms && testResult == c->testResult && outputSource == c->outputSource)
        return events;
    // Exclusive or leaves exactly the bits that changed; the new value then tells whether a bit
    // came or went.
    const uint32_t changed = alarms ^ c->alarms;
    if (changed & ALARM_OUTPUT_OVERLOAD) events.push_back(alarms & ALARM_OUTPUT_OVERLOAD ? 6 : 7);
    // A bad or low battery is reported only when it begins, while overload, input and
    // communication also have an event for their end.
    if ((changed & ALARM_BATTERY_BAD) && (alarms & ALARM_BATTERY_BAD)) events.push_back(8);
    if ((changed & ALARM_LOW_BATTERY) && (alarms & ALARM_LOW_BATTERY)) events.push_back(1);
    if (changed & ALARM_INPUT_BAD) events.push_back(alarms & ALARM_INPUT_BAD ? 0 : 3);
    if (changed & ALARM_COMM_LOST) events.push_back(alarms & ALARM_COMM_LOST ? 4 : 5);
    if (testResult != c->testResult) {
        // A result counts as an event only when it ends a test seen in progress: results 1 to 4
        // become events 15 to 18. A result that was already there at start-up is only cached.
        if (c->testResult == TEST_IN_PROGRESS && testResult >= 1 && testResult <= 4)
            events.push_back(testResult + 14);
        c->testResult = testResult;
    }
    if (outputSource != c->outputSource) {
        // Sources above 3 have events of their own, so 4 gives 11. A return to 3 gives 10, but
        // only from a source above 3; coming from a lower one it stays silent.
        if (outputSource > 3 || (outputSource == 3 && c->outputSource > 3)) events.push_back(outputSource + 7);
        c->outputSource = outputSource;
    }
    c->alarms = alarms;
    return events;
}

// All sizes derive from a, a third of the summed heights. With 100, 150 and 47 the sum is 307 and
// a is 102; gauges are then 61 - 5 = 56 high, values 20 - 5 = 15, the logo 142 wide and the load
// frame 71 by 47.
PanelSizes PanelSizesFor(int logoHeight, int loadFrameHeight, int loadLabelHeight) {
    PanelSizes s{};
    s.a = static_cast<int>((logoHeight + 10 + loadFrameHeight + loadLabelHeight) / 3.0);
    s.gaugeHeight = static_cast<int>(0.6 * s.a) - 5;
    s.valueHeight = static_cast<int>(0.2 * s.a) - 5;
    s.logoWidth = static_cast<int>(1.4 * s.a);
    s.loadHeight = static_cast<int>(0.7 * s.a);
    s.loadWidth = s.logoWidth / 3;
    return s;
}

// ---- The window ----

void RearrangePanel() {
    // These three are measured, so without them there is nothing to compute from. The other
    // widgets are optional and tested one by one.
    if (!logo || !load_g || !load_l) return;
    // XtVaGetValues stores through the pointer in the resource's own type, so these must be
    // Dimension and not int.
    Dimension logoH = 0, loadH = 0, labelH = 0;
    XtVaGetValues(logo, XmNheight, &logoH, nullptr);
    XtVaGetValues(load_g, XmNheight, &loadH, nullptr);
    XtVaGetValues(load_l, XmNheight, &labelH, nullptr);
    const PanelSizes s = PanelSizesFor(logoH, loadH, labelH);
    for (Widget g : {in_volt_g, batt_volt_g, out_volt_g})
        if (g) XtVaSetValues(g, XmNheight, s.gaugeHeight, XmNwidth, s.a, nullptr);
    // These gauges get only a width; their height is left as it is.
    for (Widget g : {in_freq_g, batt_temp_g, out_freq_g})
        if (g) XtVaSetValues(g, XmNwidth, s.a, nullptr);
    XtVaSetValues(logo, XmNwidth, s.logoWidth, nullptr);
    // The height of load_g is an input above and is replaced here, so a repeated call starts from
    // this result and not from the original layout.
    XtVaSetValues(load_g, XmNheight, s.loadHeight, XmNwidth, s.loadWidth, nullptr);
    for (Widget v : {in_volt_v, batt_volt_v, out_volt_v, in_msg, batt_msg, out_msg})
        if (v) XtVaSetValues(v, XmNtopOffset, 10, XmNheight, s.valueHeight, nullptr);
}

// Prepares the realized window before the first tick. The order matters: colours before coloured
// text, layout before the gauges are set up, and InitialGauge before the scale routines, which
// need the drawing area it remembers.
void InitMainScreen() {
    Display* display = DisplayOf(panel);
    if (display) {
        red_pixel = GetRGBColor(display, cmap, 0xFFFF, 0, 0);
        blue_pixel = GetRGBColor(display, cmap, 0, 0, 0xFFFF);
    }
    // An empty titleShown makes ShowTitle set the title whatever was shown before.
    titleShown.clear();
    ShowTitle();
    RearrangePanel();
    // Labels that are refreshed keep their size.
    for (Widget w : {in_volt_v, in_freq_v, batt_volt_v, batt_temp_v, out_volt_v, out_freq_v, batt_cap_l,
                     load_l, wtest_status, wtest_date, in_msg, out_msg, batt_msg, wlast_event1, wlast_event2})
        KeepLabelSize(w);
    // The scale routines below read the nominal values from this record, so it has to be set
    // first.
    lpShownUpsBuffer = lpUpsBuffer;
    // Areas the tree doesn't have are skipped. The gauge is given the address of input_v, so a
    // refresh only has to store a new value there before drawing the needle.
    if (in_volt_p) InitialGauge(in_volt_p, &in_v_ga, in_v_range, in_v_colors, &input_v);
    if (in_freq_p) InitialGauge(in_freq_p, &in_f_ga, in_f_range, in_f_colors, &input_f);
    if (batt_volt_p) InitialGauge(batt_volt_p, &bt_v_ga, bt_v_range, bt_v_colors, &batt_v);
    if (batt_temp_p) InitialGauge(batt_temp_p, &bt_t_ga, bt_t_range, bt_t_colors, &batt_t);
    if (out_volt_p) InitialGauge(out_volt_p, &out_v_ga, out_v_range, out_v_colors, &output_v);
    if (out_freq_p) InitialGauge(out_freq_p, &out_f_ga, out_f_range, out_f_colors, &output_f);
    if (batt_cap_p) InitialChargeMeter(batt_cap_p, &batt_cap_ma, nullptr, &batt_capacity);
    if (load_p) InitialLoadMeter(load_p, &load_ma, nullptr, &output_load);
    // Temperature is not among these: its scale depends on the unit, not on a nominal value, and
    // is set by ApplyTemperatureScale.
    InitInVoltGauge();
    InitInFreqGauge();
    InitBattVoltGauge();
    InitOutVoltGauge();
    InitOutFreqGauge();
}

// Shows the identity texts and ratings that differ from the caches. A changed nominal voltage or
// frequency also means a new scale, so its gauge is set up and drawn again; VA and power have only
// a label.
void display_ups_config() {
    const UpsBuffer* r = lpUpsBuffer;
    if (!r) return;
    if (TextChanged(cUpsManufacturer, r->upsIdentManufacturer)) SetLabelText(id_manu, cUpsManufacturer);
    if (TextChanged(cUpsModel, r->upsIdentModel)) SetLabelText(id_model, cUpsModel);
    if (TextChanged(cUpsFWVersion, r->upsIdentUPSSoftwareVersion)) SetLabelText(id_firm, cUpsFWVersion);
    if (TextChanged(cUpsIdentificationName, r->upsIdentName)) SetLabelText(wid_id, cUpsIdentificationName);
    if (TextChanged(cUpsSerialNo, r->vekSerialNo)) SetLabelText(wid_serial, cUpsSerialNo);
    if (r->upsConfigInputVoltage != wUpsInputVolt) {
        wUpsInputVolt = r->upsConfigInputVoltage;
        SetText(cg_in_v, RatingVoltText(wUpsInputVolt));
        InitInVoltGauge();
    }
    if (r->upsConfigInputFreq != wUpsInputFreq) {
        wUpsInputFreq = r->upsConfigInputFreq;
        SetText(cg_in_f, RatingFreqText(wUpsInputFreq));
        InitInFreqGauge();
    }
    if (r->upsConfigOutputVoltage != wUpsOutputVolt) {
        wUpsOutputVolt = r->upsConfigOutputVoltage;
        SetText(cg_out_v, RatingVoltText(wUpsOutputVolt));
        InitOutVoltGauge();
    }
    if (r->upsConfigOutputFreq != wUpsOutputFreq) {
        wUpsOutputFreq = r->upsConfigOutputFreq;
        SetText(cg_out_f, RatingFreqText(wUpsOutputFreq));
        InitOutFreqGauge();
    }
    if (r->upsConfigOutputVA != wUpsOutputVA) {
        wUpsOutputVA = r->upsConfigOutputVA;
        SetText(cg_out_a, RatingVAText(wUpsOutputVA));
    }
    if (r->upsConfigOutputPower != wUpsOutputPower) {
        wUpsOutputPower = r->upsConfigOutputPower;
        SetText(cg_out_p, RatingPowerText(wUpsOutputPower));
    }
    // The nominal battery voltage has no label here, only the gauge scale that depends on it.
    if (r->vekConfigBattVolt != wUpsConfigBattVoltage) {
        wUpsConfigBattVoltage = r->vekConfigBattVolt;
        InitBattVoltGauge();
    }
}

void DisplayUPSEvent(int k) {
    // The number indexes both eventType and eventRed.
    if (k < 0 || k >= EVENT_TYPES) return;
    // The second line holds the newest event. Its text and colour move up to the first line before
    // being overwritten, so the last two events stay readable.
    if (wlast_event1 && wlast_event2) {
        SetLabelText(wlast_event1, GetLabelText(wlast_event2).c_str());
        SetForeground(wlast_event1, GetForeground(wlast_event2));
    }
    SetColoured(wlast_event2, eventType[k], eventRed[k]);
}

// With reset nonzero the caches first return to their start values, so alarms still standing in
// the record are reported again.
void CheckEvent(int reset) {
    if (reset) {
        nAlarmDescr = 0;
        nTestResultsSummary = 6;
        nOutputSource = 3;
    }
    const UpsBuffer* r = lpUpsBuffer;
    if (!r) return;
    // What changed while the record was gone is not known: its successor is
    // taken as it stands, and nothing is derived from the gap itself.
    if (SuccessorTaken()) {
        nAlarmDescr = static_cast<int>(r->vekUpsAlarmDescr);
        nTestResultsSummary = r->upsTestResultsSummary;
        nOutputSource = r->upsOutputSource;
        return;
    }
    // With the record gone the caches stay as they are and no events are shown.
    if (ShownRecordGone()) return;
    EventCaches caches{static_cast<uint32_t>(nAlarmDescr), nTestResultsSummary, nOutputSource};
    for (int k : DeriveEvents(&caches, r->vekUpsAlarmDescr, r->upsTestResultsSummary, r->upsOutputSource))
        DisplayUPSEvent(k);
    // DeriveEvents updated its own copies; storing them keeps the next tick from reporting the
    // same changes again.
    nAlarmDescr = static_cast<int>(caches.alarms);
    nTestResultsSummary = caches.testResult;
    nOutputSource = caches.outputSource;
}

void disp_line_status() {
    const UpsBuffer* r = lpUpsBuffer;
    if (!r) return;
    const std::string gone = GoneText();
    if (!gone.empty()) {
        // The same words are already on display, so the labels are not set again each second.
        if (goneShown == gone) return;
        goneShown = gone;
        for (Widget line : {in_msg, out_msg, batt_msg}) SetColoured(line, gone.c_str(), true);
        // Shown again in full once the record is back.
        status_l = status_r = -1;
        return;
    }
    goneShown.clear();
    const int alarms = static_cast<int>(r->vekUpsAlarmDescr);
    const int comm = static_cast<int>(r->nCommStatus);
    // Both words unchanged means the lines stand. The -1 start values, set again after a gap, make
    // the first reading differ.
    if (alarms == status_l && comm == status_r) return;
    status_l = alarms;
    status_r = comm;
    const LineStatus s = LineStatusFor(r->vekUpsAlarmDescr, r->nCommStatus, r->upsOutputSource);
    SetColoured(in_msg, s.input, s.inputRed);
    SetColoured(out_msg, s.output, s.outputRed);
    SetColoured(batt_msg, s.battery, s.batteryRed);
}

// Serves two callers: the widget tree, which passes the new label, and RefreshMainWindow, which
// passes null just to rewrite the text. The first label given is kept.
void countdown_dsp_create_cb(Widget widget, XtPointer, XtPointer) {
    if (widget && !countdown_dsp) countdown_dsp = widget;
    if (countdown_dsp && lpUpsBuffer) SetText(countdown_dsp, CountdownText(lpUpsBuffer->vekCountdownTimer));
}

void switch_countdown_cb(Widget widget, XtPointer, XtPointer) {
    if (!lpUpsBuffer || !widget) return;
    // PauseCountdown takes no argument, so the new state is put into the record before the call.
    lpUpsBuffer->vekPauseCountdown = XmToggleButtonGetState(widget) ? 1 : 0;
    PauseCountdown();
}

namespace {
void ChooseDateFormat(int format) {
    if (lpUpsBuffer) lpUpsBuffer->nDateFormat = format;
    // The next refresh rewrites the date with the time already held in today.
    redisplay_main_test_date = 1;
}
}  // namespace

void preferences_date_format_1_cb(Widget, XtPointer, XtPointer) { ChooseDateFormat(1); }
void preferences_date_format_2_cb(Widget, XtPointer, XtPointer) { ChooseDateFormat(2); }
void preferences_date_format_3_cb(Widget, XtPointer, XtPointer) { ChooseDateFormat(3); }

namespace {
// The unit in wmz_temp_c on the gauge; label and needle follow next refresh.
void ShowTemperatureUnit() {
    ApplyTemperatureScale();
    // The tick labels are part of the face, so a change of unit needs the face drawn anew, not
    // just the needle.
    if (CanDraw(batt_temp_p)) ShowGauge(batt_temp_p, &bt_t_ga);
    // With both caches at -1 the next refresh sees a change and converts the reading into the new
    // unit.
    batt_t = -1.0f;
    batt_t_read = -1.0f;
}
}  // namespace

// The operator's switch: the only place the unit is written into the record.
void batt_temp_v_cb(Widget, XtPointer, XtPointer) {
    wmz_temp_c = wmz_temp_c == 1 ? 0 : 1;
    if (lpUpsBuffer) lpUpsBuffer->nTempCelsius = wmz_temp_c;
    ShowTemperatureUnit();
}

void RefreshMainWindow() {
    UpsBuffer* r = lpUpsBuffer;
    if (!r) return;
    // Follows the current record before display_ups_config runs, since the gauge scales are read
    // through this pointer.
    lpShownUpsBuffer = r;
    ShowTitle();
    // A record that is gone keeps its last values on display (or, never
    // there, the tree's placeholders): only the status lines tell.
    if (ShownRecordGone()) {
        disp_line_status();
        return;
    }
    if (first) {
        first = 0;
        // What the record holds is shown; nothing is written back (a record
        // is not the operator: only the operator's actions write or save).
        wmz_temp_c = r->nTempCelsius == 1 ? 1 : 0;
        ShowTemperatureUnit();
        RedrawGauge(in_volt_p, &in_v_ga);
        RedrawGauge(in_freq_p, &in_f_ga);
        RedrawGauge(batt_volt_p, &bt_v_ga);
        RedrawGauge(batt_temp_p, &bt_t_ga);
        RedrawGauge(out_volt_p, &out_v_ga);
        RedrawGauge(out_freq_p, &out_f_ga);
        // False keeps the toggle from calling switch_countdown_cb, which would write the state
        // back into the record and send it on.
        if (switch_countdown) XmToggleButtonSetState(switch_countdown, r->vekPauseCountdown != 0, False);
    }
    display_ups_config();

    const float inVolt = static_cast<float>(r->upsInputVoltage[0]);
    if (inVolt != input_v) {
        input_v = inVolt;
        SetText(in_volt_v, VoltText(input_v));
        Needle(in_volt_p, &in_v_ga);
    }
    // Tenths become hertz: 599 gives 59.9. The cast to float comes before the comparison because
    // input_f is a float; a double 59.9 would differ from it on every tick.
    const float inFreq = static_cast<float>(r->upsInputFrequency[0] / 10.0);
    if (inFreq != input_f) {
        input_f = inFreq;
        SetText(in_freq_v, FreqText(input_f));
        Needle(in_freq_p, &in_f_ga);
    }
    if (r->upsBatteryVoltage != batt_v_int32) {
        batt_v_int32 = r->upsBatteryVoltage;
        batt_v = static_cast<float>(batt_v_int32 / 10.0);
        SetText(batt_volt_v, BattVoltText(batt_v));
        Needle(batt_volt_p, &bt_v_ga);
    }
    const float temp = static_cast<float>(r->upsBatteryTemperature);
    // Compares the reading as it came, in Celsius. batt_t may hold Fahrenheit, so it can't be used
    // to detect a change.
    if (temp != batt_t_read) {
        batt_t_read = temp;
        const bool fahrenheit = wmz_temp_c == 0;
        SetText(batt_temp_v, TempText(r->upsBatteryTemperature, fahrenheit));
        batt_t = static_cast<float>(ShownTemperature(r->upsBatteryTemperature, fahrenheit));
        Needle(batt_temp_p, &bt_t_ga);
    }
    const float outVolt = static_cast<float>(r->upsOutputVoltage[0]);
    if (outVolt != output_v) {
        output_v = outVolt;
        SetText(out_volt_v, VoltText(output_v));
        Needle(out_volt_p, &out_v_ga);
    }
    const float outFreq = static_cast<float>(r->upsOutputFrequency / 10.0);
    if (outFreq != output_f) {
        output_f = outFreq;
        SetText(out_freq_v, FreqText(output_f));
        Needle(out_freq_p, &out_f_ga);
    }
    if (r->upsTestResultsSummary != wUpsTestResultsSummary) {
        wUpsTestResultsSummary = r->upsTestResultsSummary;
        bool red = false;
        const char* text = TestStatusText(wUpsTestResultsSummary, &red);
        SetColoured(wtest_status, text, red);
    }
    if (r->upsTestStartTime != dwUpsTestStartTime || r->upsTestElapsedTime != dwUpsTestElapsedTime ||
        redisplay_main_test_date == 1) {
        if (redisplay_main_test_date == 1) {
            redisplay_main_test_date = 0;
        } else {
            // The date shown is the moment this manager noticed the new test times, taken from the
            // local clock and not from the record.
            const time_t now = time(nullptr);
            localtime_r(&now, &today);
        }
        dwUpsTestStartTime = r->upsTestStartTime;
        dwUpsTestElapsedTime = r->upsTestElapsedTime;
        SetText(wtest_date, TestDateText(today, r->nDateFormat));
    }
    // Without communication the charge and load words are the last ones read:
    // their labels say they are not current.
    const bool stale = (r->vekUpsAlarmDescr & ALARM_COMM_LOST) || (r->nCommStatus & 1u);
    // Acts only when the state flips, so the stale texts are written once and not every tick.
    if (stale != staleShown) {
        staleShown = stale;
        if (stale) {
            SetText(batt_cap_l, STALE_CHARGE_TEXT);
            SetText(load_l, STALE_LOAD_TEXT);
        } else {
            // Shown again from the record.
            remain_time = -1.0f;
            // Values of -1 make the charge and load blocks below see a change, so the real numbers
            // return in this same pass.
            batt_capacity = -1;
            output_load = -1;
        }
    }
    // Charge and minutes share one label, so a change in either rewrites it. While stale, this is
    // skipped so that the stale text is not overwritten.
    if (!stale && (r->upsEstimatedChargeRemaining != batt_capacity ||
                   static_cast<float>(r->upsEstimatedMinutesRemaining) != remain_time)) {
        batt_capacity = r->upsEstimatedChargeRemaining;
        remain_time = static_cast<float>(r->upsEstimatedMinutesRemaining);
        SetText(batt_cap_l, ChargeText(batt_capacity, r->upsEstimatedMinutesRemaining));
        if (CanDraw(batt_cap_p)) DisplayChargeMeter(batt_cap_p, &batt_cap_ma, nullptr);
    }
    if (static_cast<float>(r->upsSecondsOnBattery) != secs) {
        secs = static_cast<float>(r->upsSecondsOnBattery);
        SetText(sec_on_battery, SecondsOnBatteryText(r->upsSecondsOnBattery));
    }
    if (!stale && r->upsOutputPercentLoad[0] != output_load) {
        output_load = r->upsOutputPercentLoad[0];
        SetText(load_l, LoadText(output_load));
        if (CanDraw(load_p)) DisplayLoadMeter(load_p, &load_ma, nullptr);
    }
    disp_line_status();
    if (r->vekCountdownTimer != wCountdownTimer) {
        // Null arguments rewrite the countdown label from the record, if the label has been
        // created.
        countdown_dsp_create_cb(nullptr, nullptr, nullptr);
        wCountdownTimer = r->vekCountdownTimer;
    }
}

namespace {
// A toolkit timeout fires once; update_proc arms the next one itself.
void TimerExpired(XtPointer, XtIntervalId*) { update_proc(); }
}  // namespace

void SetTickContext(XtAppContext context) { tickContext = context; }

// One tick. Segments are checked first so the later steps read attached memory, and CheckEvent
// runs before the refresh. The next tick is armed after the work, so the spacing is a second plus
// the time the work took.
void update_proc() {
    if (timer_runing != 1) {
        timer_runing = 1;
        // A segment made anew is attached again before anything reads it.
        CheckSegments();
        if (Scope_create == 1) wmzScope();
        if (Analyze_create == 1) wmzAnalyze();
        if (Block_create == 0) {
            wmz_Block_input_num = -1;
            wmz_Block_output_num = -1;
            wmz_Block_outputload_num = -1;
        } else {
            Block_timer();
        }
        CheckEvent(0);
        // Dialogs such as the identification one set TimerCanRun to 0 while open. That holds back
        // only the refresh; events and segment checks go on.
        if (TimerCanRun == 1) {
            RefreshMainWindow();
            if (panel) XFlush(XtDisplay(panel));
        }
        timer_runing = 0;
    }
    if (tickContext) XtAppAddTimeOut(tickContext, TICK_MS, TimerExpired, nullptr);
}

// Puts the caches and flags back to the values they are defined with, so the next refresh shows
// everything as new. A cache added above needs its start value here too. Clearing tickContext also
// stops update_proc from arming further ticks.
void ResetMainScreen() {
    input_v = input_f = output_v = output_f = -1.0f;
    batt_t = -1.0f;
    batt_t_read = -1.0f;
    batt_v = 0.0f;
    batt_v_int32 = 0;
    batt_capacity = output_load = -1;
    remain_time = secs = -1.0f;
    wUpsTestResultsSummary = dwUpsTestStartTime = dwUpsTestElapsedTime = -1;
    wCountdownTimer = 0;
    status_l = status_r = -1;
    nAlarmDescr = 0;
    nTestResultsSummary = 6;
    nOutputSource = 3;
    first = 1;
    redisplay_main_test_date = 0;
    wmz_temp_c = 1;
    timer_runing = 0;
    for (char* c : {cUpsManufacturer, cUpsModel, cUpsFWVersion, cUpsIdentificationName, cUpsSerialNo})
        std::strcpy(c, "~");
    wUpsInputVolt = wUpsInputFreq = wUpsOutputVolt = wUpsOutputFreq = -1;
    wUpsOutputVA = wUpsOutputPower = wUpsConfigBattVoltage = -1;
    tickContext = nullptr;
    goneShown.clear();
    staleShown = false;
    titleShown.clear();
}

namespace {
// The names under which the widget tree finds its callbacks. Mrm resolves them by text, so a
// callback used in the tree must have its entry here.
const MrmRegisterArg kMainWindow[] = {
    ZL_REGISTER_WIDGETS(ZL_MAIN_WIDGETS)
    ZL_CALLBACK(countdown_dsp_create_cb),
    ZL_CALLBACK(switch_countdown_cb),
    ZL_CALLBACK(preferences_date_format_1_cb),
    ZL_CALLBACK(preferences_date_format_2_cb),
    ZL_CALLBACK(preferences_date_format_3_cb),
    ZL_CALLBACK(batt_temp_v_cb),
};
}  // namespace

const CallbackList main_window_callbacks = MakeCallbackList("main_window", kMainWindow, ForgetMainWidgets);
