// Reusable pieces of the manager's dialogs: the shared warning box, the
// digit guard of number fields, date validation, label texts and colours,
// number entries with their steppers, and choice lists. The rules are plain
// functions; the Motif callbacks around them stay thin.
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "upsbuffer.h"

// ---- Dates ----
int leap_year(int year);
// 1 when the day fits the month (1..12) of that year, else 0.
int validate_date(int month, int day, int year);

// ---- Warning box ----
extern Widget warn_shell;
// Text into the shared box and the box shown; ok, when given, joins its OK callbacks.
void popup_warning_message(const char* text, XtCallbackProc ok = nullptr);
void warn_shell_create_cb(Widget widget, XtPointer client, XtPointer call);
// The text the box shows now ("" when none), and whether it is shown.
std::string WarningText();
bool WarningShown();

// ---- Digit guard ----
// Client data of digit_input_cb: a pointer to the field's maximum, or none.
void digit_input_cb(Widget text, XtPointer client, XtPointer call);
// Non-digit characters of an insertion (each one a warning).
int NonDigitCount(const char* text, int length);
// The text a field keeps after a value-changed check against a maximum; the
// same text when it is within the maximum (or not a number).
bool OverMaximum(const std::string& text, int maximum, std::string* kept);
constexpr const char* ONLY_INTEGER_TEXT = "Only integer input acceptable";
constexpr const char* GREATER_THAN_TEXT = "Can not accept input greater than %d";

// ---- Texts ----
// printf into a string (at most 255 characters).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Labels ----
// Compound string in the default font-list tag ("\n" starts a new line).
void SetLabelText(Widget label, const char* text);
std::string GetLabelText(Widget label);
void SetForeground(Widget widget, Pixel pixel);
Pixel GetForeground(Widget widget);
// The label keeps its size when its text changes.
void KeepLabelSize(Widget label);

// ---- Text fields ----
void SetTextInt(Widget field, int value);
// A leading decimal number of the field's text; 0 for none.
int GetTextInt(Widget field);
std::string GetTextString(Widget field);

// ---- Number entries with steppers ----
// A text entry and a scroll bar used for its arrows, with the allowed range.
struct NumberEntry {
    Widget* entry;
    Widget* stepper;
    int minimum;
    int maximum;
    const char* warnBelow;  // formatted with the minimum
    const char* warnAbove;  // formatted with the maximum
};
// A typed value: -1 below, 1 above the range (clamped into *value), 0 within.
int ClampToRange(int* value, int minimum, int maximum);
// A stepped value: past one bound it wraps to the other.
int WrapToRange(int value, int minimum, int maximum);
// The entry's check: clamps with a warning and moves the stepper.
void NumberEntryChecked(const NumberEntry& number);
// The stepper's move: wraps without a warning and writes the entry.
void NumberStepped(const NumberEntry& number);
// Shows a value in both.
void NumberShow(const NumberEntry& number, int value);

// ---- Choice lists ----
// A text entry whose text maps to a code through a table; the choices are
// offered in a selection box.
struct Choice {
    int code;
    const char* text;
};
template <std::size_t N>
int ChoiceCode(const Choice (&table)[N], const std::string& text, int fallback) {
    for (const Choice& c : table)
        if (text == c.text) return c.code;
    return fallback;
}
template <std::size_t N>
const char* ChoiceText(const Choice (&table)[N], int code, const char* fallback) {
    for (const Choice& c : table)
        if (c.code == code) return c.text;
    return fallback;
}
// Fills a selection box's list with the texts.
void FillChoiceList(Widget selectionBox, const Choice* table, int count);

// ---- Text checks ----
// A typed text fits a field of `size` bytes (terminator included) and holds no
// control characters; 0, or -1 with *warning set ("%s: ..." with the label).
int CheckFieldText(const std::string& text, std::size_t size, const char* label, std::string* warning);
void SetTextString(Widget field, const char* text);

// ---- Field binder ----
// One row per field of a dialog: the widget, the record field (offset and
// size), what the widget holds, the range or width and the default. A
// dialog's fill, Default and OK are then one call each over its table.
enum class FieldKind {
    Number,         // text entry with a decimal number, held to [minimum, maximum]
    Text,           // text entry bound to a char[size] field
    Toggle,         // toggle set <-> 1 in the field
    InverseToggle,  // toggle set <-> 0 in the field (a "disable" switch)
};
struct FieldBinding {
    Widget* widget;
    FieldKind kind;
    std::size_t offset;  // in UpsBuffer
    std::size_t size;    // bytes of a text field (with its terminator)
    int minimum;
    int maximum;
    int defaultValue;         // numbers and toggles (the field's value)
    const char* defaultText;  // texts
    Widget* stepper;          // a number entry's scroll bar, or null
    const char* label;        // names the field in warnings
};
#define ZL_FIELD_NUMBER(widget, field, minimum, maximum, byDefault, stepper, label)                          \
    FieldBinding {                                                                                           \
        &widget, FieldKind::Number, offsetof(UpsBuffer, field), sizeof(UpsBuffer::field), minimum, maximum,  \
            byDefault, nullptr, stepper, label                                                               \
    }
#define ZL_FIELD_TEXT(widget, field, byDefault, label)                                                        \
    FieldBinding {                                                                                           \
        &widget, FieldKind::Text, offsetof(UpsBuffer, field), sizeof(UpsBuffer::field), 0, 0, 0, byDefault,  \
            nullptr, label                                                                                   \
    }
#define ZL_FIELD_TOGGLE(widget, field, kind, byDefault, label)                                              \
    FieldBinding {                                                                                           \
        &widget, FieldKind::kind, offsetof(UpsBuffer, field), sizeof(UpsBuffer::field), 0, 1, byDefault,     \
            nullptr, nullptr, label                                                                          \
    }

// The record's values into the widgets (numbers also move their steppers).
void FillFields(const FieldBinding* table, int count, const UpsBuffer& record);
// The defaults into the widgets; nothing is stored.
void DefaultFields(const FieldBinding* table, int count);
// Every field's typed value checked: a number outside its range (or not a
// number: an emptied entry) and a text too long or with control characters
// are refused. 0, or -1 with the first refusal's warning.
int CheckFields(const FieldBinding* table, int count, std::string* warning);
// The widgets' values into the record; numbers clamped to their ranges (call
// CheckFields first to refuse instead).
void StoreFields(const FieldBinding* table, int count, UpsBuffer* record);
template <std::size_t N>
void FillFields(const FieldBinding (&table)[N], const UpsBuffer& record) { FillFields(table, int(N), record); }
template <std::size_t N>
void DefaultFields(const FieldBinding (&table)[N]) { DefaultFields(table, int(N)); }
template <std::size_t N>
int CheckFields(const FieldBinding (&table)[N], std::string* warning) { return CheckFields(table, int(N), warning); }
template <std::size_t N>
void StoreFields(const FieldBinding (&table)[N], UpsBuffer* record) { StoreFields(table, int(N), record); }
// A typed number: 0 and *value when the whole text is a decimal number
// within the range, else -1 with the warning.
int CheckNumberText(const std::string& text, int minimum, int maximum, const char* label, int* value,
                    std::string* warning);

// ---- Toggles ----
void SetToggle(Widget toggle, bool set, bool notify = false);
bool ToggleSet(Widget toggle);

// ---- Lists (XmList) ----
std::vector<std::string> ListRows(Widget list);
void ListSetRows(Widget list, const std::vector<std::string>& rows);
void ListAppend(Widget list, const std::string& row);  // last, unselected
// Selected positions, counted from 1, in order.
std::vector<int> ListSelected(Widget list);
void ListReplace(Widget list, int position, const std::string& row);
void ListDelete(Widget list, const std::vector<int>& positions);
// Selects a position (1-based) when it exists; with notify the list's
// selection callbacks run.
void ListSelect(Widget list, int position, bool notify = false);
int ListCount(Widget list);

// ---- Choice pop-ups ----
// A list pop-up shell holding a selection box; its OK copies the chosen text
// into the dialog's entry.
struct ChoicePopup {
    Widget* shell;  // the pop-up shell (a dialog) to manage
    Widget* box;    // its selection box
    Widget* entry;  // the dialog's entry the choice goes into
};
// Manages the shell and hides the selection box's Help button.
void ChoicePopupOpen(const ChoicePopup& popup);
// OK or Cancel of the selection box (call data of its callback): on OK a
// non-empty selection text goes into the entry and is returned; either way
// the shell is unmanaged. "" when nothing was chosen.
std::string ChoicePopupClose(const ChoicePopup& popup, XtPointer call);
// The selection box's OK and Cancel callbacks (its list create callback adds them).
void ChoicePopupBind(Widget box, XtCallbackProc close);

// ---- Dates by the preferred format ----
// nDateFormat: 1 month/day/year (and any other value), 2 day/month/year,
// 3 year/month/day.
std::string FormatDate(int month, int day, int year, int dateFormat);
// Three numbers separated by '/' in the format's order, each part made only
// of digits, month 1..12, day 1..31, year within [minYear, maxYear]: 0, or -1
// (nothing written) when the text is not such a date.
int ParseDate(const std::string& text, int dateFormat, int* month, int* day, int* year, int minYear = 1901,
              int maxYear = 2050);
// Days since 1970-01-01 of a civil date, and back (no time zone involved).
long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long days, int* year, int* month, int* day);

// ---- Steppers at rest 500 ----
// The step a scroll bar used for its arrows reports (+1 above 500, -1 below,
// 0 at 500); the bar is set back to 500.
int StepperStep(Widget bar);
int StepFromValue(int value);  // the same rule on a value
// The date under the cursor moved by one step through the calendar: the part
// before the first '/', between the two or after the second, in the
// format's order; 0 with the new text, -1 when the text is no date
// (month 1..12, day 1..31, year 1901..2050).
int StepDateText(const std::string& text, int cursor, int step, int dateFormat, std::string* out);
// "hh:mm:ss" with the part under the cursor (before the first ':', between,
// after the second) moved by one step, carrying through a day: 0 or -1.
int StepTimeText(const std::string& text, int cursor, int step, std::string* out);
// A text field stepped by its date or time stepper (cursor kept).
void StepDateField(Widget field, int step, int dateFormat);
void StepTimeField(Widget field, int step);
