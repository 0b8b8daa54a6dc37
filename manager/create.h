// Widget handles: each named widget's creation callback stores the widget in
// a global, so code reaches widgets by name. Every window keeps its widgets in
// one list of one shape:
//   W(create callback, global)          one widget
//   A(create callback, global, count)   an array; the tree passes the slot
//                                       number (integer) as client data
// and the macros below declare, define, register and forget a whole list.
// Creation callbacks that do more than store the handle are written by hand
// and registered beside the list.
#pragma once

#include <X11/Intrinsic.h>

#define ZL_WIDGET_DECLARE(cb, global) \
    extern Widget global;             \
    void cb(Widget widget, XtPointer client, XtPointer call);
#define ZL_WIDGET_ARRAY_DECLARE(cb, global, count) \
    extern Widget global[count];                   \
    void cb(Widget widget, XtPointer client, XtPointer call);

#define ZL_WIDGET_DEFINE(cb, global) \
    Widget global = nullptr;         \
    void cb(Widget widget, XtPointer, XtPointer) { global = widget; }
#define ZL_WIDGET_ARRAY_DEFINE(cb, global, count)                                   \
    Widget global[count] = {};                                                      \
    void cb(Widget widget, XtPointer client, XtPointer) {                           \
        const int slot = client ? *static_cast<int*>(client) : -1;                  \
        if (slot >= 0 && slot < (count)) global[slot] = widget;                     \
    }

#define ZL_WIDGET_FORGET(cb, global) global = nullptr;
#define ZL_WIDGET_ARRAY_FORGET(cb, global, count) \
    for (Widget & each : global) each = nullptr;

#define ZL_DECLARE_WIDGETS(LIST) LIST(ZL_WIDGET_DECLARE, ZL_WIDGET_ARRAY_DECLARE)
#define ZL_DEFINE_WIDGETS(LIST) LIST(ZL_WIDGET_DEFINE, ZL_WIDGET_ARRAY_DEFINE)
#define ZL_FORGET_WIDGETS(LIST) LIST(ZL_WIDGET_FORGET, ZL_WIDGET_ARRAY_FORGET)

// The main window (six globals carry a 'w' in front of the widget's name).
#define ZL_MAIN_WIDGETS(W, A)                                                                \
    W(panel_create_cb, panel) W(logo_create_cb, logo)                                        \
    W(in_volt_g_create_cb, in_volt_g) W(in_volt_p_create_cb, in_volt_p)                      \
    W(in_volt_v_create_cb, in_volt_v)                                                        \
    W(in_freq_g_create_cb, in_freq_g) W(in_freq_p_create_cb, in_freq_p)                      \
    W(in_freq_v_create_cb, in_freq_v)                                                        \
    W(in_msg_f_create_cb, in_msg_f) W(in_msg_create_cb, in_msg)                              \
    W(batt_volt_g_create_cb, batt_volt_g) W(batt_volt_p_create_cb, batt_volt_p)              \
    W(batt_volt_v_create_cb, batt_volt_v)                                                    \
    W(batt_temp_g_create_cb, batt_temp_g) W(batt_temp_p_create_cb, batt_temp_p)              \
    W(batt_temp_v_create_cb, batt_temp_v)                                                    \
    W(batt_msg_f_create_cb, batt_msg_f) W(batt_msg_create_cb, batt_msg)                      \
    W(batt_cap_g_create_cb, batt_cap_g) W(batt_cap_p_create_cb, batt_cap_p)                  \
    W(batt_cap_l_create_cb, batt_cap_l)                                                      \
    W(out_volt_g_create_cb, out_volt_g) W(out_volt_p_create_cb, out_volt_p)                  \
    W(out_volt_v_create_cb, out_volt_v)                                                      \
    W(out_freq_g_create_cb, out_freq_g) W(out_freq_p_create_cb, out_freq_p)                  \
    W(out_freq_v_create_cb, out_freq_v)                                                      \
    W(out_msg_f_create_cb, out_msg_f) W(out_msg_create_cb, out_msg)                          \
    W(load_g_create_cb, load_g) W(load_p_create_cb, load_p) W(load_l_create_cb, load_l)      \
    W(id_manu_create_cb, id_manu) W(id_model_create_cb, id_model)                            \
    W(id_firm_create_cb, id_firm)                                                            \
    W(id_id_create_cb, wid_id) W(id_serial_create_cb, wid_serial)                            \
    W(cg_in_v_create_cb, cg_in_v) W(cg_in_f_create_cb, cg_in_f)                              \
    W(cg_out_v_create_cb, cg_out_v) W(cg_out_f_create_cb, cg_out_f)                          \
    W(cg_out_a_create_cb, cg_out_a) W(cg_out_p_create_cb, cg_out_p)                          \
    W(test_status_create_cb, wtest_status) W(test_date_create_cb, wtest_date)                \
    W(last_event1_create_cb, wlast_event1) W(last_event2_create_cb, wlast_event2)            \
    W(sec_on_battery_create_cb, sec_on_battery)                                              \
    W(switch_countdown_create_cb, switch_countdown)                                          \
    W(ups_time_remain_create_cb, ups_time_remain)                                            \
    W(ups_charge_remain_create_cb, ups_charge_remain)

ZL_DECLARE_WIDGETS(ZL_MAIN_WIDGETS)

// countdown_dsp's creation callback also shows the countdown (main window).
extern Widget countdown_dsp;

// Every widget handle of every window back to null (a test fetches the tree
// again); each window's list is forgotten through its callback list.
void ForgetMainWidgets();
void ForgetAllWidgets();
