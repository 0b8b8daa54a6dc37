// The outlet-group dialog: the main group and up to seven switchable groups of
// the record shown, each with a name, a lamp and a switch button, and for the
// switchable ones a don't-care toggle and on/off-delay steppers. OK sends the
// changes (settings notices locally, one outlet change text remotely); the
// buttons switch a group at once.
#pragma once

#include <cstdint>
#include <string>
#include <X11/Intrinsic.h>

#include "create.h"
#include "meter.h"
#include "upsbuffer.h"

// Per delay kind of rows 2..8: the value field, its stepper and the companion
// label greyed with them.
#define ZL_OUTLET_DELAY_WIDGETS(W, kind, k)                                                   \
    W(Outlet_##kind##k##_create_cb, Outlet_##kind##k)                                        \
    W(Outlet_##kind##k##_s_create_cb, Outlet_##kind##k##_s)                                  \
    W(Outlet_##kind##k##_u_create_cb, Outlet_##kind##k##_u)
#define ZL_OUTLET_ROW_WIDGETS(W, k)                                                           \
    W(Outlet_text##k##_create_cb, Outlet_text##k)                                            \
    W(Outlet_toggle##k##_create_cb, Outlet_toggle##k)                                        \
    ZL_OUTLET_DELAY_WIDGETS(W, ondelay, k) ZL_OUTLET_DELAY_WIDGETS(W, offdelay, k)

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
// The lamps and buttons (Outlet_pic1.., Outlet_button1..) are stored by their
// expose callbacks.
#define ZL_OUTLET_WIDGETS(W, A)                                                               \
    W(Outlet_text1_create_cb, Outlet_text1)                                                  \
    ZL_OUTLET_ROW_WIDGETS(W, 2) ZL_OUTLET_ROW_WIDGETS(W, 3) ZL_OUTLET_ROW_WIDGETS(W, 4)       \
    ZL_OUTLET_ROW_WIDGETS(W, 5) ZL_OUTLET_ROW_WIDGETS(W, 6) ZL_OUTLET_ROW_WIDGETS(W, 7)       \
    ZL_OUTLET_ROW_WIDGETS(W, 8)

ZL_DECLARE_WIDGETS(ZL_OUTLET_WIDGETS)

// Dialog rows 1..8 (row k shows table row k-1).
#define ZL_OUTLET_EACH_ROW(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
#define ZL_OUTLET_EACH_SWITCHABLE(X) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
constexpr int OUTLET_DIALOG_ROWS = 8;

#define ZL_OUTLET_ROW_STATE(k)                                                                \
    extern int Outlet_##k, Outlet_##k##_candraw, Outlet_string##k;                           \
    extern Widget Outlet_pic##k, Outlet_button##k;                                           \
    extern MeterRecord Outlet_pic##k##_ma, Outlet_button##k##_ma;                            \
    void Outlet_pic##k##_expose_cb(Widget widget, XtPointer client, XtPointer call);         \
    void Outlet_button##k##_expose_cb(Widget widget, XtPointer client, XtPointer call);      \
    void Outlet_button##k##_activate_cb(Widget widget, XtPointer client, XtPointer call);
ZL_OUTLET_EACH_ROW(ZL_OUTLET_ROW_STATE)
#undef ZL_OUTLET_ROW_STATE

#define ZL_OUTLET_SWITCHABLE_CALLBACKS(k)                                                     \
    void Outlet_ondelay##k##_cb(Widget widget, XtPointer client, XtPointer call);            \
    void Outlet_offdelay##k##_cb(Widget widget, XtPointer client, XtPointer call);           \
    void switch_Outlet_toggle##k##_cb(Widget widget, XtPointer client, XtPointer call);
ZL_OUTLET_EACH_SWITCHABLE(ZL_OUTLET_SWITCHABLE_CALLBACKS)
#undef ZL_OUTLET_SWITCHABLE_CALLBACKS

// The dialog's own shell: parent of the shutdown question "Main Set" opens.
extern Widget shutdown_shell;

// ---- Plain rules ----
// The switchable group count of a record, held to the table (decision: a
// count read from a segment never indexes past the table).
int OutletRows(const UpsBuffer& record);
// A stepper's raw value after one step, mapped into its value set: the on
// delay cycles 0..3; the off delay goes 1, 3, 6, 9 (shown: the field's text
// before the step, which tells a step down from 3 from a step up from 1).
int OnDelayStepped(int raw);
int OffDelayStepped(int raw, const std::string& shown);
// The values a delay may take.
bool OnDelayAllowed(int value);
bool OffDelayAllowed(int value);
// A group name as it will be stored: the first 15 characters.
std::string OutletName(const std::string& typed);
// A name fit for the record and for an outlet change text: no ',', '[', ']'
// (the text's separators) and no control characters. 0, or -1 with *warning.
int CheckOutletName(const std::string& name, int group, std::string* warning);

// What the dialog shows for one table row, read from its widgets.
struct OutletTyped {
    std::string name;  // already cut to 15
    int dontCare;
    std::string onDelay, offDelay;  // the fields' texts
};
// The typed rows (0..7) checked against the record: every row that changes
// needs a fit name and, for a changed delay, a whole number within the
// stepper's value set. 0, or -1 with the first refusal's warning.
int CheckOutletRows(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], const UpsBuffer& record, std::string* warning);
// The outlet change text of the typed rows against the record (empty when
// nothing changed); the record's rows take the new values.
std::string OutletChangeText(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], UpsBuffer* record);
// A group is switched only after shutdown now's checks (real uid of root,
// communication with the UPS); the warning while communication is lost.
constexpr const char* OUTLET_COMM_LOST_TEXT = "Communication is lost now.\nCan not switch the outlet group.";
constexpr const char* OUTLET_QUESTION_TEXT =
    "Are you sure you want to immediately shut off the power to the specified outlets?";

// ---- Drawing ----
void wmzdrawlight(Widget area, MeterRecord* record, int state);
void wmzdrawbutton(Widget area, MeterRecord* record, int state, int label, int drawable);
// Frees the pixmaps and the graphics context while the display is open.
void ReleaseOutletDrawing();

// ---- Callbacks ----
void popup_Outlet_shell_cb(Widget widget, XtPointer client, XtPointer call);
void Outlet_ok_cb(Widget widget, XtPointer client, XtPointer call);
// The answer of a group's question box (client data: the row number text).
void callback(Widget widget, XtPointer client, XtPointer call);
// The question box of dialog row k (2..8), null until first shown (tests).
Widget OutletQuestion(int row);
