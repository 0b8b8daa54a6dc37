/*
 * Moves values between Motif widgets and an UpsBuffer record, and holds the plain rules for
 * ranges, dates and times that such forms need. A dialog describes its form as a FieldBinding
 * table: FillFields or DefaultFields put values on screen, CheckFields refuses bad input with a
 * warning text, and StoreFields then writes the record. Numbers with a stepper keep two widgets in
 * step through the Number functions, while date and time fields are rewritten in place at the part
 * under the cursor. Checks that work on plain strings and integers are kept apart from the widget
 * code that calls them. Warnings go through one shared box, which must have been created before a
 * message can appear.
 */
#include "util.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

// Null until warn_shell_create_cb has run; before that, warnings are dropped silently and
// WarningText gives an empty string.
Widget warn_shell = nullptr;

// ---- Dates ----

int leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

// The month is tested first because it indexes the table. February gains leap_year's 1, so 29
// February passes for 2000 but not for 1900, a century year not divisible by 400.
int validate_date(int month, int day, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    int length = days[month - 1] + (month == 2 ? leap_year(year) : 0);
    return day <= length ? 1 : 0;
}

// ---- Compound strings ----

namespace {

// The caller owns the result and must free it with XmStringFree. Null counts as empty text. A
// newline in the text becomes a separator component, which StringOf turns back into a newline.
XmString MakeString(const char* text) {
    return XmStringCreateLtoR(const_cast<char*>(text ? text : ""),
                              const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

// The text of a compound string, a separator read as "\n".
std::string StringOf(XmString xs) {
    std::string out;
    XmStringContext context;
    // Null, or a string Motif can't walk, gives empty text, so callers can pass on whatever a
    // resource query returned.
    if (!xs || !XmStringInitContext(&context, xs)) return out;
    unsigned int length = 0;
    XtPointer value = nullptr;
    XmStringComponentType t;
    while ((t = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
        // The text is appended by its length and not as a C string. Components other than text and
        // separators, such as direction, are skipped.
        if (t == XmSTRING_COMPONENT_TEXT || t == XmSTRING_COMPONENT_LOCALE_TEXT)
            out.append(static_cast<const char*>(value), length);
        else if (t == XmSTRING_COMPONENT_SEPARATOR)
            out.push_back('\n');
        // The value of each triple is allocated for the caller. Resetting the pointer keeps a
        // following component without a value from leading to a second free of the same block.
        XtFree(static_cast<char*>(value));
        value = nullptr;
    }
    XmStringFreeContext(context);
    return out;
}

}  // namespace

// ---- Warning box ----

void popup_warning_message(const char* text, XtCallbackProc ok) {
    if (!warn_shell) return;
    XmString xs = MakeString(text);
    XtVaSetValues(warn_shell, XmNmessageString, xs, nullptr);
    // The message box keeps its own copy of the compound string, so the local one can go at once.
    XmStringFree(xs);
    if (ok) XtAddCallback(warn_shell, XmNokCallback, ok, nullptr);
    XtManageChild(warn_shell);
}

// Leaves OK as the only button, then publishes the box so that popup_warning_message can use it.
void warn_shell_create_cb(Widget widget, XtPointer, XtPointer) {
    XtUnmanageChild(XmMessageBoxGetChild(widget, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(widget, XmDIALOG_CANCEL_BUTTON));
    warn_shell = widget;
}

std::string WarningText() {
    if (!warn_shell) return "";
    XmString xs = nullptr;
    XtVaGetValues(warn_shell, XmNmessageString, &xs, nullptr);
    std::string out = StringOf(xs);
    // Reading a compound string resource hands out a copy, which is released here after its text
    // has been taken.
    XmStringFree(xs);
    return out;
}

bool WarningShown() { return warn_shell && XtIsManaged(warn_shell); }

// ---- Digit guard ----

int NonDigitCount(const char* text, int length) {
    // Null text counts as no bad characters. The length bounds the scan, so the text needs no
    // terminator, and the cast keeps bytes above 127 within what isdigit accepts.
    int count = 0;
    for (int i = 0; text && i < length; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) ++count;
    return count;
}

// Takes off just the last character, which undoes one typed digit: with a maximum of 300, "301"
// becomes "30". Empty text is never over. A number too long for a long is held by strtol at the
// largest long, so it still compares as too big.
bool OverMaximum(const std::string& text, int maximum, std::string* kept) {
    *kept = text;
    if (text.empty()) return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value <= maximum) return false;
    kept->pop_back();
    return true;
}

// One callback serves two stages of an edit: before the change it can veto non-digits, after the
// change it checks the finished value against the maximum that client points to.
void digit_input_cb(Widget text, XtPointer client, XtPointer call) {
    auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (!cbs) return;
    if (cbs->reason == XmCR_MODIFYING_TEXT_VALUE) {
        // A deletion may bring no text block, and there is then nothing to check.
        if (!cbs->text) return;
        int bad = NonDigitCount(cbs->text->ptr, cbs->text->length);
        // Clearing doit makes Motif drop the whole insertion, so pasting "12a" adds nothing, not
        // even the digits.
        if (bad > 0) cbs->doit = False;
        for (int i = 0; i < bad; ++i) popup_warning_message(ONLY_INTEGER_TEXT);
        return;
    }
    // Without a client pointer the entry has no upper limit. The pointed-to integer is read on
    // each change, so it must outlive the widget's callback.
    if (cbs->reason != XmCR_VALUE_CHANGED || !client) return;
    const int maximum = *static_cast<int*>(client);
    std::string kept;
    if (!OverMaximum(GetTextString(text), maximum, &kept)) return;
    if (XmIsTextField(text)) {
        XmTextFieldSetString(text, const_cast<char*>(kept.c_str()));
        // Replacing the string does not keep the cursor at the end, so it is put back there for
        // typing to go on.
        XmTextFieldSetInsertionPosition(text, static_cast<XmTextPosition>(kept.size()));
    } else {
        XmTextSetString(text, const_cast<char*>(kept.c_str()));
        XmTextSetInsertionPosition(text, static_cast<XmTextPosition>(kept.size()));
    }
    char message[96];
    std::snprintf(message, sizeof message, GREATER_THAN_TEXT, maximum);
    popup_warning_message(message);
}

// ---- Labels ----

void SetLabelText(Widget label, const char* text) {
    if (!label) return;
    XmString xs = MakeString(text);
    XtVaSetValues(label, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
}

std::string GetLabelText(Widget label) {
    if (!label) return "";
    XmString xs = nullptr;
    XtVaGetValues(label, XmNlabelString, &xs, nullptr);
    std::string out = StringOf(xs);
    XmStringFree(xs);
    return out;
}

void SetForeground(Widget widget, Pixel pixel) {
    if (widget) XtVaSetValues(widget, XmNforeground, pixel, nullptr);
}

// Gives 0 for a missing widget, which can also be a real pixel value, so the result alone doesn't
// tell whether the widget exists.
Pixel GetForeground(Widget widget) {
    Pixel pixel = 0;
    if (widget) XtVaGetValues(widget, XmNforeground, &pixel, nullptr);
    return pixel;
}

// With resizing off, a later SetLabelText with longer or shorter text leaves the label's size, and
// so the layout around it, unchanged.
void KeepLabelSize(Widget label) {
    if (label) XtVaSetValues(label, XmNrecomputeSize, False, nullptr);
}

// ---- Text fields ----

std::string GetTextString(Widget field) {
    if (!field) return "";
    // XmText and XmTextField are separate classes with their own functions, so the class is tested
    // at run time. Both calls return an allocated copy that is freed below.
    char* text = XmIsTextField(field) ? XmTextFieldGetString(field) : XmTextGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

void SetTextInt(Widget field, int value) {
    if (!field) return;
    // Room for the longest 32-bit value, "-2147483648", which takes 11 characters and a
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (XmIsTextField(field))
        XmTextFieldSetString(field, text);
    else
        XmTextSetString(field, text);
}

// Empty or non-numeric text reads as 0 and trailing characters are ignored, so a caller that must
// tell "0" from bad input uses CheckNumberText first.
int GetTextInt(Widget field) { return std::atoi(GetTextString(field).c_str()); }

// ---- Number entries with steppers ----

int ClampToRange(int* value, int minimum, int maximum) {
    // The return value tells which side was violated: -1 raised to the minimum, 1 lowered to the
    // maximum, 0 untouched. NumberEntryChecked picks its warning by it.
    if (*value < minimum) {
        *value = minimum;
        return -1;
    }
    if (*value > maximum) {
        *value = maximum;
        return 1;
    }
    return 0;
}

// Goes round instead of stopping: for 1 to 99, 100 gives 1 and 0 gives 99. This can only happen if
// the stepper's own range reaches past the limits on both sides.
int WrapToRange(int value, int minimum, int maximum) {
    if (value > maximum) return minimum;
    if (value < minimum) return maximum;
    return value;
}

namespace {
void SetStepper(Widget stepper, int value) {
    if (stepper) XtVaSetValues(stepper, XmNvalue, value, nullptr);
}
}  // namespace

// Run after a value has been typed. An entry out of range is rewritten with the nearest limit and
// a warning is shown; the stepper is set in either case, so both widgets end with the same number.
void NumberEntryChecked(const NumberEntry& number) {
    int value = GetTextInt(*number.entry);
    int side = ClampToRange(&value, number.minimum, number.maximum);
    if (side != 0) {
        SetTextInt(*number.entry, value);
        char message[96];
        // After clamping, value is the limit that was crossed, which is the number the warning's
        // format expects.
        std::snprintf(message, sizeof message, side < 0 ? number.warnBelow : number.warnAbove, value);
        popup_warning_message(message);
    }
    SetStepper(*number.stepper, value);
}

// The stepper leads and the entry follows, the reverse of NumberEntryChecked. Setting XmNvalue
// directly doesn't run the scroll bar's callbacks, so the correction can't call back into this
// function.
void NumberStepped(const NumberEntry& number) {
    int value = 0;
    XtVaGetValues(*number.stepper, XmNvalue, &value, nullptr);
    int wrapped = WrapToRange(value, number.minimum, number.maximum);
    if (wrapped != value) SetStepper(*number.stepper, wrapped);
    SetTextInt(*number.entry, wrapped);
}

// Does no range check; the value must already suit both the entry and the stepper's own range.
void NumberShow(const NumberEntry& number, int value) {
    SetTextInt(*number.entry, value);
    SetStepper(*number.stepper, value);
}

// ---- Choice lists ----

void FillChoiceList(Widget selectionBox, const Choice* table, int count) {
    if (!selectionBox) return;
    Widget list = XmSelectionBoxGetChild(selectionBox, XmDIALOG_LIST);
    // Emptying the list first lets the same box be filled again without doubling its rows.
    // Position 0 in the add below means the end, so the table's order is kept.
    XmListDeleteAllItems(list);
    for (int i = 0; i < count; ++i) {
        XmString xs = MakeString(table[i].text);
        XmListAddItemUnselected(list, xs, 0);
        XmStringFree(xs);
    }
}

// ---- Text checks ----

int CheckFieldText(const std::string& text, std::size_t size, const char* label, std::string* warning) {
    char message[160];
    // The size includes the terminator, so a field of 64 accepts at most 63 bytes.
    if (text.size() + 1 > size) {
        std::snprintf(message, sizeof message, "%s: at most %zu characters", label, size - 1);
        if (warning) *warning = message;
        return -1;
    }
    // Reading bytes as unsigned lets accented characters above 0x7f pass; as signed values they
    // would be negative and fall under the control-character test.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(message, sizeof message, "%s: no control characters", label);
            if (warning) *warning = message;
            return -1;
        }
    return 0;
}

void SetTextString(Widget field, const char* text) {
    if (!field) return;
    if (XmIsTextField(field))
        XmTextFieldSetString(field, const_cast<char*>(text ? text : ""));
    else
        XmTextSetString(field, const_cast<char*>(text ? text : ""));
}

// ---- Field binder ----

namespace {

// The offset is in bytes from the start of the record and must lead to a 32-bit integer; the
// binding's kind is what decides between this view and TextField.
int32_t* IntField(UpsBuffer* record, const FieldBinding& f) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(record) + f.offset);
}
const int32_t* IntField(const UpsBuffer& record, const FieldBinding& f) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&record) + f.offset);
}
char* TextField(UpsBuffer* record, const FieldBinding& f) { return reinterpret_cast<char*>(record) + f.offset; }
const char* TextField(const UpsBuffer& record, const FieldBinding& f) {
    return reinterpret_cast<const char*>(&record) + f.offset;
}

// The stepper is optional twice over: the binding may name none, or the named widget may not have
// been created yet.
void ShowNumber(const FieldBinding& f, int value) {
    SetTextInt(*f.widget, value);
    if (f.stepper && *f.stepper) XtVaSetValues(*f.stepper, XmNvalue, value, nullptr);
}

}  // namespace

void FillFields(const FieldBinding* table, int count, const UpsBuffer& record) {
    for (int i = 0; i < count; ++i) {
        const FieldBinding& f = table[i];
        switch (f.kind) {
        case FieldKind::Number:
            ShowNumber(f, *IntField(record, f));
            break;
        case FieldKind::Text: {
            // Bounded by the field, whatever the record holds.
            const char* text = TextField(record, f);
            SetTextString(*f.widget, std::string(text, strnlen(text, f.size)).c_str());
            break;
        }
        case FieldKind::Toggle:
            SetToggle(*f.widget, *IntField(record, f) == 1);
            break;
        case FieldKind::InverseToggle:
            // The record holds 1 for "function on" while the toggle means "off", so 1 shows it
            // unset and any other value shows it set. StoreFields applies the same reversal.
            SetToggle(*f.widget, *IntField(record, f) != 1);
            break;
        }
    }
}

// Changes only the widgets. The record keeps its values until StoreFields runs, so defaults can
// still be abandoned.
void DefaultFields(const FieldBinding* table, int count) {
    for (int i = 0; i < count; ++i) {
        const FieldBinding& f = table[i];
        switch (f.kind) {
        case FieldKind::Number:
            ShowNumber(f, f.defaultValue);
            break;
        case FieldKind::Text:
            SetTextString(*f.widget, f.defaultText ? f.defaultText : "");
            break;
        case FieldKind::Toggle:
            SetToggle(*f.widget, f.defaultValue == 1);
            break;
        case FieldKind::InverseToggle:
            SetToggle(*f.widget, f.defaultValue != 1);
            break;
        }
    }
}

int CheckNumberText(const std::string& text, int minimum, int maximum, const char* label, int* value,
                    std::string* warning) {
    char message[160];
    std::snprintf(message, sizeof message, "%s: enter a number from %d to %d", label, minimum, maximum);
    // One leading minus is allowed and skipped by the digit scan. A plus sign or blanks are
    // refused, unlike in strtol.
    std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Refuses empty text and a lone "-", and caps the digits at nine: 999999999 fits in 32 bits,
    // so the conversion below can't overflow. Leading zeros count towards the nine.
    if (text.size() == at || text.size() > at + 9) {
        if (warning) *warning = message;
        return -1;
    }
    for (std::size_t i = at; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (warning) *warning = message;
            return -1;
        }
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < minimum || v > maximum) {
        if (warning) *warning = message;
        return -1;
    }
    if (value) *value = static_cast<int>(v);
    return 0;
}

// Stops at the first refused field, so one warning is reported at a time. Toggles have no invalid
// state and are passed over. Run it before StoreFields, which adjusts bad values without reporting
// them.
int CheckFields(const FieldBinding* table, int count, std::string* warning) {
    for (int i = 0; i < count; ++i) {
        const FieldBinding& f = table[i];
        if (f.kind == FieldKind::Number) {
            if (CheckNumberText(GetTextString(*f.widget), f.minimum, f.maximum, f.label, nullptr, warning) != 0)
                return -1;
        } else if (f.kind == FieldKind::Text) {
            if (CheckFieldText(GetTextString(*f.widget), f.size, f.label, warning) != 0) return -1;
        }
    }
    return 0;
}

void StoreFields(const FieldBinding* table, int count, UpsBuffer* record) {
    for (int i = 0; i < count; ++i) {
        const FieldBinding& f = table[i];
        switch (f.kind) {
        case FieldKind::Number: {
            int value = GetTextInt(*f.widget);
            // The side returned by the clamp is ignored: a number out of range is stored as its
            // nearest limit, without a warning.
            ClampToRange(&value, f.minimum, f.maximum);
            *IntField(record, f) = value;
            break;
        }
        case FieldKind::Text: {
            const std::string text = GetTextString(*f.widget);
            char* field = TextField(record, f);
            // Keeps one byte for the terminator, so text longer than the field is cut instead of
            // running into the next one. This needs a field size of at least 1.
            const std::size_t n = std::min(text.size(), f.size - 1);
            std::memcpy(field, text.data(), n);
            // Clears the whole rest of the field, which ends the text and removes what a longer
            // earlier value left. With "abc" in a field of 64, 3 bytes are copied and 61 are
            // zeroed.
            std::memset(field + n, 0, f.size - n);
            break;
        }
        case FieldKind::Toggle:
            *IntField(record, f) = ToggleSet(*f.widget) ? 1 : 0;
            break;
        case FieldKind::InverseToggle:
            *IntField(record, f) = ToggleSet(*f.widget) ? 0 : 1;
            break;
        }
    }
}

// ---- Toggles ----

void SetToggle(Widget toggle, bool set, bool notify) {
    if (toggle) XmToggleButtonSetState(toggle, set ? True : False, notify ? True : False);
}

bool ToggleSet(Widget toggle) { return toggle && XmToggleButtonGetState(toggle); }

// ---- Lists ----

std::vector<std::string> ListRows(Widget list) {
    std::vector<std::string> rows;
    if (!list) return rows;
    XmStringTable items = nullptr;
    int count = 0;
    // The item table still belongs to the list and must not be freed or changed. Each row is
    // copied into a string, so the result stays valid when the list changes.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i) rows.push_back(StringOf(items[i]));
    return rows;
}

void ListSetRows(Widget list, const std::vector<std::string>& rows) {
    if (!list) return;
    XmListDeleteAllItems(list);
    for (const std::string& row : rows) ListAppend(list, row);
}

void ListAppend(Widget list, const std::string& row) {
    if (!list) return;
    XmString xs = MakeString(row.c_str());
    XmListAddItemUnselected(list, xs, 0);
    XmStringFree(xs);
}

std::vector<int> ListSelected(Widget list) {
    std::vector<int> out;
    int* positions = nullptr;
    int count = 0;
    // Motif allocates the positions only when something is selected, so they are freed only inside
    // this branch. List positions start at 1.
    if (list && XmListGetSelectedPos(list, &positions, &count)) {
        out.assign(positions, positions + count);
        XtFree(reinterpret_cast<char*>(positions));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void ListReplace(Widget list, int position, const std::string& row) {
    if (!list || position < 1 || position > ListCount(list)) return;
    // Delete and add rather than XmListReplaceItemsPos, which loses the
    // replaced item's storage; the row keeps its selection.
    const bool selected = XmListPosSelected(list, position);
    XmString xs = MakeString(row.c_str());
    XmListDeletePos(list, position);
    // Adding at the old position keeps the order. For the last of three rows, the deletion leaves
    // two and position 3 then means the end.
    XmListAddItemUnselected(list, xs, position);
    XmStringFree(xs);
    // Selected again without notifying, so a changed text doesn't look like a user's choice to the
    // list's callbacks.
    if (selected) XmListSelectPos(list, position, False);
}

void ListDelete(Widget list, const std::vector<int>& positions) {
    if (!list || positions.empty()) return;
    // Motif's call takes a non-const array, so it gets a copy and the caller's vector stays as it
    // was.
    std::vector<int> p(positions);
    XmListDeletePositions(list, p.data(), static_cast<int>(p.size()));
}

void ListSelect(Widget list, int position, bool notify) {
    if (!list || position < 1 || position > ListCount(list)) return;
    XmListSelectPos(list, position, notify ? True : False);
}

int ListCount(Widget list) {
    int count = 0;
    if (list) XtVaGetValues(list, XmNitemCount, &count, nullptr);
    return count;
}

// ---- Choice pop-ups ----

void ChoicePopupOpen(const ChoicePopup& popup) {
    // The popup holds pointers to widget variables, read at each call, so it can be set up before
    // the widgets exist.
    if (!*popup.shell) return;
    XtManageChild(*popup.shell);
    if (*popup.box) {
        Widget help = XmSelectionBoxGetChild(*popup.box, XmDIALOG_HELP_BUTTON);
        if (help) XtUnmanageChild(help);
    }
}

// Serves both OK and Cancel. Only OK returns the chosen text and copies it to the entry; with
// Cancel the result is empty and the entry is left alone. The shell closes either way.
std::string ChoicePopupClose(const ChoicePopup& popup, XtPointer call) {
    std::string chosen;
    auto* cbs = static_cast<XmSelectionBoxCallbackStruct*>(call);
    if (cbs && cbs->reason == XmCR_OK) {
        chosen = StringOf(cbs->value);
        if (!chosen.empty() && *popup.entry) SetTextString(*popup.entry, chosen.c_str());
    }
    if (*popup.shell) XtUnmanageChild(*popup.shell);
    return chosen;
}

// Both buttons lead to the same procedure, since ChoicePopupClose tells them apart by the
// callback's reason. Call it once per box, because each call adds the callbacks again.
void ChoicePopupBind(Widget box, XtCallbackProc close) {
    if (!box) return;
    XtAddCallback(box, XmNokCallback, close, nullptr);
    XtAddCallback(box, XmNcancelCallback, close, nullptr);
}

// ---- Dates ----

std::string FormatDate(int month, int day, int year, int dateFormat) {
    char text[48];
    if (dateFormat == 2)
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    else if (dateFormat == 3)
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    return text;
}

// The results are written only after every check has passed, so on -1 the caller's month, day and
// year are unchanged.
int ParseDate(const std::string& text, int dateFormat, int* month, int* day, int* year, int minYear,
              int maxYear) {
    int part[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // The last part runs to the end of the text, so a third slash lands inside it and fails
        // the digit test. Each part needs one to four digits, which keeps atoi well within range.
        std::size_t end = i < 2 ? text.find('/', at) : text.size();
        if (end == std::string::npos || end == at || end - at > 4) return -1;
        for (std::size_t k = at; k < end; ++k)
            if (!std::isdigit(static_cast<unsigned char>(text[k]))) return -1;
        part[i] = std::atoi(text.substr(at, end - at).c_str());
        at = end + 1;
    }
    int m, d, y;
    if (dateFormat == 2)
        d = part[0], m = part[1], y = part[2];
    else if (dateFormat == 3)
        y = part[0], m = part[1], d = part[2];
    else
        m = part[0], d = part[1], y = part[2];
    // The day is held to 31 whatever the month. StepDateText evens out a day past the month's end
    // through the calendar.
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < minYear || y > maxYear) return -1;
    *month = m, *day = d, *year = y;
    return 0;
}

// Days of the proleptic Gregorian calendar (H. Hinnant's algorithm).
long DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the very end of the year, where it
    // doesn't shift the other months.
    const long y = year - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are moved down first: year -1 belongs to
    // era -1, not 0.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Days since 1 March: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306.
    const long doy = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. The last term makes 1 January 1970 day 0: 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The exact inverse of DaysFromCivil, using the same March-based years and eras.
void CivilFromDays(long days, int* year, int* month, int* day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    // Takes out the leap days gathered so far before dividing by 365; without this the last days
    // of a long span would be counted into the next year.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March: day 306 gives 1532 / 153 = 10, which maps back to January, and
    // the year is then raised by one.
    const long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// ---- Steppers ----

int StepFromValue(int value) { return value > 500 ? 1 : value < 500 ? -1 : 0; }

// The bar rests at 500, so only the side it was moved to matters, not the distance. It is
// recentred after reading, ready for the next press; a missing bar gives no step.
int StepperStep(Widget bar) {
    int value = 500;
    if (bar) XtVaGetValues(bar, XmNvalue, &value, nullptr);
    if (bar) XtVaSetValues(bar, XmNvalue, 500, nullptr);
    return StepFromValue(value);
}

namespace {
// Which '/'- or ':'-separated part (0, 1, 2) the cursor is in; -1 without two separators.
int PartUnderCursor(const std::string& text, int cursor, char separator) {
    // A cursor just before a separator still belongs to the part on its left. In "12/31/2024"
    // positions 0 to 2 are part 0, 3 to 5 part 1, and later ones part 2.
    const std::size_t first = text.find(separator);
    if (first == std::string::npos) return -1;
    const std::size_t second = text.find(separator, first + 1);
    if (second == std::string::npos) return -1;
    if (cursor <= static_cast<int>(first)) return 0;
    if (cursor <= static_cast<int>(second)) return 1;
    return 2;
}
}  // namespace

int StepDateText(const std::string& text, int cursor, int step, int dateFormat, std::string* out) {
    const int part = PartUnderCursor(text, cursor, '/');
    int month, day, year;
    if (part < 0 || ParseDate(text, dateFormat, &month, &day, &year) != 0) return -1;
    // Which of month, day, year the part is, in the format's order.
    static const char order[3][3] = {{'m', 'd', 'y'}, {'d', 'm', 'y'}, {'y', 'm', 'd'}};
    const char which = order[dateFormat == 2 ? 1 : dateFormat == 3 ? 2 : 0][part];
    if (which == 'y') year += step;
    // A single carry is enough for steps of one month, as StepFromValue supplies them: December
    // plus 1 becomes January of the next year.
    if (which == 'm') {
        month += step;
        if (month > 12) month = 1, ++year;
        if (month < 1) month = 12, --year;
    }
    // Day overflow (and a day beyond the new month's length) through the calendar.
    long days = DaysFromCivil(year, month, 1) + (day - 1) + (which == 'd' ? step : 0);
    // 31 January 2023 moved one month on is 1 February plus 30 days, which comes back as 3 March
    // 2023.
    CivilFromDays(days, &year, &month, &day);
    // The result may leave 1901..2050; the next step then refuses it.
    *out = FormatDate(month, day, year, dateFormat);
    return 0;
}

int StepTimeText(const std::string& text, int cursor, int step, std::string* out) {
    const int part = PartUnderCursor(text, cursor, ':');
    if (part < 0) return -1;
    const std::size_t first = text.find(':'), second = text.find(':', first + 1);
    // atoi stops at the separator, so each call reads just its own part from a shared string.
    const int hour = std::atoi(text.c_str());
    const int minute = std::atoi(text.c_str() + first + 1);
    const int second_ = std::atoi(text.c_str() + second + 1);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second_ < 0 || second_ > 59) return -1;
    static const int unit[3] = {3600, 60, 1};
    int seconds = hour * 3600 + minute * 60 + second_ + step * unit[part];
    // Wraps within one day in both directions. 23:59:30 plus a minute is 86430 and becomes
    // 00:00:30; 00:00:00 minus an hour is -3600 and becomes 23:00:00. Adding a day before the
    // second remainder deals with the negative case.
    seconds = ((seconds % 86400) + 86400) % 86400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    *out = buffer;
    return 0;
}

namespace {
void StepField(Widget field, const std::function<int(const std::string&, int, std::string*)>& stepper) {
    if (!field) return;
    const XmTextPosition cursor =
        XmIsTextField(field) ? XmTextFieldGetInsertionPosition(field) : XmTextGetInsertionPosition(field);
    std::string out;
    // A refused text leaves the field exactly as typed, and no warning is shown.
    if (stepper(GetTextString(field), static_cast<int>(cursor), &out) != 0) return;
    // Setting the text moves the cursor, so it is restored below; repeated steps then keep
    // changing the same part.
    SetTextString(field, out.c_str());
    if (XmIsTextField(field))
        XmTextFieldSetInsertionPosition(field, cursor);
    else
        XmTextSetInsertionPosition(field, cursor);
}
}  // namespace

void StepDateField(Widget field, int step, int dateFormat) {
    // A step of 0 returns early, since going on would still rewrite the text in padded form, such
    // as "1/2/2024" as "01/02/2024".
    if (step == 0) return;
    StepField(field, [&](const std::string& t, int c, std::string* o) {
        return StepDateText(t, c, step, dateFormat, o);
    });
}

void StepTimeField(Widget field, int step) {
    if (step == 0) return;
    // The lambda can capture by reference because StepField calls it before returning and doesn't
    // keep it.
    StepField(field, [&](const std::string& t, int c, std::string* o) { return StepTimeText(t, c, step, o); });
}
