// What every dialog stands on: the menu bar reaching the windows, the field
// binder, the list and choice helpers, and the date and time steppers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "callback.h"
#include "create.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

// ---- Dates and steppers (no display needed) ----

TEST(Dates, FormatFollowsThePreferredOrder) {
    EXPECT_EQ(FormatDate(1, 15, 2024, 1), "01/15/2024");
    EXPECT_EQ(FormatDate(1, 15, 2024, 2), "15/01/2024");
    EXPECT_EQ(FormatDate(1, 15, 2024, 3), "2024/01/15");
    EXPECT_EQ(FormatDate(1, 15, 2024, 0), "01/15/2024");
    EXPECT_EQ(FormatDate(1, 15, 2024, 4), "01/15/2024");
}

struct ParseCase {
    const char* text;
    int format;
    int result, month, day, year;
};

TEST(Dates, ParseReadsThePreferredOrderOrRefuses) {
    const ParseCase cases[] = {
        {"6/7/2026", 1, 0, 6, 7, 2026},   {"6/7/2026", 2, 0, 7, 6, 2026},  {"2026/6/7", 3, 0, 6, 7, 2026},
        {"06/07/2026", 0, 0, 6, 7, 2026}, {"13/01/2024", 1, -1, 0, 0, 0},  {"13/01/2024", 2, 0, 1, 13, 2024},
        {"6/7", 1, -1, 0, 0, 0},          {"6/7/20x6", 1, -1, 0, 0, 0},    {"6//2026", 1, -1, 0, 0, 0},
        {"6/7/2026/1", 1, -1, 0, 0, 0},   {" 6/7/2026", 1, -1, 0, 0, 0},   {"6/32/2026", 1, -1, 0, 0, 0},
        {"6/7/1900", 1, -1, 0, 0, 0},     {"6/7/2051", 1, -1, 0, 0, 0},    {"6/7/12026", 1, -1, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        int m = 0, d = 0, y = 0;
        EXPECT_EQ(ParseDate(c.text, c.format, &m, &d, &y), c.result) << c.text << " format " << c.format;
        if (c.result == 0) {
            EXPECT_EQ(m, c.month) << c.text;
            EXPECT_EQ(d, c.day) << c.text;
            EXPECT_EQ(y, c.year) << c.text;
        }
    }
}

TEST(Dates, CivilDaysNeedNoTimeZone) {
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(DaysFromCivil(2024, 1, 15), 19737);
    EXPECT_EQ(DaysFromCivil(2024, 3, 1) - DaysFromCivil(2024, 2, 28), 2);
    for (long days : {0L, 19737L, 59L, 60L, -1L, 29220L}) {
        int y, m, d;
        CivilFromDays(days, &y, &m, &d);
        EXPECT_EQ(DaysFromCivil(y, m, d), days);
    }
}

TEST(Steppers, RestAt500) {
    EXPECT_EQ(StepFromValue(501), 1);
    EXPECT_EQ(StepFromValue(499), -1);
    EXPECT_EQ(StepFromValue(500), 0);
}

struct StepCase {
    const char* text;
    int cursor, step, format;
    int result;
    const char* out;
};

TEST(Steppers, DateStepsThePartUnderTheCursorThroughTheCalendar) {
    const StepCase cases[] = {
        {"01/31/2024", 4, 1, 1, 0, "02/01/2024"},   // day of month/day/year
        {"12/15/2050", 1, 1, 1, 0, "01/15/2051"},   // month carries into the year
        {"01/15/2051", 1, 1, 1, -1, ""},            // ...after which the year is out of range
        {"03/01/2024", 3, -1, 1, 0, "02/29/2024"},  // cursor just after the first '/'
        {"03/01/2024", 2, 1, 1, 0, "04/01/2024"},   // at the '/' still the first part
        {"03/01/2024", 9, 1, 1, 0, "03/01/2025"},
        {"29/02/2024", 1, 1, 2, 0, "01/03/2024"},   // day first
        {"2024/02/29", 2, 1, 3, 0, "2025/03/01"},   // year first: Feb 29 of 2025 is Mar 1
        {"2024/12/31", 6, 1, 3, 0, "2025/01/31"},
        {"13/01/2024", 1, 1, 1, -1, ""},
        {"01-31-2024", 1, 1, 1, -1, ""},
    };
    for (const StepCase& c : cases) {
        std::string out;
        EXPECT_EQ(StepDateText(c.text, c.cursor, c.step, c.format, &out), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(out, c.out) << c.text << " cursor " << c.cursor;
        }
    }
}

TEST(Steppers, TimeCarriesThroughTheDay) {
    const StepCase cases[] = {
        {"23:59:59", 7, 1, 0, 0, "00:00:00"}, {"00:00:00", 1, -1, 0, 0, "23:00:00"},
        {"10:59:30", 4, 1, 0, 0, "11:00:30"}, {"10:00:00", 6, -1, 0, 0, "09:59:59"},
        {"24:00:00", 1, 1, 0, -1, ""},        {"10:00", 1, 1, 0, -1, ""},
        {"10:60:00", 4, 1, 0, -1, ""},
    };
    for (const StepCase& c : cases) {
        std::string out;
        EXPECT_EQ(StepTimeText(c.text, c.cursor, c.step, &out), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(out, c.out) << c.text;
        }
    }
}

TEST(TextChecks, FieldWidthAndControlCharacters) {
    std::string warning;
    EXPECT_EQ(CheckFieldText(std::string(99, 'a'), 100, "Command", &warning), 0);
    EXPECT_EQ(CheckFieldText(std::string(100, 'a'), 100, "Command", &warning), -1);
    EXPECT_EQ(warning, "Command: at most 99 characters");
    EXPECT_EQ(CheckFieldText("shutdown\t-h", 100, "Command", &warning), -1);
    EXPECT_EQ(warning, "Command: no control characters");
    EXPECT_EQ(CheckFieldText("a\x7f", 100, "Command", &warning), -1);
    EXPECT_EQ(CheckFieldText("", 100, "Command", &warning), 0);
}

TEST(TextChecks, NumbersWithinTheirRange) {
    std::string warning;
    int value = 0;
    EXPECT_EQ(CheckNumberText("540", 1, 540, "Countdown", &value, &warning), 0);
    EXPECT_EQ(value, 540);
    for (const char* bad : {"", "0", "541", "5a", " 5", "-", "99999999999"}) {
        EXPECT_EQ(CheckNumberText(bad, 1, 540, "Countdown", &value, &warning), -1) << bad;
        EXPECT_EQ(warning, "Countdown: enter a number from 1 to 540");
    }
    EXPECT_EQ(CheckNumberText("-3", -5, 5, "Offset", &value, &warning), 0);
    EXPECT_EQ(value, -3);
}

// ---- With the widget tree ----

using mgrtest::DialogsOf;

class Ground : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.Start()); }
    ManagerUi ui_;
};

// Every item of the menu bar has a mnemonic; an item whose label ends in
// "..." opens a window (or says why it cannot).
TEST_F(Ground, EveryMenuItemOpensItsWindow) {
    Widget bar = ui_.Find("main_menu");
    ASSERT_NE(bar, nullptr);
    WidgetList cascades = nullptr;
    Cardinal count = 0;
    XtVaGetValues(bar, XmNchildren, &cascades, XmNnumChildren, &count, nullptr);
    ASSERT_GE(count, 8u);
    int opened = 0;
    std::vector<Widget> items;
    for (Cardinal i = 0; i < count; ++i) {
        Widget menu = nullptr;
        XtVaGetValues(cascades[i], XmNsubMenuId, &menu, nullptr);
        ASSERT_NE(menu, nullptr) << XtName(cascades[i]);
        KeySym mnemonic = NoSymbol;
        XtVaGetValues(cascades[i], XmNmnemonic, &mnemonic, nullptr);
        EXPECT_NE(mnemonic, NoSymbol) << XtName(cascades[i]);
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        for (Cardinal k = 0; k < n; ++k) items.push_back(children[k]);
    }
    for (Widget item : items) {
        if (!XmIsPushButton(item) && !XmIsPushButtonGadget(item)) continue;
        const std::string label = ManagerUi::Text(item);
        KeySym mnemonic = NoSymbol;
        XtVaGetValues(item, XmNmnemonic, &mnemonic, nullptr);
        EXPECT_NE(mnemonic, NoSymbol) << label;
        if (label.size() < 3 || label.compare(label.size() - 3, 3, "...") != 0) continue;
        // Close whatever is open, then press.
        for (Widget child : DialogsOf(ui_.Find("app_main")))
            if (XtIsManaged(child)) XtUnmanageChild(child);
        ManagerUi::Press(item);
        ui_.Drain();
        bool any = false;
        for (Widget child : DialogsOf(ui_.Find("app_main"))) any = any || XtIsManaged(child);
        EXPECT_TRUE(any) << label << " opens nothing";
        opened += any;
    }
    EXPECT_GE(opened, 15);
}

// The binder over a small table of real widgets: fill, default, check, store.
TEST_F(Ground, BinderFillsChecksAndStoresATable) {
    Widget parent = ui_.Find("app_main");
    static Widget number, stepper, text, toggle, inverse;
    number = XmCreateTextField(parent, const_cast<char*>("t_number"), nullptr, 0);
    stepper = XmCreateScrollBar(parent, const_cast<char*>("t_stepper"), nullptr, 0);
    XtVaSetValues(stepper, XmNminimum, -10, XmNmaximum, 1010, nullptr);
    text = XmCreateTextField(parent, const_cast<char*>("t_text"), nullptr, 0);
    toggle = XmCreateToggleButton(parent, const_cast<char*>("t_toggle"), nullptr, 0);
    inverse = XmCreateToggleButton(parent, const_cast<char*>("t_inverse"), nullptr, 0);
    const FieldBinding table[] = {
        ZL_FIELD_NUMBER(number, vekCountdownSetting, 1, 540, 5, &stepper, "Countdown"),
        ZL_FIELD_TEXT(text, vekShutdownFile, "", "Shutdown command"),
        ZL_FIELD_TOGGLE(toggle, vekEnableEMail, Toggle, 0, "E-mail"),
        ZL_FIELD_TOGGLE(inverse, vekEnableShutdown, InverseToggle, 1, "Shutdown"),
    };
    UpsBuffer& r = ui_.record();
    r.vekCountdownSetting = 7;
    std::strcpy(r.vekShutdownFile, "/sbin/halt");
    r.vekEnableEMail = 1;
    r.vekEnableShutdown = 0;
    FillFields(table, r);
    EXPECT_EQ(ManagerUi::TextOf(number), "7");
    int value = 0;
    XtVaGetValues(stepper, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(ManagerUi::TextOf(text), "/sbin/halt");
    EXPECT_TRUE(ToggleSet(toggle));
    EXPECT_TRUE(ToggleSet(inverse));  // set means "off"

    std::string warning;
    EXPECT_EQ(CheckFields(table, &warning), 0);
    ManagerUi::Type(number, "");
    EXPECT_EQ(CheckFields(table, &warning), -1);
    EXPECT_EQ(warning, "Countdown: enter a number from 1 to 540");
    ManagerUi::Type(number, "12");
    ManagerUi::Type(text, std::string(100, 'x'));
    EXPECT_EQ(CheckFields(table, &warning), -1);
    EXPECT_EQ(warning, "Shutdown command: at most 99 characters");
    ManagerUi::Type(text, "/sbin/poweroff");
    SetToggle(toggle, false);
    SetToggle(inverse, false);
    ASSERT_EQ(CheckFields(table, &warning), 0);
    StoreFields(table, &r);
    EXPECT_EQ(r.vekCountdownSetting, 12);
    EXPECT_STREQ(r.vekShutdownFile, "/sbin/poweroff");
    EXPECT_EQ(r.vekEnableEMail, 0);
    EXPECT_EQ(r.vekEnableShutdown, 1);

    DefaultFields(table);
    EXPECT_EQ(ManagerUi::TextOf(number), "5");
    EXPECT_EQ(ManagerUi::TextOf(text), "");
    EXPECT_FALSE(ToggleSet(toggle));
    EXPECT_FALSE(ToggleSet(inverse));
    // Store alone clamps what it cannot refuse.
    ManagerUi::Type(number, "9999");
    StoreFields(table, &r);
    EXPECT_EQ(r.vekCountdownSetting, 540);
}

TEST_F(Ground, ListHelpersKeepRowsAndSelection) {
    Widget list = XmCreateList(ui_.Find("app_main"), const_cast<char*>("t_list"), nullptr, 0);
    XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    ListSetRows(list, {"a", "b", "c", "d"});
    EXPECT_EQ(ListCount(list), 4);
    ListSelect(list, 2);
    EXPECT_EQ(ListSelected(list), std::vector<int>({2}));
    ListReplace(list, 2, "B");
    ListDelete(list, {3});
    ListAppend(list, "e");
    EXPECT_EQ(ListRows(list), std::vector<std::string>({"a", "B", "d", "e"}));
    ListSelect(list, 9);  // no such row: nothing
    ListReplace(list, 0, "x");
    EXPECT_EQ(ListRows(list).size(), 4u);
}

}  // namespace
