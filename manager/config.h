// The UPS configuration dialog: which choices a model and firmware offer,
// the transfer-voltage table /etc/zoltplus/ZOLTPRO.TSF, the replacement
// date with its stepper and the six list pop-ups. OK sends only what changed.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

#include "create.h"
#include "util.h"
#include "upsbuffer.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_CONFIG_WIDGETS(W, A)                                                                     \
    W(config_shell_create_cb, config_shell)                                                         \
    A(audi_toggle_create_cb, audi_toggle, 4) A(sensitive_toggle_create_cb, sensitive_toggle, 3)    \
    A(acrecovery_toggle_create_cb, acrecovery_toggle, 2)                                            \
    W(battery_low_time_create_cb, battery_low_time) W(battery_low_time_shell_cr_cb, battery_low_time_shell) \
    W(low_transfer_create_cb, low_transfer) W(low_transfer_shell_create_cb, low_transfer_shell)    \
    W(high_transfer_create_cb, high_transfer) W(high_transfer_shell_create_cb, high_transfer_shell) \
    W(battery_replace_date_create_cb, battery_replace_date)                                         \
    W(battery_replace_date_s_cr_cb, battery_replace_date_s)                                         \
    W(cfg_silence_alarm_e_create_cb, cfg_silence_alarm_e)                                           \
    W(cfg_silence_alarm_shell_cr_cb, cfg_silence_alarm_shell)                                       \
    W(cfg_selftest_sch_e_create_cb, cfg_selftest_sch_e)                                             \
    W(cfg_selftest_sch_shell_cr_cb, cfg_selftest_sch_shell)                                         \
    W(cfg_battery_life_e_create_cb, cfg_battery_life_e)                                             \
    W(cfg_battery_life_shell_cr_cb, cfg_battery_life_shell)                                         \
    W(dis_battery_life_warn_create_cb, dis_battery_life_warn)                                       \
    W(battery_low_time_pb_create_cb, battery_low_time_pb) W(low_transfer_pb_create_cb, low_transfer_pb) \
    W(high_transfer_pb_create_cb, high_transfer_pb)                                                 \
    W(cfg_silence_alarm_pb_create_cb, cfg_silence_alarm_pb)                                         \
    W(cfg_selftest_sch_pb_create_cb, cfg_selftest_sch_pb)                                           \
    W(cfg_battery_life_pb_create_cb, cfg_battery_life_pb)

ZL_DECLARE_WIDGETS(ZL_CONFIG_WIDGETS)

// The selection boxes of the six list pop-ups, stored by their list create
// callbacks (which also bind the boxes' OK and Cancel).
extern Widget battery_low_time_list, low_transfer_list, high_transfer_list, cfg_silence_alarm_list,
    cfg_selftest_sch_list, cfg_battery_life_list;

// ---- Choice tables (code: what the record holds) ----
extern const Choice batterylifeType[6];
extern const Choice selftestschType[4];
extern const Choice silencealarmType[4];
// The transfer choices of the last matching line of ZOLTPRO.TSF.
extern char lowtransferType[4][6];
extern char hightransferType[4][6];
extern int transfer_list_num;
// A list pop-up opens only while its flag is 1.
extern int battery_life_popup, selftest_sch_popup, silence_alarm_popup, battery_low_time_popup,
    low_transfer_popup, high_transfer_popup;

// ---- Model and firmware rules ----
// Which controls the dialog offers for a model text and a firmware version.
struct ConfigChoices {
    bool audible[4];
    bool sensitivity;   // the three sensitivity toggles
    bool restart;       // both restart toggles
    bool selfTest;
    bool silence;
    bool batteryLife;   // the battery-life entry and list and the warning switch
    bool lowBattTime;
    bool transfer;      // low and high transfer entries and lists
    bool extendedFirmware;
};
bool ExtendedFamily(const char* model);
bool ExtendedFirmware(const char* firmware);
ConfigChoices ConfigChoicesFor(const char* model, const char* firmware);

// ---- The transfer-voltage file ----
constexpr const char* TSF_FILE = "/etc/zoltplus/ZOLTPRO.TSF";
constexpr const char* TSF_READ_ERROR_TEXT = "Read Transfer Voltages Error!";
// One line of the file, in fixed columns.
struct TransferVoltRecord {
    char model[27];
    int count;  // N, 1..4
    int voltage;
    int low[4];
    int high[4];
};
// 0 and the record for a well-formed line (75 columns, '*' in column 75,
// blanks and digits where the columns say, N 1..4); 1 for a line without the
// '*' (it ends the table); -1 for a malformed line.
int ParseTransferLine(const std::string& line, TransferVoltRecord* record);
// Fills the transfer tables for the record shown from the file: 1 when a
// line for its model (blanks left out) and nominal input voltage was found.
int get_transfer_volt();
// The same on another file (tests).
int GetTransferVoltFrom(const char* path, const UpsBuffer& record);

// ---- The replacement date ----
// Whole days since 1970-01-01 shown by the date format ("" for none).
std::string ReplaceDateText(int days, int dateFormat);
// The days of a typed date in the format's order; -1 when it is no date.
long ReplaceDateDays(const std::string& text, int dateFormat);

// ---- The dialog as plain functions ----
// Typed numbers above these are not sent.
constexpr int CONFIG_MAX_LOW_BATT_TIME = 99;  // minutes
constexpr int CONFIG_MAX_TRANSFER = 999;      // volts
// The record into the controls, the rules applied (steps of the opening
// after GetConfigData).
void FillConfigDialog(UpsBuffer& record);
// Every changed value stored and sent in its order; in local mode the
// configuration file is written.
void ConfigOk(UpsBuffer& record);

// ---- Callbacks ----
void config_shell_cb(Widget widget, XtPointer client, XtPointer call);
void config_ok_cb(Widget widget, XtPointer client, XtPointer call);
void battery_replace_date_s_cb(Widget widget, XtPointer client, XtPointer call);
void switch_dis_battery_life_warn_cb(Widget widget, XtPointer client, XtPointer call);
// The dialog unmapped: its list pop-ups close too.
void config_shell_unmap_cb(Widget widget, XtPointer client, XtPointer call);
void popup_battery_low_time_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_low_transfer_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_high_transfer_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_cfg_silence_alarm_sh_cb(Widget widget, XtPointer client, XtPointer call);
void popup_cfg_selftest_sch_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_cfg_battery_life_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_battery_low_time_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_low_transfer_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_high_transfer_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_cfg_silence_alarm_sh_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_cfg_selftest_sch_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_cfg_battery_life_shell_cb(Widget widget, XtPointer client, XtPointer call);
void battery_low_time_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void low_transfer_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void high_transfer_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void cfg_silence_alarm_list_cr_cb(Widget widget, XtPointer client, XtPointer call);
void cfg_selftest_sch_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void cfg_battery_life_list_create_cb(Widget widget, XtPointer client, XtPointer call);
