#include "util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

Widget warn_shell = nullptr;

// ---- Dates ----

int leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int validate_date(int month, int day, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    int length = days[month - 1] + (month == 2 ? leap_year(year) : 0);
    return day <= length ? 1 : 0;
}

// ---- Compound strings ----

namespace {

XmString MakeString(const char* text) {
    return XmStringCreateLtoR(const_cast<char*>(text ? text : ""),
                              const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

// The text of a compound string, a separator read as "\n".
std::string StringOf(XmString xs) {
    std::string out;
    XmStringContext context;
    if (!xs || !XmStringInitContext(&context, xs)) return out;
    unsigned int length = 0;
    XtPointer value = nullptr;
    XmStringComponentType t;
    while ((t = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
        if (t == XmSTRING_COMPONENT_TEXT || t == XmSTRING_COMPONENT_LOCALE_TEXT)
            out.append(static_cast<const char*>(value), length);
        else if (t == XmSTRING_COMPONENT_SEPARATOR)
            out.push_back('\n');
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
    XmStringFree(xs);
    if (ok) XtAddCallback(warn_shell, XmNokCallback, ok, nullptr);
    XtManageChild(warn_shell);
}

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
    XmStringFree(xs);
    return out;
}

bool WarningShown() { return warn_shell && XtIsManaged(warn_shell); }

// ---- Digit guard ----

int NonDigitCount(const char* text, int length) {
    int count = 0;
    for (int i = 0; text && i < length; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) ++count;
    return count;
}

bool OverMaximum(const std::string& text, int maximum, std::string* kept) {
    *kept = text;
    if (text.empty()) return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value <= maximum) return false;
    kept->pop_back();
    return true;
}

void digit_input_cb(Widget text, XtPointer client, XtPointer call) {
    auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (!cbs) return;
    if (cbs->reason == XmCR_MODIFYING_TEXT_VALUE) {
        if (!cbs->text) return;
        int bad = NonDigitCount(cbs->text->ptr, cbs->text->length);
        if (bad > 0) cbs->doit = False;
        for (int i = 0; i < bad; ++i) popup_warning_message(ONLY_INTEGER_TEXT);
        return;
    }
    if (cbs->reason != XmCR_VALUE_CHANGED || !client) return;
    const int maximum = *static_cast<int*>(client);
    std::string kept;
    if (!OverMaximum(GetTextString(text), maximum, &kept)) return;
    if (XmIsTextField(text)) {
        XmTextFieldSetString(text, const_cast<char*>(kept.c_str()));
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

Pixel GetForeground(Widget widget) {
    Pixel pixel = 0;
    if (widget) XtVaGetValues(widget, XmNforeground, &pixel, nullptr);
    return pixel;
}

void KeepLabelSize(Widget label) {
    if (label) XtVaSetValues(label, XmNrecomputeSize, False, nullptr);
}

// ---- Text fields ----

std::string GetTextString(Widget field) {
    if (!field) return "";
    char* text = XmIsTextField(field) ? XmTextFieldGetString(field) : XmTextGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

void SetTextInt(Widget field, int value) {
    if (!field) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (XmIsTextField(field))
        XmTextFieldSetString(field, text);
    else
        XmTextSetString(field, text);
}

int GetTextInt(Widget field) { return std::atoi(GetTextString(field).c_str()); }

// ---- Number entries with steppers ----

int ClampToRange(int* value, int minimum, int maximum) {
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

void NumberEntryChecked(const NumberEntry& number) {
    int value = GetTextInt(*number.entry);
    int side = ClampToRange(&value, number.minimum, number.maximum);
    if (side != 0) {
        SetTextInt(*number.entry, value);
        char message[96];
        std::snprintf(message, sizeof message, side < 0 ? number.warnBelow : number.warnAbove, value);
        popup_warning_message(message);
    }
    SetStepper(*number.stepper, value);
}

void NumberStepped(const NumberEntry& number) {
    int value = 0;
    XtVaGetValues(*number.stepper, XmNvalue, &value, nullptr);
    int wrapped = WrapToRange(value, number.minimum, number.maximum);
    if (wrapped != value) SetStepper(*number.stepper, wrapped);
    SetTextInt(*number.entry, wrapped);
}

void NumberShow(const NumberEntry& number, int value) {
    SetTextInt(*number.entry, value);
    SetStepper(*number.stepper, value);
}

// ---- Choice lists ----

void FillChoiceList(Widget selectionBox, const Choice* table, int count) {
    if (!selectionBox) return;
    Widget list = XmSelectionBoxGetChild(selectionBox, XmDIALOG_LIST);
    XmListDeleteAllItems(list);
    for (int i = 0; i < count; ++i) {
        XmString xs = MakeString(table[i].text);
        XmListAddItemUnselected(list, xs, 0);
        XmStringFree(xs);
    }
}
