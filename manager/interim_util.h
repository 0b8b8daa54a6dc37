// Stand-ins for helpers util is getting (same names and signatures); this
// file goes once they are there.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "util.h"

// Holds pointers to widget variables rather than widgets, so a ChoicePopup can be set up before
// the tree is fetched. Open and close read the variables afresh and test them for null. The entry
// is the text field that receives the choice.
struct ChoicePopup {
    Widget* shell;
    Widget* box;
    Widget* entry;
};
inline void ChoicePopupOpen(const ChoicePopup& popup) {
    if (*popup.shell) XtManageChild(*popup.shell);
    if (*popup.box) XtUnmanageChild(XmSelectionBoxGetChild(*popup.box, XmDIALOG_HELP_BUTTON));
}
// Returns the chosen text, or an empty string for a cancel, null call data or an empty choice; the
// caller can't tell these apart. In those cases the entry keeps its old text, but the popup is
// closed all the same.
inline std::string ChoicePopupClose(const ChoicePopup& popup, XtPointer call) {
    std::string chosen;
    auto* cbs = static_cast<XmSelectionBoxCallbackStruct*>(call);
    if (cbs && cbs->reason == XmCR_OK && cbs->value) {
        char* text = static_cast<char*>(
            XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        if (text) chosen = text;
        XtFree(text);
        if (!chosen.empty() && *popup.entry) XmTextFieldSetString(*popup.entry, const_cast<char*>(chosen.c_str()));
    }
    if (*popup.shell) XtUnmanageChild(*popup.shell);
    return chosen;
}
inline void ChoicePopupBind(Widget box, XtCallbackProc close) {
    XtAddCallback(box, XmNokCallback, close, nullptr);
    XtAddCallback(box, XmNcancelCallback, close, nullptr);
}

inline std::string FormatDate(int month, int day, int year, int dateFormat) {
    char text[32];
    if (dateFormat == 2)
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    else if (dateFormat == 3)
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    return text;
}
// Takes exactly three slash-separated groups of one to four digits, with no spaces or signs. The
// outputs are written only on success, so a caller's values survive a refusal.
inline int ParseDate(const std::string& text, int dateFormat, int* month, int* day, int* year, int minYear = 1901,
                     int maxYear = 2050) {
    int parts[3] = {0, 0, 0};
    int n = 0, digits = 0;
    for (char ch : text) {
        if (ch == '/') {
            // Refuses an empty group, as in "12//2024", and a third slash, which would index past
            // parts.
            if (digits == 0 || n == 2) return -1;
            ++n;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(ch)) && digits < 4) {
            parts[n] = parts[n] * 10 + (ch - '0');
            ++digits;
        } else {
            return -1;
        }
    }
    // Catches text that ends too early: "12/05" leaves n at 1, and "12/05/" leaves digits at 0.
    if (n != 2 || digits == 0) return -1;
    int m = parts[0], d = parts[1], y = parts[2];
    if (dateFormat == 2) m = parts[1], d = parts[0];
    if (dateFormat == 3) y = parts[0], m = parts[1], d = parts[2];
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < minYear || y > maxYear) return -1;
    *month = m, *day = d, *year = y;
    return 0;
}
// Days since 1 January 1970. Years are counted from March, which puts the leap day last. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468
// gives 0.
inline long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
inline void CivilFromDays(long z, int* year, int* month, int* day) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}
// The bar rests at 500, so only the side of the middle counts: 510 gives 1 and 499 gives -1.
inline int StepFromValue(int value) { return value > 500 ? 1 : value < 500 ? -1 : 0; }
inline int StepperStep(Widget bar) {
    int value = 500;
    if (!bar) return 0;
    XtVaGetValues(bar, XmNvalue, &value, nullptr);
    // Back to the middle, so that the next press is again read as a direction.
    XtVaSetValues(bar, XmNvalue, 500, nullptr);
    return StepFromValue(value);
}
// Steps the part the cursor stands in. For "12/31/2024" in format 1 with the cursor at 4 and step
// 1, part is 1, the day becomes 32, and the day count turns it into "01/01/2025". On failure out
// is untouched.
inline int StepDateText(const std::string& text, int cursor, int step, int dateFormat, std::string* out) {
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    if (second == std::string::npos) return -1;
    int month = 0, day = 0, year = 0;
    if (ParseDate(text, dateFormat, &month, &day, &year) != 0) return -1;
    const int part = cursor <= static_cast<int>(first) ? 0 : cursor <= static_cast<int>(second) ? 1 : 2;
    // Which field each part is, by the format's order.
    static const char kOrder[3][4] = {"mdy", "dmy", "ymd"};
    const char field = kOrder[dateFormat == 2 ? 1 : dateFormat == 3 ? 2 : 0][part];
    if (field == 'm') month += step;
    if (field == 'd') day += step;
    if (field == 'y') year += step;
    // Carries the month into the year before it is wrapped. Division cuts toward zero, hence the
    // shift for small months: month 0 gives -12 / 12 = -1 and wraps to 12, month 13 gives 1 and
    // wraps to 1.
    year += (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    // The round trip through the day count settles days the month doesn't have: 31 January stepped
    // by a month becomes 31 February, shown as 3 March, or 2 March in a leap year.
    CivilFromDays(DaysFromCivil(year, month, day), &year, &month, &day);
    if (year < 1901 || year > 2050) return -1;
    *out = FormatDate(month, day, year, dateFormat);
    return 0;
}
inline void StepDateField(Widget field, int step, int dateFormat) {
    if (!field) return;
    const XmTextPosition cursor = XmTextFieldGetInsertionPosition(field);
    std::string out;
    if (StepDateText(GetTextString(field), static_cast<int>(cursor), step, dateFormat, &out) != 0) return;
    XmTextFieldSetString(field, const_cast<char*>(out.c_str()));
    // Setting the string moves the cursor; putting it back lets repeated steps act on the same
    // part.
    XmTextFieldSetInsertionPosition(field, cursor);
}
// Here size is that of the record's array with its terminator, so 64 allows 63 characters. The
// warning is written only on refusal.
inline int CheckFieldText(const std::string& text, std::size_t size, const char* label, std::string* warning) {
    char message[160];
    if (text.size() + 1 > size) {
        std::snprintf(message, sizeof message, "%s: at most %d characters", label, static_cast<int>(size - 1));
        *warning = message;
        return -1;
    }
    for (char ch : text)
        if (std::iscntrl(static_cast<unsigned char>(ch))) {
            std::snprintf(message, sizeof message, "%s: no control characters", label);
            *warning = message;
            return -1;
        }
    return 0;
}
