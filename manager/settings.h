// The settings dialog in its two variants: the UNIX one takes the UPS port
// as a device path, the _95 one as an index into "COM1".."COM4", chosen on
// each opening from the record's platform text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "create.h"
#include "upsbuffer.h"
#include "util.h"

// 1 while the UNIX variant is in use; only the settings opener changes it.
extern int popup_unix;
// Entry i stands for COM index i.
extern const char* const comportType[4];
constexpr int COM_PORTS = 4;

// A widget of both variants: its UNIX name and its twin with _95 added.
#define ZL_SETTINGS_TWIN(W, name) W(name##_create_cb, name) W(name##_95_create_cb, name##_95)
#define ZL_SETTINGS_TWINS(W)                                                                              \
    ZL_SETTINGS_TWIN(W, alarm_interval) ZL_SETTINGS_TWIN(W, alarm_interval_s)                             \
    ZL_SETTINGS_TWIN(W, alarm_delay) ZL_SETTINGS_TWIN(W, alarm_delay_s)                                   \
    ZL_SETTINGS_TWIN(W, off_delay) ZL_SETTINGS_TWIN(W, off_delay_s)                                       \
    ZL_SETTINGS_TWIN(W, shutdown_limit) ZL_SETTINGS_TWIN(W, shutdown_limit_s)                             \
    ZL_SETTINGS_TWIN(W, shutdown_client) ZL_SETTINGS_TWIN(W, shutdown_client_s)                           \
    ZL_SETTINGS_TWIN(W, exec_time) ZL_SETTINGS_TWIN(W, exec_time_s)                                       \
    ZL_SETTINGS_TWIN(W, shutdown_file)

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
// The toggles and the COM list are stored by hand-written creation callbacks.
#define ZL_SETTINGS_WIDGETS(W, A)                                                                         \
    ZL_SETTINGS_TWINS(W)                                                                                  \
    W(settings_shell_95_create_cb, settings_shell_95)                                                     \
    W(comm_port_create_cb, comm_port) W(comm_port_com_create_cb, comm_port_com)                           \
    W(comm_port_usb_95_create_cb, comm_port_usb_95) W(comm_port_com_shell_create_cb, comm_port_com_shell)

ZL_DECLARE_WIDGETS(ZL_SETTINGS_WIDGETS)

// Inverse toggles (set means the function is off) and the COM list's box.
extern Widget switch_dis_popup_message, switch_dis_popup_message_95, dis_down_procedure, dis_down_procedure_95,
    switch_dis_auto_savefile_95, comm_port_com_list;

// ---- Plain rules (no display needed) ----

// The platform text read within its 32 bytes.
std::string PlatformText(const UpsBuffer& record);
// "UNIX" exactly: the UNIX variant.
bool IsUnixPlatform(const UpsBuffer& record);
// One of "OS/2", "Windows 3.1x", "Windows 95", "Windows NT": the port is a COM index.
bool IsComPlatform(const UpsBuffer& record);
// The 32-bit index kept in the first bytes of a port field.
int32_t ComIndexOf(const char* field);
void SetComIndex(char* field, int32_t index);
// The index of a COM text in comportType; -1 for none.
int ComIndexOfText(const std::string& text);
// A COM index above 3 (as unsigned) is logged under tag and replaced by
// fallback in the field; the index then in the field.
int SafeComIndex(char* field, const char* tag, const char* line, int fallback);

// The six number entries: one row each, bound to their fields in both
// variants, with the entry check's warnings.
struct SettingsNumber {
    FieldBinding field[2];  // UNIX, _95
    const char* warnBelow;  // formatted with the minimum
    const char* warnAbove;  // formatted with the maximum
};
constexpr int SETTINGS_NUMBERS = 6;
extern const SettingsNumber settingsNumbers[SETTINGS_NUMBERS];
// Row r of variant v (0 UNIX, 1 _95) as a util NumberEntry.
NumberEntry SettingsNumberEntry(int row, int variant);
// What OK of a variant checks and stores: the numbers, the shutdown command
// and the inverse toggles (the port is handled by its variant).
const std::vector<FieldBinding>& SettingsFields(int variant);
constexpr int UPS_PORT_LONGEST = 63;

// ---- Callbacks of the widget tree ----
void settings_shell_cb(Widget widget, XtPointer client, XtPointer call);
void settings_ok_cb(Widget widget, XtPointer client, XtPointer call);
void set_default_cb(Widget widget, XtPointer client, XtPointer call);
void popup_comm_port_com_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_comm_port_com_shell_cb(Widget widget, XtPointer client, XtPointer call);
void comm_port_com_list_create_cb(Widget widget, XtPointer client, XtPointer call);
#define ZL_SETTINGS_NUMBER_DECLARE(name)                        \
    void name##_cb(Widget, XtPointer, XtPointer);               \
    void name##_95_cb(Widget, XtPointer, XtPointer);            \
    void name##_s_cb(Widget, XtPointer, XtPointer);             \
    void name##_s_95_cb(Widget, XtPointer, XtPointer);
ZL_SETTINGS_NUMBER_DECLARE(alarm_interval)
ZL_SETTINGS_NUMBER_DECLARE(alarm_delay)
ZL_SETTINGS_NUMBER_DECLARE(off_delay)
ZL_SETTINGS_NUMBER_DECLARE(shutdown_limit)
ZL_SETTINGS_NUMBER_DECLARE(shutdown_client)
ZL_SETTINGS_NUMBER_DECLARE(exec_time)
#undef ZL_SETTINGS_NUMBER_DECLARE
void switch_dis_popup_message_cb(Widget, XtPointer, XtPointer);
void switch_dis_popup_message_95_cb(Widget, XtPointer, XtPointer);
void switch_dis_down_procedure_cb(Widget, XtPointer, XtPointer);
void switch_dis_down_procedure_95_cb(Widget, XtPointer, XtPointer);
void switch_dis_auto_savefile_95_cb(Widget, XtPointer, XtPointer);
void switch_dis_popup_message_cr_cb(Widget, XtPointer, XtPointer);
void sw_dis_popup_message_95_cr_cb(Widget, XtPointer, XtPointer);
void dis_down_procedure_create_cb(Widget, XtPointer, XtPointer);
void dis_down_procedure_95_create_cb(Widget, XtPointer, XtPointer);
void sw_dis_auto_savefile_95_cr_cb(Widget, XtPointer, XtPointer);

// Internal steps of the opener, OK and Default, by variant. The OK steps
// return false (and store nothing) when a value is refused.
void settings_shell_unix_cb(Widget dialog);
void settings_shell_95_cb();
bool settings_ok_unix();
bool settings_ok_95();
void set_default_unix();
void set_default_95();
