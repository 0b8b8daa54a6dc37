// Reusable pieces of the manager's dialogs: the shared warning box, the
// digit guard of number fields, date validation, label texts and colours,
// number entries with their steppers, and choice lists. The rules are plain
// functions; the Motif callbacks around them stay thin.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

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
