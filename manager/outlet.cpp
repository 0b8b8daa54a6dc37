/*
 * Runs the outlet dialog, where row k stands for OutletTable entry k - 1: row 1 is the main group,
 * the others can be switched. kRows ties each row to its widgets and drawing state, and helpers
 * taking k serve the callbacks made by macros. Switching acts at once, with a question before an
 * outlet goes off, while names, delays and don't-care flags wait for OK, which reads, checks and
 * then applies them by a local or a remote path. Lamps and buttons are drawn into pixmaps that
 * share one GC and palette, bound to the display in use.
 */
#include "outlet.h"

#include <cstdio>
#include <cstring>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "color.h"
#include "do_shut.h"
#include "kwenview.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_OUTLET_WIDGETS)

#define ZL_OUTLET_ROW_DEFINE(k)                                        \
    int Outlet_##k = 0, Outlet_##k##_candraw = 0;                      \
    Widget Outlet_pic##k = nullptr, Outlet_button##k = nullptr;        \
    MeterRecord Outlet_pic##k##_ma = {0, 0, nullptr, nullptr, None};   \
    MeterRecord Outlet_button##k##_ma = {0, 0, nullptr, nullptr, None};
ZL_OUTLET_EACH_ROW(ZL_OUTLET_ROW_DEFINE)
#undef ZL_OUTLET_ROW_DEFINE

// The button label numbers: dialog row 2 carries 3, row 8 carries 9.
int Outlet_string1 = 1, Outlet_string2 = 3, Outlet_string3 = 4, Outlet_string4 = 5, Outlet_string5 = 6,
    Outlet_string6 = 7, Outlet_string7 = 8, Outlet_string8 = 9;

Widget shutdown_shell = nullptr;

namespace {

// ---- The rows as data ----

struct DialogRow {
    // The members point at the globals, not at widgets, since kRows is built before any widget
    // exists. Row 1 has null pointers for its toggle and delays.
    Widget* text;
    Widget* toggle;
    Widget* delays[6];  // on field, stepper, companion; off field, stepper, companion
    Widget* pic;
    Widget* button;
    MeterRecord* picFace;
    MeterRecord* buttonFace;
    // 1 means on; other values draw and behave as off.
    int* state;
    // 0 for a row whose group the UPS lacks: its button gets a black label and is not drawn
    // pressed.
    int* candraw;
    int* label;
};

// Fills the last seven members of DialogRow by position, so its order must follow the order in the
// struct.
#define ZL_OUTLET_STATE(k) &Outlet_pic##k, &Outlet_button##k, &Outlet_pic##k##_ma, &Outlet_button##k##_ma, \
                           &Outlet_##k, &Outlet_##k##_candraw, &Outlet_string##k
#define ZL_OUTLET_SWITCHABLE_ROW(k)                                                                           \
    DialogRow{&Outlet_text##k,                                                                                \
              &Outlet_toggle##k,                                                                              \
              {&Outlet_ondelay##k, &Outlet_ondelay##k##_s, &Outlet_ondelay##k##_u, &Outlet_offdelay##k,       \
               &Outlet_offdelay##k##_s, &Outlet_offdelay##k##_u},                                             \
              ZL_OUTLET_STATE(k)},
// Index 0 unused: index k is dialog row k.
const DialogRow kRows[OUTLET_DIALOG_ROWS + 1] = {
    DialogRow{},
    DialogRow{&Outlet_text1, nullptr, {}, ZL_OUTLET_STATE(1)},
    ZL_OUTLET_EACH_SWITCHABLE(ZL_OUTLET_SWITCHABLE_ROW)};
#undef ZL_OUTLET_SWITCHABLE_ROW
#undef ZL_OUTLET_STATE

Widget outletDialog = nullptr;
// One question box per switchable row, made on first use and kept.
Widget questions[OUTLET_DIALOG_ROWS + 1] = {};

// Gives null both for a slot the row does not have and for a widget not created yet, so callers
// need a single test.
Widget W(Widget* slot) { return slot ? *slot : nullptr; }

void Sensitive(Widget* slot, bool on) {
    if (W(slot)) XtSetSensitive(*slot, on ? True : False);
}

void DelaysSensitive(int k, bool on) {
    for (Widget* w : kRows[k].delays) Sensitive(w, on);
}

int CountShown() { return lpUpsBuffer ? OutletRows(*lpUpsBuffer) : 0; }

// A row's button is usable while its group exists.
void ButtonSensitivity(int k) {
    // Row k needs group k - 1. With three groups, rows 2 to 4 are usable and row 5 is not. Without
    // a record the count is 0 and the switchable rows are all disabled; row 1 is left alone.
    if (k >= 2 && W(kRows[k].button)) XtSetSensitive(*kRows[k].button, CountShown() >= k - 1 ? True : False);
}

void DrawRow(int k) {
    const DialogRow& row = kRows[k];
    if (W(row.button)) wmzdrawbutton(*row.button, row.buttonFace, *row.state, *row.label, *row.candraw);
    if (W(row.pic)) wmzdrawlight(*row.pic, row.picFace, *row.state);
}

// The name may fill the whole field without a NUL, so the length is bounded by the field size.
std::string StoredName(const OutletEntry& e) { return std::string(e.szName, strnlen(e.szName, sizeof e.szName)); }

void StoreName(OutletEntry* e, const std::string& name) {
    // The field is zeroed and at most its size less one is copied, so the last byte stays NUL.
    std::memset(e->szName, 0, sizeof e->szName);
    std::memcpy(e->szName, name.data(), std::min(name.size(), sizeof e->szName - 1));
}

// The value a delay field stands for: its record value while its text is
// the record's, else the typed number (already checked).
int DelayValue(const std::string& text, int32_t recorded) {
    // Comparing as text first lets a recorded value outside the permitted set stay as it is: a
    // record holding 5 with "5" in the field gives 5 back.
    if (text == std::to_string(recorded)) return recorded;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Compares texts, not numbers, so "03" against a recorded 3 counts as changed and gets checked.
// Should it pass, DelayValue still yields 3 and no new value results.
bool DelayChanged(const std::string& text, int32_t recorded) { return text != std::to_string(recorded); }

// ---- Drawing state of the display in use ----

struct Palette {
    unsigned long grey, white, black, green, lightGrey, blue, shadow, rightShadow;
};
Display* drawingDisplay = nullptr;
GC outletGC = nullptr;
Palette palette{};

// Drops the ids without freeing the pixmaps; ReleaseOutletDrawing frees them before it calls this.
void ForgetFaces() {
    for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) kRows[k].picFace->face = kRows[k].buttonFace->face = None;
}

void UseDisplay(Display* d) {
    // The normal case on each draw. After ReleaseOutletDrawing the stored display is null, so the
    // next draw passes this test and builds everything again.
    if (d == drawingDisplay) return;
    drawingDisplay = d;
    // A GC fits only drawables of the same root and depth. It is made for the root window, and
    // NewFace creates its pixmaps with the default depth to match.
    outletGC = XCreateGC(d, RootWindow(d, DefaultScreen(d)), 0, nullptr);
    // Pixmap ids belong to the connection that made them. If they were kept, NewFace would try to
    // free them on the new display.
    ForgetFaces();
    palette.grey = GetRGBColor(d, cmap, 0x6969, 0x6969, 0x6969);
    palette.white = GetRGBColor(d, cmap, 0xFFFF, 0xFFFF, 0xFFFF);
    palette.black = GetRGBColor(d, cmap, 0, 0, 0);
    palette.green = GetRGBColor(d, cmap, 0, 0xFFFF, 0);
    palette.lightGrey = GetRGBColor(d, cmap, 0xBFBF, 0xBFBF, 0xBFBF);
    palette.blue = GetRGBColor(d, cmap, 0, 0, 0xFFFF);
    palette.shadow = palette.grey;
    palette.rightShadow = GetRGBColor(d, cmap, 0x7F7F, 0x7F7F, 0x7F7F);
}

// A new pixmap of the area's current size in the record, filled with `fill`.
Pixmap NewFace(Widget area, MeterRecord* record, unsigned long fill, Dimension* w, Dimension* h) {
    Display* d = XtDisplay(area);
    XtVaGetValues(area, XmNwidth, w, XmNheight, h, nullptr);
    // X refuses a pixmap with a zero side, and an area may still have no size.
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
    // The old face is replaced on each draw, because the area may have been resized since; the
    // record thus owns at most one pixmap.
    if (record->face != None) XFreePixmap(d, record->face);
    record->face = XCreatePixmap(d, RootWindow(d, DefaultScreen(d)), *w, *h, DefaultDepth(d, DefaultScreen(d)));
    XSetForeground(d, outletGC, fill);
    XFillRectangle(d, record->face, outletGC, 0, 0, *w, *h);
    return record->face;
}

void CopyFace(Widget area, MeterRecord* record, Dimension w, Dimension h) {
    // An unrealized widget has no window to copy to. The face stays in the record, and the expose
    // event draws the row once the window is there.
    if (XtIsRealized(area)) XCopyArea(XtDisplay(area), record->face, XtWindow(area), outletGC, 0, 0, w, h, 0, 0);
}

// X measures arc angles in 64ths of a degree, so a full turn is 23040.
constexpr int kFullCircle = 360 * 64;

// ---- Switching ----

void SetRowState(int k, int state) {
    *kRows[k].state = state;
    // The table index and the outlet number are both k - 1: row 2 writes OutletTable[1] and
    // switches outlet 1.
    DrawRow(k);
    if (lpUpsBuffer) lpUpsBuffer->OutletTable[k - 1].nOnOff = state;
    SwitchOutlet(k - 1, state);
}

// A group may be switched while it exists and the checks of shutdown now pass.
bool MaySwitch(int k) {
    // Row 1 is refused because the main group is not switched this way; its button calls the
    // shutdown routine.
    if (k < 2 || k > OUTLET_DIALOG_ROWS || !lpUpsBuffer) return false;
    if (k - 1 > OutletRows(*lpUpsBuffer)) return false;
    // A result of 0 means that nothing stands in the way.
    return ShutdownRefused(OUTLET_COMM_LOST_TEXT) == 0;
}

// Client data for the question boxes, which callback turns back into a row number. The texts are
// static, so the pointers outlive the boxes that hold them.
const char* const kRowTexts[OUTLET_DIALOG_ROWS + 1] = {"", "1", "2", "3", "4", "5", "6", "7", "8"};

void ShowQuestion(int k) {
    Widget parent = outletDialog ? outletDialog : shutdown_shell;
    if (!parent) return;
    // The callbacks are added in this branch alone; adding them at each showing would make one
    // answer run several times.
    if (!questions[k]) {
        Arg args[1];
        // Motif closes the box itself on OK or Cancel, so callback has no need to unmanage it.
        XtSetArg(args[0], XmNautoUnmanage, True);
        questions[k] = XmCreateMessageDialog(parent, const_cast<char*>("Warn"), args, 1);
        XtUnmanageChild(XmMessageBoxGetChild(questions[k], XmDIALOG_HELP_BUTTON));
        XtPointer row = const_cast<char*>(kRowTexts[k]);
        // Both buttons lead to the same function, which tells them apart by the callback reason.
        XtAddCallback(questions[k], XmNokCallback, callback, row);
        XtAddCallback(questions[k], XmNcancelCallback, callback, row);
    }
    XmString message = XmStringCreateLocalized(const_cast<char*>(OUTLET_QUESTION_TEXT));
    XmString title = XmStringCreateLocalized(const_cast<char*>("Outlet Shutoff"));
    XtVaSetValues(questions[k], XmNmessageString, message, XmNdialogTitle, title, nullptr);
    // The widget keeps its own copies of compound strings, so these are freed right after they are
    // set.
    XmStringFree(message);
    XmStringFree(title);
    XtManageChild(questions[k]);
    XtPopup(XtParent(questions[k]), XtGrabNone);
}

void SwitchRow(int k) {
    if (!MaySwitch(k)) return;
    // Only switching off asks first. The question returns at once, and the change, if any, comes
    // later through callback.
    if (*kRows[k].state == 1) {
        ShowQuestion(k);
        return;
    }
    SetRowState(k, 1);
}

// ---- Per-row callbacks ----

void PicExpose(int k, Widget area) {
    *kRows[k].pic = area;
    // Expose is where a row learns its lamp area; until then DrawRow finds null and leaves the
    // lamp out. Storing the widget lets later state changes redraw it without an event.
    wmzdrawlight(area, kRows[k].picFace, *kRows[k].state);
}

void ButtonExpose(int k, Widget area) {
    *kRows[k].button = area;
    wmzdrawbutton(area, kRows[k].buttonFace, *kRows[k].state, *kRows[k].label, *kRows[k].candraw);
    // The button may first appear after the dialog was filled, so its sensitivity is set here as
    // well.
    ButtonSensitivity(k);
}

void OnDelayStep(int k, Widget bar) {
    int v = 0;
    XtVaGetValues(bar, XmNvalue, &v, nullptr);
    // The corrected value goes to the field and back into the bar, so the next step starts from
    // it. A bar that reports 4 shows 0 and is set to 0.
    v = OnDelayStepped(v);
    SetTextInt(W(kRows[k].delays[0]), v);
    XtVaSetValues(bar, XmNvalue, v, nullptr);
}

void OffDelayStep(int k, Widget bar) {
    int v = 0;
    XtVaGetValues(bar, XmNvalue, &v, nullptr);
    // The field still holds the value from before the step, which OffDelayStepped needs to tell
    // the direction at 2.
    v = OffDelayStepped(v, GetTextString(W(kRows[k].delays[3])));
    SetTextInt(W(kRows[k].delays[3]), v);
    XtVaSetValues(bar, XmNvalue, v, nullptr);
}

// A set toggle means don't care, which makes the row's delays pointless, so they are disabled.
void ToggleChanged(int k, Widget toggle) { DelaysSensitive(k, !ToggleSet(toggle)); }

// A stepper shows a record value held to its own range.
void ShowStepper(Widget bar, int value) {
    if (!bar) return;
    int minimum = 0, maximum = 0, slider = 1;
    XtVaGetValues(bar, XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
    if (value < minimum) value = minimum;
    // A scroll bar's highest value is its maximum less the slider size. With a range of 0 to 10
    // and a slider of 1, a recorded 12 is shown as 9; the text field still shows 12.
    if (value > maximum - slider) value = maximum - slider;
    XtVaSetValues(bar, XmNvalue, value, nullptr);
}

void ReadTyped(OutletTyped (&rows)[OUTLET_DIALOG_ROWS], const UpsBuffer& r) {
    for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) {
        OutletTyped& t = rows[k - 1];
        const OutletEntry& e = r.OutletTable[k - 1];
        // Each value falls back on the record when its widget is missing, so such a field later
        // counts as unchanged.
        t.name = W(kRows[k].text) ? OutletName(GetTextString(*kRows[k].text)) : StoredName(e);
        t.dontCare = e.nDontCare;
        t.onDelay = std::to_string(e.nOnDelay);
        t.offDelay = std::to_string(e.nOffDelay);
        // The main group has a name to edit and nothing else.
        if (k == 1) continue;
        if (W(kRows[k].toggle)) t.dontCare = ToggleSet(*kRows[k].toggle) ? 1 : 0;
        if (W(kRows[k].delays[0])) t.onDelay = GetTextString(*kRows[k].delays[0]);
        if (W(kRows[k].delays[3])) t.offDelay = GetTextString(*kRows[k].delays[3]);
    }
}

void ApplyLocal(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], UpsBuffer* r) {
    // Names go into the record only; no call per name is made, unlike for the delays and flags
    // below.
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) StoreName(&r->OutletTable[row], rows[row].name);
    // All on delays, then all off delays, then all don't-care flags.
    for (int row = 1; row < OUTLET_DIALOG_ROWS; ++row) {
        OutletEntry& e = r->OutletTable[row];
        const int v = DelayValue(rows[row].onDelay, e.nOnDelay);
        // Compared with the record before it is overwritten, so a call goes out only for a group
        // whose value really differs.
        if (v == e.nOnDelay) continue;
        e.nOnDelay = v;
        SetOutletOnDelay(row, v);
    }
    for (int row = 1; row < OUTLET_DIALOG_ROWS; ++row) {
        OutletEntry& e = r->OutletTable[row];
        const int v = DelayValue(rows[row].offDelay, e.nOffDelay);
        if (v == e.nOffDelay) continue;
        e.nOffDelay = v;
        SetOutletOffDelay(row, v);
    }
    for (int row = 1; row < OUTLET_DIALOG_ROWS; ++row) {
        OutletEntry& e = r->OutletTable[row];
        if (rows[row].dontCare == e.nDontCare) continue;
        e.nDontCare = rows[row].dontCare;
        SetOutletDontCare(row, e.nDontCare);
    }
    TryToRecord();
}

void ApplyRemote(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], UpsBuffer* r) {
    // Building the text also writes the new values into the record, so it has to run even when
    // shareHistory turns out to be null.
    const std::string text = OutletChangeText(rows, r);
    // Without segment "4" the values wait in segment "3" for the next fill.
    if (text.empty() || !shareHistory) return;
    // Leaves one byte for the closing NUL; a longer text is cut at the buffer's end.
    const std::size_t size = std::min(text.size(), sizeof shareHistory->szData - 1);
    std::memcpy(shareHistory->szData, text.data(), size);
    shareHistory->szData[size] = '\0';
    SetOutletData();
}

}  // namespace

// ---- Plain rules ----

int OutletRows(const UpsBuffer& r) {
    // Holds the count to 0 to MAX_OUTLET: -1 becomes 0, and a count above the maximum becomes the
    // maximum.
    const int count = r.nOutletCount;
    return count < 0 ? 0 : count > MAX_OUTLET ? MAX_OUTLET : count;
}

// Wraps at both ends: a step up from 3 gives 4 and becomes 0, a step down from 0 gives -1 and
// becomes 3.
int OnDelayStepped(int v) {
    if (v > 3) v = 0;
    if (v < 0) v = 3;
    return v;
}

// Turns single steps into moves along 1, 3, 6, 9. Upwards, 4 becomes 6, 7 becomes 9 and 10 wraps
// to 1; downwards, 8 becomes 6, 5 becomes 3 and 0 wraps to 9. Only 2 can be reached from both
// sides, from 1 and from 3, so the value shown before decides: "3" leads to 1, anything else to 3.
// No result is caught by a later test.
int OffDelayStepped(int v, const std::string& shown) {
    if (v > 9) v = 1;
    if (v == 8) v = 6;
    if (v == 7) v = 9;
    if (v == 5) v = 3;
    if (v == 4) v = 6;
    if (v == 2) v = shown == "3" ? 1 : 3;
    if (v <= 0) v = 9;
    return v;
}

bool OnDelayAllowed(int v) { return v >= 0 && v <= 3; }
bool OffDelayAllowed(int v) { return v == 1 || v == 3 || v == 6 || v == 9; }

// Cuts the name to what the record can hold. Otherwise an overlong name would never equal its
// stored form and would count as changed each time.
std::string OutletName(const std::string& typed) { return typed.substr(0, sizeof(OutletEntry::szName) - 1); }

int CheckOutletName(const std::string& name, int group, std::string* warning) {
    // Commas and brackets are the separators of the change text. The characters are taken as
    // unsigned, since bytes from 0x80 up could be negative as plain char and would then fall under
    // the control character test.
    for (unsigned char c : name) {
        if (c == ',' || c == '[' || c == ']' || c < 0x20 || c == 0x7F) {
            const std::string who = group == 0 ? "the main group" : "group " + std::to_string(group);
            if (warning) *warning = "The name of " + who + " may not hold ',', '[', ']' or control characters";
            return -1;
        }
    }
    return 0;
}

namespace {
bool RowChanges(const OutletTyped& t, const OutletEntry& e, int row) {
    if (t.name != StoredName(e)) return true;
    // The main group is compared by name alone.
    if (row == 0) return false;
    return t.dontCare != e.nDontCare || DelayChanged(t.onDelay, e.nOnDelay) || DelayChanged(t.offDelay, e.nOffDelay);
}

int CheckDelay(const std::string& text, int minimum, int maximum, bool (*allowed)(int), const char* kind, int group,
               const char* values, std::string* warning) {
    char label[48];
    std::snprintf(label, sizeof label, "%s of group %d", kind, group);
    int value = 0;
    // The range test alone is not enough: an off delay of 4 lies within 1 to 9 but is not on the
    // permitted list. The number check gets no place for a warning, as the text built below names
    // the permitted values.
    if (CheckNumberText(text, minimum, maximum, label, &value, nullptr) == 0 && allowed(value)) return 0;
    if (warning) *warning = std::string(label) + " must be " + values;
    return -1;
}
}  // namespace

// Only reads the record, and stops at the first fault in row order, so a refusal has changed
// nothing.
int CheckOutletRows(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], const UpsBuffer& r, std::string* warning) {
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) {
        const OutletTyped& t = rows[row];
        const OutletEntry& e = r.OutletTable[row];
        // An untouched row is not checked, so odd values already in the record do not block edits
        // to other rows.
        if (!RowChanges(t, e, row)) continue;
        // The name is checked even if just a delay changed, because the change text carries the
        // name of each row it lists.
        if (CheckOutletName(t.name, row, warning) != 0) return -1;
        if (row == 0) continue;
        // A delay left alone is not checked either: a group recorded with an off delay of 5 can
        // still be renamed.
        if (DelayChanged(t.onDelay, e.nOnDelay) &&
            CheckDelay(t.onDelay, 0, 3, OnDelayAllowed, "On delay", row, "0, 1, 2 or 3", warning) != 0)
            return -1;
        if (DelayChanged(t.offDelay, e.nOffDelay) &&
            CheckDelay(t.offDelay, 1, 9, OffDelayAllowed, "Off delay", row, "1, 3, 6 or 9", warning) != 0)
            return -1;
    }
    return 0;
}

// Lists the changed rows as number[,flag,on,off,name], leaving unchanged numbers empty. Group 2
// named "Lab" with just its on delay changed to 3 gives "2[,,3,,Lab]". It also updates the record,
// so a second call with the same rows returns an empty text.
std::string OutletChangeText(const OutletTyped (&rows)[OUTLET_DIALOG_ROWS], UpsBuffer* r) {
    std::string text;
    OutletEntry& main = r->OutletTable[0];
    if (rows[0].name != StoredName(main)) {
        StoreName(&main, rows[0].name);
        text = "0[,,,," + rows[0].name + "]";
    }
    for (int row = 1; row < OUTLET_DIALOG_ROWS; ++row) {
        const OutletTyped& t = rows[row];
        OutletEntry& e = r->OutletTable[row];
        // All comparisons are made here, before the record entry is overwritten further down.
        const int on = DelayValue(t.onDelay, e.nOnDelay);
        const int off = DelayValue(t.offDelay, e.nOffDelay);
        const bool dcChanged = t.dontCare != e.nDontCare, onChanged = on != e.nOnDelay, offChanged = off != e.nOffDelay;
        if (!dcChanged && !onChanged && !offChanged && t.name == StoredName(e)) continue;
        text += std::to_string(row) + "[,";
        if (dcChanged) text += std::to_string(t.dontCare);
        text += ",";
        if (onChanged) text += std::to_string(on);
        text += ",";
        if (offChanged) text += std::to_string(off);
        text += "," + t.name + "]";
        e.nDontCare = t.dontCare;
        e.nOnDelay = on;
        e.nOffDelay = off;
        StoreName(&e, t.name);
    }
    return text;
}

// ---- Drawing ----

void wmzdrawlight(Widget area, MeterRecord* record, int state) {
    if (!area || !record) return;
    Display* d = XtDisplay(area);
    // Must come before the first use of the palette and before NewFace, which fills the pixmap
    // with outletGC.
    UseDisplay(d);
    Dimension w = 0, h = 0;
    Pixmap face = NewFace(area, record, palette.grey, &w, &h);
    XSetForeground(d, outletGC, palette.white);
    // A 17-pixel white disc with a 13-pixel coloured one set in by 2 leaves a white ring 2 pixels
    // wide.
    XFillArc(d, face, outletGC, 0, 0, 17, 17, 0, kFullCircle);
    XSetForeground(d, outletGC, state == 1 ? palette.green : palette.lightGrey);
    XFillArc(d, face, outletGC, 2, 2, 13, 13, 0, kFullCircle);
    XSetForeground(d, outletGC, palette.black);
    XDrawArc(d, face, outletGC, 0, 0, 17, 17, 0, kFullCircle);
    XDrawArc(d, face, outletGC, 2, 2, 13, 13, 0, kFullCircle);
    XSetForeground(d, outletGC, palette.white);
    // The highlight starts at the top, 90 degrees, and runs 150 degrees counterclockwise, down the
    // left side of the lamp.
    XDrawArc(d, face, outletGC, 4, 4, 10, 10, 90 * 64, 150 * 64);
    CopyFace(area, record, w, h);
}

void wmzdrawbutton(Widget area, MeterRecord* record, int state, int label, int drawable) {
    if (!area || !record) return;
    Display* d = XtDisplay(area);
    UseDisplay(d);
    Pixel background = 0;
    // The face is filled with the widget's own background, so the space around the drawn button
    // blends in.
    XtVaGetValues(area, XmNbackground, &background, nullptr);
    Dimension w = 0, h = 0;
    Pixmap face = NewFace(area, record, background, &w, &h);
    char text[16];
    int offset = 12;
    if (label == 1)
        std::snprintf(text, sizeof text, "Main Set");
    else if (label == 0)
        std::snprintf(text, sizeof text, "        ");
    else {
        std::snprintf(text, sizeof text, "Set %1d", label);
        // The shorter "Set n" starts further right than "Main Set", at 22 instead of 12, to sit
        // nearer the middle of the box.
        offset = 22;
    }
    const bool pressed = state == 1 && drawable;
    // Offset and depth add up to 7 in both states, so the outer shadow corner stays at (78, 28)
    // while the front moves from (1, 1) to (4, 4) when pressed.
    const int o = pressed ? 4 : 1, depth = pressed ? 3 : 6;
    XSetForeground(d, outletGC, drawable ? palette.blue : palette.black);
    XDrawString(d, face, outletGC, o + offset, o + 14, text, static_cast<int>(std::strlen(text)));
    // The slanted face under the box. Raised, its corners are (1, 22), (7, 28), (78, 28) and (72,
    // 22); the right face below shares its edge from (72, 22) to (78, 28).
    XPoint bottom[4] = {{short(o), short(o + 21)},
                        {short(o + depth), short(o + depth + 21)},
                        {short(o + depth + 71), short(o + depth + 21)},
                        {short(o + 71), short(o + 21)}};
    XSetForeground(d, outletGC, palette.shadow);
    XFillPolygon(d, face, outletGC, bottom, 4, Convex, CoordModeOrigin);
    XPoint right[4] = {{short(o + 71), short(o)},
                       {short(o + 71), short(o + 21)},
                       {short(o + depth + 71), short(o + depth + 21)},
                       {short(o + depth + 71), short(o + depth)}};
    XSetForeground(d, outletGC, palette.rightShadow);
    XFillPolygon(d, face, outletGC, right, 4, Convex, CoordModeOrigin);
    XSetForeground(d, outletGC, palette.black);
    // XDrawRectangle covers one pixel more than its width and height, so 70 by 20 fills 71 by 21,
    // just where the shaded faces begin.
    XDrawRectangle(d, face, outletGC, o, o, 70, 20);
    CopyFace(area, record, w, h);
}

// Must run while the display is still open, as the frees go through that connection.
void ReleaseOutletDrawing() {
    if (drawingDisplay) {
        for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k)
            for (MeterRecord* rec : {kRows[k].picFace, kRows[k].buttonFace})
                if (rec->face != None) XFreePixmap(drawingDisplay, rec->face);
        if (outletGC) XFreeGC(drawingDisplay, outletGC);
    }
    // Without this the next NewFace would free the same pixmaps a second time.
    ForgetFaces();
    drawingDisplay = nullptr;
    outletGC = nullptr;
}

// ---- Callbacks ----

void popup_Outlet_shell_cb(Widget, XtPointer client, XtPointer) {
    Widget dialog = static_cast<Widget>(client);
    TimerCanRun = 0;
    // Remembered because ShowQuestion later needs it as the parent of its boxes.
    outletDialog = dialog;
    shutdown_shell = dialog ? XtParent(dialog) : nullptr;
    // Fetched before the record is read, and before the dialog is shown.
    GetOutletData();
    if (const UpsBuffer* r = lpUpsBuffer) {
        const int count = OutletRows(*r);
        for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) {
            const DialogRow& row = kRows[k];
            const OutletEntry& e = r->OutletTable[k - 1];
            // The main group's lamp is always lit.
            *row.state = k == 1 ? 1 : e.nOnOff;
            *row.candraw = 1;
            SetTextString(W(row.text), OutletName(StoredName(e)).c_str());
            if (k == 1) continue;
            SetTextInt(W(row.delays[0]), e.nOnDelay);
            ShowStepper(W(row.delays[1]), e.nOnDelay);
            SetTextInt(W(row.delays[3]), e.nOffDelay);
            ShowStepper(W(row.delays[4]), e.nOffDelay);
            if (W(row.toggle)) SetToggle(*row.toggle, e.nDontCare == 1, true);
            DelaysSensitive(k, e.nDontCare != 1);
            // Rows of groups the UPS has are usable again after a smaller count.
            const bool active = k - 1 <= count;
            Sensitive(row.text, active);
            Sensitive(row.toggle, active);
            if (active) continue;
            *row.candraw = 0;
            // Comes after the don't-care setting above, so a missing group ends with its delays
            // disabled whatever its flag says.
            DelaysSensitive(k, false);
        }
        // A loop of its own, because the one above moves on early for row 1 and for active rows,
        // which need drawing too.
        for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) {
            ButtonSensitivity(k);
            DrawRow(k);
        }
    }
    if (dialog) XtManageChild(dialog);
}

void Outlet_ok_cb(Widget, XtPointer client, XtPointer) {
    if (UpsBuffer* r = lpUpsBuffer) {
        OutletTyped rows[OUTLET_DIALOG_ROWS];
        ReadTyped(rows, *r);
        std::string warning;
        // A refused name or delay keeps the dialog open with nothing sent.
        if (CheckOutletRows(rows, *r, &warning) != 0) {
            popup_warning_message(warning.c_str());
            return;
        }
        if (GetAccessType() == ACCESS_LOCAL)
            ApplyLocal(rows, r);
        else
            ApplyRemote(rows, r);
    }
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 1;
}

// Handles the answer to a row's question: OK stands for state 0, off, and Cancel for state 1, on.
// Other reasons are ignored.
void callback(Widget, XtPointer client, XtPointer call) {
    const char* text = static_cast<const char*>(client);
    const auto* cbs = static_cast<const XmAnyCallbackStruct*>(call);
    if (!text || !cbs) return;
    char* end = nullptr;
    const long k = std::strtol(text, &end, 10);
    // The whole text must be a number from 2 to the last row; an empty text or trailing characters
    // are refused.
    if (end == text || *end != '\0' || k < 2 || k > OUTLET_DIALOG_ROWS) return;
    int state = 0;
    if (cbs->reason == XmCR_OK)
        state = 0;
    else if (cbs->reason == XmCR_CANCEL)
        state = 1;
    else
        return;
    // Asked again because the box may have stayed open for a while, and the group count or the
    // shutdown checks may have changed since the click.
    if (!MaySwitch(static_cast<int>(k))) return;
    SetRowState(static_cast<int>(k), state);
}

// Null for a row outside the range and for one whose question has not been shown yet.
Widget OutletQuestion(int row) { return row >= 2 && row <= OUTLET_DIALOG_ROWS ? questions[row] : nullptr; }

void Outlet_button1_activate_cb(Widget, XtPointer, XtPointer) { shutdown_now_wmz_cb(shutdown_shell); }

#define ZL_OUTLET_ROW_CALLBACKS(k)                                                                             \
    void Outlet_pic##k##_expose_cb(Widget w, XtPointer, XtPointer) { PicExpose(k, w); }                        \
    void Outlet_button##k##_expose_cb(Widget w, XtPointer, XtPointer) { ButtonExpose(k, w); }
// Names such as Outlet_pic3_expose_cb are pasted together by these macros, so a text search does
// not find their definitions here.
ZL_OUTLET_EACH_ROW(ZL_OUTLET_ROW_CALLBACKS)
#undef ZL_OUTLET_ROW_CALLBACKS

#define ZL_OUTLET_SWITCHABLE_DEFINE(k)                                                                         \
    void Outlet_button##k##_activate_cb(Widget, XtPointer, XtPointer) { SwitchRow(k); }                        \
    void Outlet_ondelay##k##_cb(Widget w, XtPointer, XtPointer) { OnDelayStep(k, w); }                         \
    void Outlet_offdelay##k##_cb(Widget w, XtPointer, XtPointer) { OffDelayStep(k, w); }                       \
    void switch_Outlet_toggle##k##_cb(Widget w, XtPointer, XtPointer) { ToggleChanged(k, w); }
ZL_OUTLET_EACH_SWITCHABLE(ZL_OUTLET_SWITCHABLE_DEFINE)
#undef ZL_OUTLET_SWITCHABLE_DEFINE

namespace {
void Forget() {
    ZL_FORGET_WIDGETS(ZL_OUTLET_WIDGETS)
    for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) *kRows[k].pic = *kRows[k].button = nullptr;
    // The boxes are children of the dialog and go with it, so a kept pointer would be stale; null
    // makes ShowQuestion build a new one.
    for (Widget& q : questions) q = nullptr;
    outletDialog = shutdown_shell = nullptr;
}

// Registers the activate callback of every row, row 1 included, though that one is written by hand
// above; the second macro adds what only switchable rows have.
#define ZL_OUTLET_ROW_REGISTER(k) ZL_CALLBACK(Outlet_pic##k##_expose_cb), ZL_CALLBACK(Outlet_button##k##_expose_cb), \
                                  ZL_CALLBACK(Outlet_button##k##_activate_cb),
#define ZL_OUTLET_SWITCHABLE_REGISTER(k) ZL_CALLBACK(Outlet_ondelay##k##_cb), ZL_CALLBACK(Outlet_offdelay##k##_cb), \
                                         ZL_CALLBACK(switch_Outlet_toggle##k##_cb),
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_OUTLET_WIDGETS)
    ZL_OUTLET_EACH_ROW(ZL_OUTLET_ROW_REGISTER)
    ZL_OUTLET_EACH_SWITCHABLE(ZL_OUTLET_SWITCHABLE_REGISTER)
    ZL_CALLBACK(popup_Outlet_shell_cb),
    ZL_CALLBACK(Outlet_ok_cb),
    ZL_CALLBACK(callback),
};
#undef ZL_OUTLET_ROW_REGISTER
#undef ZL_OUTLET_SWITCHABLE_REGISTER
}  // namespace

// Forget clears the widget pointers only; the pixmaps and the GC need the display to be freed, so
// ReleaseOutletDrawing is passed separately.
const CallbackList outlet_callbacks = MakeCallbackList("outlet", kCallbacks, Forget, ReleaseOutletDrawing);
