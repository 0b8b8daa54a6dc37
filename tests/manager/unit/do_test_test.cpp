// The test schedule editor and test now through the test driver: the real
// tree, the lines listed for each date format, the weekday and stepper
// rules, the list buttons, OK's round trip into the record and what reaches
// the monitor (2557) and agentpoll (2559).
#include "sched_fixture.h"

#include <cstring>
#include <ctime>
#include <set>
#include <Xm/SelectioB.h>

#include "do_test.h"

using mgrtest::ManagerUi;
using namespace schedtest;

namespace {

// ---- Lines and their reading (no display needed) ----

struct FormatCase {
    // 1, 2 and 3 put the month, the day and the year first; 0 and 4 are outside that range and are
    // expected to act like 1.
    int dateFormat;
    const char* line;
};

// 7 March 2026, 08:00:00, weekly on Saturday.
const ScheduleEntry kSaturday = Entry(1, 3, 7, 2026, 8, 0, 0, 6, 3);

// One entry written in five formats. The line at index 0 is also the expected text of the remote
// test, so it has to stay month first.
const FormatCase kFormats[] = {
    {1, "Start General System Test from Saturday 03/07/2026 08:00:00 Weekly"},
    {2, "Start General System Test from Saturday 07/03/2026 08:00:00 Weekly"},
    {3, "Start General System Test from Saturday 2026/03/07 08:00:00 Weekly"},
    {0, "Start General System Test from Saturday 03/07/2026 08:00:00 Weekly"},
    {4, "Start General System Test from Saturday 03/07/2026 08:00:00 Weekly"},
};

// Each format is tried in both directions. With day 7 and month 3 a swapped order is still a real
// date: 03/07 read day first gives 3 July with no fault. Only the comparison of the full entry
// catches it.
TEST(TestScheduleLines, EachDateFormatWritesAndReadsItsOrder) {
    for (const FormatCase& c : kFormats) {
        EXPECT_EQ(FormatScheduleLine(ScheduleSide::Test, kSaturday, c.dateFormat), c.line) << c.dateFormat;
        ScheduleEntry back{};
        // ASSERT, because comparing an entry that was never filled would say nothing.
        ASSERT_EQ(ParseScheduleLine(ScheduleSide::Test, c.line, c.dateFormat, &back), LineFault::NoFault);
        EXPECT_TRUE(SameEntry(back, kSaturday)) << c.dateFormat;
    }
}

// A line, the date format it is read under and the fault expected; NoFault means that the line is
// accepted.
struct ReadCase {
    const char* line;
    int dateFormat;
    LineFault fault;
};

TEST(TestScheduleLines, ReadOnlyWhatTheyNameOrRefuse) {
    // Wrong or missing frame words and a wrong number of parts give Form, while a well-framed line
    // with one bad part names that part. The weekday only has to be a known name: 13 August 2026
    // is a Thursday, yet the line calling it Monday is accepted under format 2. Single digits pass
    // as well, as 9:5:7 shows.
    const ReadCase cases[] = {
        // Every test kind is the general system test.
        {"Start Quick Battery Test from Monday 06/08/2026 10:00:00 Once", 1, LineFault::NoFault},
        {"Start Deep Battery Test from Monday 06/08/2026 10:00:00 Daily", 1, LineFault::NoFault},
        {"Start Shut down UPS from Monday 06/08/2026 10:00:00 Once", 1, LineFault::Kind},
        {"Start from Monday 06/08/2026 10:00:00 Once", 1, LineFault::Form},
        {"Begin General System Test from Monday 06/08/2026 10:00:00 Once", 1, LineFault::Form},
        {"Start General System Test Monday 06/08/2026 10:00:00 Once", 1, LineFault::Form},
        {"Start General System Test from Monday 06/08/2026 10:00:00", 1, LineFault::Form},
        {"Start General System Test from Monday 06/08/2026 10:00:00 Once more", 1, LineFault::Form},
        {"Start General System Test from Moonday 06/08/2026 10:00:00 Once", 1, LineFault::Weekday},
        {"Start General System Test from Monday 06/08/2026 10:00:00 Yearly", 1, LineFault::Repeat},
        // Dates: the preferred order or nothing, and a real day.
        {"Start General System Test from Monday 13/08/2026 10:00:00 Once", 1, LineFault::Date},
        {"Start General System Test from Monday 13/08/2026 10:00:00 Once", 2, LineFault::NoFault},
        {"Start General System Test from Monday 06/08/2026 10:00:00 Once", 3, LineFault::Date},
        {"Start General System Test from Monday 02/30/2026 10:00:00 Once", 1, LineFault::Date},
        {"Start General System Test from Monday 02/29/2028 10:00:00 Once", 1, LineFault::NoFault},
        {"Start General System Test from Monday 02/29/2027 10:00:00 Once", 1, LineFault::Date},
        {"Start General System Test from Monday 6/8/26x 10:00:00 Once", 1, LineFault::Date},
        // Times.
        {"Start General System Test from Monday 06/08/2026 24:00:00 Once", 1, LineFault::Time},
        {"Start General System Test from Monday 06/08/2026 10:60:00 Once", 1, LineFault::Time},
        {"Start General System Test from Monday 06/08/2026 10:00 Once", 1, LineFault::Time},
        {"Start General System Test from Monday 06/08/2026 1a:00:00 Once", 1, LineFault::Time},
        {"Start General System Test from Monday 06/08/2026 9:5:7 Once", 1, LineFault::NoFault},
        // Longer than a line.
        {"Start General System Test from Monday 06/08/2026 10:00:00 Once                      x", 1,
         LineFault::Length},
    };
    for (const ReadCase& c : cases) {
        // Nine in each field is a value that no line here produces, so a reader that stored some
        // parts before finding a fault would show up.
        ScheduleEntry e = Entry(9, 9, 9, 9, 9, 9, 9, 9, 9);
        const ScheduleEntry before = e;
        EXPECT_EQ(ParseScheduleLine(ScheduleSide::Test, c.line, c.dateFormat, &e), c.fault) << c.line;
        // A refused line must leave the entry as it was; an accepted one gets kind 1 whichever
        // test it names.
        if (c.fault != LineFault::NoFault) EXPECT_TRUE(SameEntry(e, before)) << c.line;
        else EXPECT_EQ(e.nKind, 1) << c.line;
    }
}

TEST(TestScheduleLines, WeekdayOfADateAndMovingWithinItsWeek) {
    // Weekdays count from Sunday as 0. The three fixed dates cover a current day, the first day of
    // Unix time and a leap day in a century year.
    EXPECT_EQ(WeekdayOfDate(6, 10, 2026), 3);  // Wednesday
    EXPECT_EQ(WeekdayOfDate(1, 1, 1970), 4);
    EXPECT_EQ(WeekdayOfDate(2, 29, 2000), 2);
    // The day is not checked against the month: 31 June is counted as 1 July.
    EXPECT_EQ(WeekdayOfDate(6, 31, 2026), WeekdayOfDate(7, 1, 2026));  // counts on past the month
    std::string out;
    // The week runs from Sunday to Saturday, and the date moves by the difference of the weekdays.
    // 10 June is a Wednesday, 3, and Friday is 5, so it moves on two days to the 12th.
    ASSERT_EQ(DateOnWeekday("06/10/2026", 5, 1, &out), 0);
    EXPECT_EQ(out, "06/12/2026");
    // From Friday to Sunday goes back five days to the 7th, not on two days to the 14th, because
    // Sunday opens the week.
    ASSERT_EQ(DateOnWeekday("06/12/2026", 0, 1, &out), 0);
    EXPECT_EQ(out, "06/07/2026");
    ASSERT_EQ(DateOnWeekday("01/01/2026", 6, 1, &out), 0);  // Thursday to the Saturday after
    EXPECT_EQ(out, "01/03/2026");
    // Thursday, 4, to Sunday, 0, is four days back from 1 January, which gives 28 December of the
    // year before.
    ASSERT_EQ(DateOnWeekday("2026/01/01", 0, 3, &out), 0);  // back over the year's end
    EXPECT_EQ(out, "2025/12/28");
    // Month 13 and the year 2051 are both refused with -1; the second is a real day, but past the
    // range of years taken.
    EXPECT_EQ(DateOnWeekday("13/10/2026", 0, 1, &out), -1);
    EXPECT_EQ(DateOnWeekday("06/10/2051", 0, 1, &out), -1);
}

// ---- The dialog ----

class TestSchedule : public ScheduleUi {
protected:
    // The ASSERT leaves only this helper, so a test goes on after a missing shell. The popup
    // callback is called directly with the shell as client data.
    void Open() {
        Widget shell = ui_.Find("sch_test_shell");
        ASSERT_NE(shell, nullptr);
        popup_test_shell_cb(nullptr, shell, nullptr);
        ui_.Drain();
    }
    // Passes the address of the parameter as client data; it is good only until the call returns.
    void Button(int which) { active_sch_test(nullptr, &which, nullptr); }
    // The order of typing matters. A new date sets the weekday field, and a new weekday moves the
    // date within its week. With the date first and its own weekday second, both stay as given;
    // the other way round, the date would overwrite the weekday.
    void Fields(const char* kind, const char* day, const char* date, const char* time, const char* repeat) {
        ManagerUi::Type(sch_test_type_e, kind);
        ManagerUi::Type(sch_test_date_e, date);
        ManagerUi::Type(sch_test_day_e, day);
        ManagerUi::Type(sch_test_time_e, time);
        ManagerUi::Type(sch_test_freq_e, repeat);
    }
    void Ok() { sch_test_ok_cb(nullptr, ui_.Find("sch_test_shell"), nullptr); }
};

TEST_F(TestSchedule, EveryWidgetIsStoredAndTheChoicesAreTheTablesTexts) {
// The widget macro applies this check to each widget it lists, and a failure prints the name of
// the callback that should have stored the global.
#define ZL_CHECK(cb, global) EXPECT_NE(global, nullptr) << #cb;
    ZL_DO_TEST_WIDGETS(ZL_CHECK, ZL_CHECK)
#undef ZL_CHECK
    EXPECT_NE(sch_test_type_list, nullptr);
    EXPECT_NE(sch_test_day_list, nullptr);
    EXPECT_NE(sch_test_freq_list, nullptr);
    auto items = [](Widget box) { return ListRows(XmSelectionBoxGetChild(box, XmDIALOG_LIST)); };
    // Three test names are offered although a line with any of them is stored as kind 1.
    EXPECT_EQ(items(sch_test_type_list), std::vector<std::string>(testType, testType + 3));
    EXPECT_EQ(items(sch_test_day_list), std::vector<std::string>(week, week + 7));
    EXPECT_EQ(items(sch_test_freq_list), std::vector<std::string>(period, period + 4));
    // Every field is held to the handling limit of its texts.
    for (Widget field : {sch_test_type_e, sch_test_day_e, sch_test_date_e, sch_test_time_e, sch_test_freq_e}) {
        // XmNmaxLength is an int resource, written through the pointer, so the variable must be an
        // int.
        int most = 0;
        XtVaGetValues(field, XmNmaxLength, &most, nullptr);
        EXPECT_EQ(most, SCHEDULE_FIELD_MAX) << XtName(field);
    }
    // The Schedule menu's item opens this dialog at dialog level 0.
    ManagerUi::Press(ui_.Find("test_schedule_button"));
    EXPECT_TRUE(ManagerUi::Managed(ui_.Find("sch_test_shell")));
    // The flag stays 0 while the dialog is open; both OK and Cancel set it to 1 again.
    EXPECT_EQ(TimerCanRun, 0);
}

TEST_F(TestSchedule, ListsTheStoredRowsInEachDateFormatAndOkStoresThemBack) {
    for (const FormatCase& c : kFormats) {
        record().nDateFormat = c.dateFormat;
        record().nScheduleTestCount = 1;
        record().ScheduleTestTable[0] = kSaturday;
        Open();
        EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({c.line})) << c.dateFormat;
        // Overwrites the stored row once the list is filled. Finding kSaturday after OK then
        // proves that it was read back from the listed line and not just left in place.
        record().ScheduleTestTable[0] = Entry(1, 1, 1, 2000, 0, 0, 0, 0, 1);
        Ok();
        EXPECT_EQ(record().nScheduleTestCount, 1);
        EXPECT_TRUE(SameEntry(record().ScheduleTestTable[0], kSaturday)) << c.dateFormat;
    }
}

TEST_F(TestSchedule, RowsWithoutATestKindOrRepeatAreNotListedAndOkDropsThem) {
    record().nScheduleTestCount = 6;
    // Points into the record's own table, so the same pointer shows the rows that OK writes.
    ScheduleEntry* t = record().ScheduleTestTable;
    t[0] = Entry(1, 6, 1, 2026, 9, 0, 0, 1, 2);
    t[1] = Entry(2, 6, 1, 2026, 9, 0, 0, 1, 2);  // no test kind
    // Repeats run from 1 to 4, so 0 here and 5 in the next row fall just outside at either end.
    t[2] = Entry(1, 6, 1, 2026, 9, 0, 0, 1, 0);  // no repeat
    t[3] = Entry(1, 6, 1, 2026, 9, 0, 0, 1, 5);
    // The stored weekday is not corrected from the date: 2 June 2026 is a Tuesday, yet 9 becomes
    // Sunday and OK stores it as 0.
    t[4] = Entry(1, 6, 2, 2026, 9, 0, 0, 9, 4);  // weekday out of range: shown as Sunday
    t[5] = Entry(1, 6, 3, 2026, 9, 0, 0, 3, 1);
    t[6] = Entry(1, 6, 4, 2026, 9, 0, 0, 3, 1);  // beyond the count
    Open();
    EXPECT_EQ(ListRows(sch_test_list),
              std::vector<std::string>({"Start General System Test from Monday 06/01/2026 09:00:00 Daily",
                                        "Start General System Test from Sunday 06/02/2026 09:00:00 Monthly",
                                        "Start General System Test from Wednesday 06/03/2026 09:00:00 Once"}));
    Ok();
    // Of the six counted rows, 0, 4 and 5 remain and are packed into 0, 1 and 2. Row 6 is valid,
    // but the count of 6 leaves it out.
    EXPECT_EQ(record().nScheduleTestCount, 3);
    EXPECT_TRUE(SameEntry(t[1], Entry(1, 6, 2, 2026, 9, 0, 0, 0, 4)));
    EXPECT_TRUE(SameEntry(t[2], Entry(1, 6, 3, 2026, 9, 0, 0, 3, 1)));
}

TEST_F(TestSchedule, StoreSchTestFillsOneRowOrNone) {
    record().nDateFormat = 2;
    ScheduleEntry* t = record().ScheduleTestTable;
    // Marks the first and the last row of the twenty, the two ends of the valid index range.
    t[0] = t[19] = Entry(9, 9, 9, 9, 9, 9, 9, 9, 9);
    const ScheduleEntry before = t[0];
    // A line naming the quick test gives the same entry as kSaturday, since the name is not kept
    // apart in the stored kind.
    EXPECT_EQ(StoreSchTest(0, "Start Quick Battery Test from Saturday 07/03/2026 08:00:00 Weekly"), 0);
    EXPECT_TRUE(SameEntry(t[0], kSaturday));
    EXPECT_EQ(StoreSchTest(19, "Start Quick Battery Test from Saturday 03/07/2026 08:00:00 Weekly"), 0);
    EXPECT_EQ(t[19].nMonth, 7);  // day first
    // 20 is one past the last row and -1 one before the first. The line itself is good, so the
    // index alone causes the refusal.
    EXPECT_EQ(StoreSchTest(20, "Start Quick Battery Test from Saturday 07/03/2026 08:00:00 Weekly"), -1);
    EXPECT_EQ(StoreSchTest(-1, "Start Quick Battery Test from Saturday 07/03/2026 08:00:00 Weekly"), -1);
    // Puts the mark back, so that the failing calls below can be seen to leave row 0 alone.
    t[0] = before;
    // Read day first, 07/13 asks for month 13. The same text would be a real date with the month
    // first.
    EXPECT_EQ(StoreSchTest(0, "Start Quick Battery Test from Saturday 07/13/2026 08:00:00 Weekly"), -1);
    EXPECT_EQ(StoreSchTest(0, "no line at all"), -1);
    EXPECT_EQ(StoreSchTest(0, nullptr), -1);
    EXPECT_TRUE(SameEntry(t[0], before));
}

TEST_F(TestSchedule, AStoredRowThatDoesNotReadBackIsNotCountedAtOk) {
    record().nScheduleTestCount = 2;
    // Listing looks at kind and repeat, not at the year, so this row appears in the list but its
    // line cannot be read again.
    record().ScheduleTestTable[0] = Entry(1, 6, 1, 1800, 9, 0, 0, 1, 2);  // a year no date field takes
    record().ScheduleTestTable[1] = kSaturday;
    Open();
    EXPECT_EQ(ListCount(sch_test_list), 2);
    Ok();
    EXPECT_EQ(record().nScheduleTestCount, 1);
    // The unreadable line leaves no gap: kSaturday moves from row 1 to row 0, and the warning
    // tells the user how many lines were lost.
    EXPECT_TRUE(SameEntry(record().ScheduleTestTable[0], kSaturday));
    EXPECT_EQ(WarningText(), "1 schedule line could not be read and was not stored.");
}

TEST_F(TestSchedule, ACountBeyondTheTableListsOnlyItsRows) {
    // A count of 1000 is cut to the table's 20 rows, both when listing and in what OK writes back.
    record().nScheduleTestCount = 1000;
    for (ScheduleEntry& e : record().ScheduleTestTable) e = Entry(1, 6, 1, 2026, 9, 0, 0, 1, 2);
    Open();
    EXPECT_EQ(ListCount(sch_test_list), 20);
    Ok();
    EXPECT_EQ(record().nScheduleTestCount, 20);
}

TEST_F(TestSchedule, OpeningPresetsTheFieldsFromNow) {
    record().nScheduleTestCount = 0;
    for (int format : {1, 2, 3}) {
        record().nDateFormat = format;
        // Taken before the dialog opens, so that date and weekday are compared with the moment of
        // opening. The clock time is checked for its shape only, as seconds may pass.
        const time_t before = time(nullptr);
        Open();
        std::tm now{};
        localtime_r(&before, &now);
        EXPECT_EQ(ManagerUi::TextOf(sch_test_type_e), "General System Test");
        EXPECT_EQ(ManagerUi::TextOf(sch_test_freq_e), "Once");
        EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), week[now.tm_wday]);
        EXPECT_EQ(ManagerUi::TextOf(sch_test_date_e),
                  FormatDate(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, format));
        const std::string t = ManagerUi::TextOf(sch_test_time_e);
        // Makes sure the text is as long as HH:MM:SS before one of its characters is read.
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(t[2], ':');
        // 500 is the resting value of the stepper bars.
        EXPECT_EQ(BarValue(sch_test_date_s), 500);
        EXPECT_EQ(BarValue(sch_test_time_s), 500);
        // The field as preset composes a line that reads back.
        Button(SCHEDULE_ADD);
        // Still 1 in the second and third round: OK is never pressed, so each opening fills the
        // list from the empty table and the line added before is gone.
        EXPECT_EQ(ListCount(sch_test_list), 1);
        EXPECT_FALSE(WarningShown()) << WarningText();
    }
}

// One trip through both fields: a typed date sets the weekday, then a chosen weekday moves the
// date. The last rows cross a year's end in each direction.
struct WeekdayCase {
    int dateFormat;
    const char* date;       // typed into the date field
    const char* weekday;    // shown after the date was typed
    const char* chosen;     // then chosen
    const char* moved;      // the date field afterwards
};

TEST_F(TestSchedule, DateAndWeekdayFollowEachOther) {
    const WeekdayCase cases[] = {
        {1, "06/10/2026", "Wednesday", "Friday", "06/12/2026"},
        {1, "06/12/2026", "Friday", "Sunday", "06/07/2026"},
        {2, "10/06/2026", "Wednesday", "Friday", "12/06/2026"},
        {3, "2026/06/10", "Wednesday", "Saturday", "2026/06/13"},
        {1, "01/01/2026", "Thursday", "Sunday", "12/28/2025"},
        {2, "31/12/2026", "Thursday", "Saturday", "02/01/2027"},
    };
    Open();
    for (const WeekdayCase& c : cases) {
        // Changed while the dialog is open, so the fields must take the format from the record at
        // each change and not remember it from opening.
        record().nDateFormat = c.dateFormat;
        ManagerUi::Type(sch_test_date_e, c.date);
        EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), c.weekday) << c.date;
        ManagerUi::Type(sch_test_day_e, c.chosen);
        EXPECT_EQ(ManagerUi::TextOf(sch_test_date_e), c.moved) << c.date;
        // Moving the date must not upset the weekday just typed; the moved date falls on that same
        // weekday.
        EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), c.chosen) << c.date;
    }
    // What is no date or no weekday changes nothing.
    record().nDateFormat = 1;
    ManagerUi::Type(sch_test_date_e, "06/10/2026");
    // Month 13 makes this no date, so the weekday keeps the value from the date before it.
    ManagerUi::Type(sch_test_date_e, "13/10/2026");
    EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), "Wednesday");
    // An abbreviation does not count as a weekday, and the date field keeps its text, even one
    // that is no date.
    ManagerUi::Type(sch_test_day_e, "Fri");
    EXPECT_EQ(ManagerUi::TextOf(sch_test_date_e), "13/10/2026");
    // The weekday's list pop-up moves the date as typing would.
    ManagerUi::Type(sch_test_date_e, "06/10/2026");
    popup_sch_test_day_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(sch_test_day_shell));
    EXPECT_FALSE(ManagerUi::Managed(XmSelectionBoxGetChild(sch_test_day_list, XmDIALOG_HELP_BUTTON)));
    // Fills the text part of the selection box and then presses its OK button, which copies the
    // choice to the field and closes the pop-up.
    ManagerUi::Type(XmSelectionBoxGetChild(sch_test_day_list, XmDIALOG_TEXT), "Friday");
    ManagerUi::Press(XmSelectionBoxGetChild(sch_test_day_list, XmDIALOG_OK_BUTTON));
    EXPECT_FALSE(ManagerUi::Managed(sch_test_day_shell));
    EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), "Friday");
    EXPECT_EQ(ManagerUi::TextOf(sch_test_date_e), "06/12/2026");
}

// The address of the global and not its value, because the test compares it to pick the matching
// bar and callback.
struct StepCase {
    Widget* field;
    int dateFormat;
    const char* before;
    int cursor;
    int step;
    const char* after;
};

TEST_F(TestSchedule, SteppersMoveThePartUnderTheCursor) {
    Open();
    // The cursor chooses the part: in month-first dates 0 is the month, 4 the day and 8 the year,
    // while year first puts the day at 9. Steps carry into the larger parts, so 10:59:30 with the
    // cursor in the minutes becomes 11:00:30. Times wrap at midnight, and a date carries into the
    // next year.
    const StepCase cases[] = {
        {&sch_test_time_e, 1, "23:59:59", 7, +1, "00:00:00"},
        {&sch_test_time_e, 1, "00:00:00", 0, -1, "23:00:00"},
        {&sch_test_time_e, 1, "10:59:30", 4, +1, "11:00:30"},
        {&sch_test_time_e, 1, "10:00:00", 4, -1, "09:59:00"},
        {&sch_test_time_e, 1, "25:00:00", 0, +1, "25:00:00"},  // no time: unchanged
        {&sch_test_date_e, 1, "01/31/2026", 4, +1, "02/01/2026"},
        {&sch_test_date_e, 2, "31/12/2026", 0, +1, "01/01/2027"},
        {&sch_test_date_e, 3, "2026/03/01", 9, -1, "2026/02/28"},
        {&sch_test_date_e, 1, "12/15/2026", 0, +1, "01/15/2027"},
        {&sch_test_date_e, 1, "12/15/2051", 8, -1, "12/15/2051"},  // beyond the years: unchanged
    };
    for (const StepCase& c : cases) {
        record().nDateFormat = c.dateFormat;
        // The third argument places the insertion cursor after the text is set; the callback goes
        // by that position.
        ManagerUi::Type(*c.field, c.before, c.cursor);
        const bool date = c.field == &sch_test_date_e;
        Widget bar = date ? sch_test_date_s : sch_test_time_s;
        PressArrow(bar, c.step, date ? sch_test_date_s_cb : sch_test_time_s_cb);
        EXPECT_EQ(ManagerUi::TextOf(*c.field), c.after) << c.before << " step " << c.step;
        // The bar returns to its middle after each step, so it can be pressed again in either
        // direction.
        EXPECT_EQ(BarValue(bar), 500);
        // The cursor must stay where it was, or a second press would step another part.
        EXPECT_EQ(XmTextFieldGetInsertionPosition(*c.field), c.cursor) << c.before;
    }
    // The weekday follows a stepped date.
    record().nDateFormat = 1;
    ManagerUi::Type(sch_test_date_e, "06/10/2026", 4);
    PressArrow(sch_test_date_s, +1, sch_test_date_s_cb);
    EXPECT_EQ(ManagerUi::TextOf(sch_test_day_e), "Thursday");
    // At rest the bar steps nothing.
    PressArrow(sch_test_date_s, 0, sch_test_date_s_cb);
    EXPECT_EQ(ManagerUi::TextOf(sch_test_date_e), "06/11/2026");
}

TEST_F(TestSchedule, ListButtonsAddDeleteReplaceAndClear) {
    Open();
    // Starts from an empty list, whatever the record held when the dialog opened.
    ListSetRows(sch_test_list, {});
    Fields("General System Test", "Monday", "06/08/2026", "10:00:00", "Once");
    Button(SCHEDULE_ADD);
    Fields("Quick Battery Test", "Tuesday", "06/09/2026", "11:00:00", "Daily");
    Button(SCHEDULE_ADD);
    Fields("General System Test", "Wednesday", "06/10/2026", "12:00:00", "Weekly");
    Button(SCHEDULE_ADD);
    const std::string a = "Start General System Test from Monday 06/08/2026 10:00:00 Once";
    const std::string b = "Start Quick Battery Test from Tuesday 06/09/2026 11:00:00 Daily";
    const std::string c = "Start General System Test from Wednesday 06/10/2026 12:00:00 Weekly";
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a, b, c}));
    EXPECT_TRUE(ListSelected(sch_test_list).empty());  // added unselected

    // Delete and replace without a selection change nothing.
    Button(SCHEDULE_DELETE);
    Button(SCHEDULE_REPLACE);
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a, b, c}));

    // Replace: the first selected line, still selected.
    ListSelect(sch_test_list, 2);
    Fields("General System Test", "Friday", "06/12/2026", "13:00:00", "Monthly");
    Button(SCHEDULE_REPLACE);
    const std::string d = "Start General System Test from Friday 06/12/2026 13:00:00 Monthly";
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a, d, c}));
    EXPECT_EQ(ListSelected(sch_test_list), std::vector<int>({2}));

    // Delete: the line moving up into the place is selected.
    Button(SCHEDULE_DELETE);
    // Removing position 2 of three moves the old third line into its place. That line is selected,
    // so Delete can be pressed again at once.
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a, c}));
    EXPECT_EQ(ListSelected(sch_test_list), std::vector<int>({2}));
    // The last line: no selection remains.
    Button(SCHEDULE_DELETE);
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a}));
    EXPECT_TRUE(ListSelected(sch_test_list).empty());

    // A line that does not read back is refused with a warning.
    Fields("General System Test", "Monday", "13/08/2026", "10:00:00", "Once");
    Button(SCHEDULE_ADD);
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), "The date must be a real day written MM/DD/YYYY.");
    CloseWarning();
    Fields("General System Test", "Monday", "06/08/2026", "10:00", "Once");
    // Replace needs a selection to get as far as reading the fields. The bad time then stops it
    // before the selected line is touched.
    ListSelect(sch_test_list, 1);
    Button(SCHEDULE_REPLACE);
    EXPECT_EQ(WarningText(), "The time must be written HH:MM:SS.");
    CloseWarning();
    Fields("Fire Drill", "Monday", "06/08/2026", "10:00:00", "Once");
    Button(SCHEDULE_ADD);
    EXPECT_EQ(WarningText(), "Unknown schedule kind: choose one from the list.");
    CloseWarning();
    // After three refusals, two by Add and one by Replace, the list is unchanged.
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({a}));

    // Clear.
    Button(SCHEDULE_CLEAR);
    EXPECT_EQ(ListCount(sch_test_list), 0);
}

TEST_F(TestSchedule, AddStopsAtTwentyRows) {
    Open();
    ListSetRows(sch_test_list, {});
    Fields("General System Test", "Monday", "06/08/2026", "10:00:00", "Daily");
    // Identical lines count as separate rows. The twenty-first is refused with a warning and the
    // list stays at twenty, the size of the table.
    for (int i = 0; i < 20; ++i) Button(SCHEDULE_ADD);
    EXPECT_EQ(ListCount(sch_test_list), 20);
    EXPECT_FALSE(WarningShown());
    Button(SCHEDULE_ADD);
    EXPECT_EQ(ListCount(sch_test_list), 20);
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), "The test schedule holds at most 20 entries.");
    CloseWarning();
    Ok();
    EXPECT_EQ(record().nScheduleTestCount, 20);
}

TEST_F(TestSchedule, OkStoresTheRowsTheNextTestAndSendsTheNoticeLocally) {
    record().nScheduleTestCount = 0;
    // OK must replace both marks: the kind becomes 1 and the timer a positive number of seconds.
    record().nNextTestKind = record().nNextTestTimer = -1;
    Open();
    EXPECT_EQ(TimerCanRun, 0);
    // Locally the table is already in the record, so opening the dialog sends nothing; the remote
    // test expects a fetch here.
    EXPECT_TRUE(ports_.monitor.Received().empty());  // nothing to fetch locally
    // A weekly test and a once test an hour and a day from now.
    const time_t inDay = time(nullptr) + 86400 + 3600;
    std::tm t{};
    localtime_r(&inDay, &t);
    ListSetRows(sch_test_list, {});
    Fields("General System Test", "Saturday", "03/07/2026", "08:00:00", "Weekly");
    Button(SCHEDULE_ADD);
    // The weekday is not typed again. It follows the new date, and the stored entry is checked
    // against tm_wday below.
    ManagerUi::Type(sch_test_date_e, FormatDate(t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, 1));
    // This array hides the time function for the rest of the test, which is why the later call is
    // written ::time.
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    ManagerUi::Type(sch_test_time_e, time);
    ManagerUi::Type(sch_test_freq_e, "Once");
    Button(SCHEDULE_ADD);
    ASSERT_EQ(ListCount(sch_test_list), 2);
    Ok();
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("sch_test_shell")));
    EXPECT_EQ(TimerCanRun, 1);
    ASSERT_EQ(record().nScheduleTestCount, 2);
    EXPECT_TRUE(SameEntry(record().ScheduleTestTable[0], kSaturday));
    EXPECT_TRUE(SameEntry(record().ScheduleTestTable[1],
                          Entry(1, t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                                t.tm_wday, 1)));
    int kind = -1;
    // The expected value is worked out from the stored table, as either row may come next: the
    // once test is 25 hours away, and the weekly one may be nearer, depending on the day of the
    // run.
    const int expected = NextScheduleSeconds(record().ScheduleTestTable, 2, 0, ::time(nullptr), &kind);
    EXPECT_EQ(record().nNextTestKind, 1);
    // Two seconds of slack cover the time between OK and this calculation.
    EXPECT_NEAR(record().nNextTestTimer, expected, 2);
    EXPECT_GT(record().nNextTestTimer, 0);
    // 604800 is seven days in seconds, the longest wait that a weekly row can give.
    EXPECT_LE(record().nNextTestTimer, 604800);
    const std::vector<IpcMessage> sent = ports_.monitor.Settle(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, CMD_ADD_SCHEDULE_TEST);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_TRUE(ports_.agentpoll.Received().empty());
}

TEST_F(TestSchedule, ClearAndOkEmptiesTheTable) {
    record().nScheduleTestCount = 1;
    record().ScheduleTestTable[0] = kSaturday;
    Open();
    Button(SCHEDULE_CLEAR);
    Ok();
    EXPECT_EQ(record().nScheduleTestCount, 0);
    // An empty table has no next test, so both the kind and the timer are -1.
    EXPECT_EQ(record().nNextTestKind, -1);
    EXPECT_EQ(record().nNextTestTimer, -1);
}

TEST_F(TestSchedule, RemotelyTheTableIsFetchedAndHandedToAgentpoll) {
    GoRemote();
    remote_->nScheduleTestCount = 1;
    remote_->ScheduleTestTable[0] = kSaturday;
    Open();
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(1)), std::vector<int>({MSG_GET_SCHEDULE_TEST}));
    EXPECT_EQ(ListRows(sch_test_list), std::vector<std::string>({kFormats[0].line}));
    Fields("General System Test", "Monday", "06/08/2026", "10:00:00", "Daily");
    Button(SCHEDULE_ADD);
    Ok();
    // Codes accumulate over the test: the fetch from opening comes first, then the add from OK.
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(2)), std::vector<int>({MSG_GET_SCHEDULE_TEST, MSG_ADD_SCHEDULE_TEST}));
    EXPECT_TRUE(ports_.monitor.Received().empty());
    ASSERT_EQ(remote_->nScheduleTestCount, 2);
    // The new line follows the fetched one: 8 June 2026, 10:00:00, weekday 1 for Monday, repeat 2
    // for Daily.
    EXPECT_TRUE(SameEntry(remote_->ScheduleTestTable[1], Entry(1, 6, 8, 2026, 10, 0, 0, 1, 2)));
    EXPECT_EQ(remote_->nNextTestKind, 1);
    EXPECT_GT(remote_->nNextTestTimer, 0);
}

TEST_F(TestSchedule, CancelLeavesTheTableAsItWas) {
    record().nScheduleTestCount = 1;
    record().ScheduleTestTable[0] = kSaturday;
    Open();
    // Clear empties only the list in the dialog. The record changes at OK, so Cancel has nothing
    // to undo there and sends no notice.
    Button(SCHEDULE_CLEAR);
    ManagerUi::Press(ui_.Find("sch_test_cancel"));
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("sch_test_shell")));
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_EQ(record().nScheduleTestCount, 1);
    EXPECT_TRUE(ports_.monitor.Settle().empty());
}

TEST_F(TestSchedule, Screenshots) {
    record().nScheduleTestCount = 2;
    record().ScheduleTestTable[0] = kSaturday;
    record().ScheduleTestTable[1] = Entry(1, 12, 31, 2026, 23, 59, 59, 3, 4);
    Open();
    // 0 means that the picture was made; what it shows is not compared.
    EXPECT_EQ(ui_.ScreenshotOf(ui_.Find("sch_test_shell"), mgrtest::ArtifactPath("do_test.png")), 0);
    popup_sch_test_freq_shell_cb(nullptr, nullptr, nullptr);
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(sch_test_freq_shell, mgrtest::ArtifactPath("do_test_repeat.png")), 0);
}

// ---- Test now ----

TEST_F(TestSchedule, TestNowIsRefusedWhileCommunicationIsLost) {
    record().vekUpsAlarmDescr = ALARM_COMM_LOST;
    // Starts at 0, as a test that is sent writes 3; an unchanged 0 proves that the refusal came
    // before the record was written.
    record().upsTestId = 0;
    ManagerUi::Press(ui_.Find("test_now_button"));
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), "Communication is lost now.\nCan not test the UPS.");
    EXPECT_EQ(record().upsTestId, 0);
    EXPECT_TRUE(ports_.monitor.Settle().empty());
    EXPECT_TRUE(ports_.agentpoll.Received().empty());
}

TEST_F(TestSchedule, TestNowSendsTheGeneralSystemTest) {
    record().upsTestId = 0;
    ManagerUi::Press(ui_.Find("test_now_button"));
    EXPECT_FALSE(WarningShown());
    // A test started at once goes out as id 3, in the record and in the message alike. This is not
    // the kind number of the schedule rows, which is 1.
    EXPECT_EQ(record().upsTestId, 3);
    const std::vector<IpcMessage> sent = ports_.monitor.Settle(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, CMD_TEST_NOW);
    EXPECT_EQ(sent[0].value, 3);
    // The dialog's own button does the same, remotely through agentpoll.
    GoRemote();
    // Resets the id in the remote record, so that the 3 found below comes from this press and not
    // from the local one.
    remote_->upsTestId = 0;
    ManagerUi::Press(ui_.Find("sch_test_now"));
    EXPECT_EQ(remote_->upsTestId, 3);
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(1)), std::vector<int>({MSG_TEST_NOW}));
}

}  // namespace
