// Widget handles of the main window: each named widget's creation callback
// stores the widget in the global of the same name (six carry a 'w' in front).
#pragma once

#include <X11/Intrinsic.h>

// X(widget name, global): the creation callback is NAME_create_cb.
#define ZL_MAIN_WIDGETS(X)                                                                   \
    X(panel, panel) X(logo, logo)                                                            \
    X(in_volt_g, in_volt_g) X(in_volt_p, in_volt_p) X(in_volt_v, in_volt_v)                  \
    X(in_freq_g, in_freq_g) X(in_freq_p, in_freq_p) X(in_freq_v, in_freq_v)                  \
    X(in_msg_f, in_msg_f) X(in_msg, in_msg)                                                  \
    X(batt_volt_g, batt_volt_g) X(batt_volt_p, batt_volt_p) X(batt_volt_v, batt_volt_v)      \
    X(batt_temp_g, batt_temp_g) X(batt_temp_p, batt_temp_p) X(batt_temp_v, batt_temp_v)      \
    X(batt_msg_f, batt_msg_f) X(batt_msg, batt_msg)                                          \
    X(batt_cap_g, batt_cap_g) X(batt_cap_p, batt_cap_p) X(batt_cap_l, batt_cap_l)            \
    X(out_volt_g, out_volt_g) X(out_volt_p, out_volt_p) X(out_volt_v, out_volt_v)            \
    X(out_freq_g, out_freq_g) X(out_freq_p, out_freq_p) X(out_freq_v, out_freq_v)            \
    X(out_msg_f, out_msg_f) X(out_msg, out_msg)                                              \
    X(load_g, load_g) X(load_p, load_p) X(load_l, load_l)                                    \
    X(id_manu, id_manu) X(id_model, id_model) X(id_firm, id_firm)                            \
    X(id_id, wid_id) X(id_serial, wid_serial)                                                \
    X(cg_in_v, cg_in_v) X(cg_in_f, cg_in_f) X(cg_out_v, cg_out_v) X(cg_out_f, cg_out_f)      \
    X(cg_out_a, cg_out_a) X(cg_out_p, cg_out_p)                                              \
    X(test_status, wtest_status) X(test_date, wtest_date)                                    \
    X(last_event1, wlast_event1) X(last_event2, wlast_event2)                                \
    X(sec_on_battery, sec_on_battery) X(switch_countdown, switch_countdown)                  \
    X(ups_time_remain, ups_time_remain) X(ups_charge_remain, ups_charge_remain)

#define ZL_DECLARE_WIDGET(name, global) \
    extern Widget global;               \
    void name##_create_cb(Widget widget, XtPointer client, XtPointer call);
ZL_MAIN_WIDGETS(ZL_DECLARE_WIDGET)
#undef ZL_DECLARE_WIDGET

// countdown_dsp's creation callback also shows the countdown (main window).
extern Widget countdown_dsp;

// Every widget handle back to null (a test fetches the tree again).
void ForgetMainWidgets();
