// The log views, delete and purge, the log settings and the shared date
// dialog, through the real widget tree on a private Xvfb, over fixture logs
// of exact 70-byte event, 60-byte data and 75-byte trap records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "do_chart.h"
#include "do_hist.h"
#include "errorlog.h"
#include "ipc.h"
#include "log_fixture.h"
#include "mgrdriver.h"
#include "standin.h"
#include "util.h"

using mgrtest::ManagerUi;
using namespace logfix;

namespace {

// Stands in for the uid lookup the code calls through HistRealUid. The tests run as root, so a
// refusal can only be reached by answering with some other uid; 1000 is simply not 0.
uid_t NotRoot() { return 1000; }

// The rows a list shows.
std::vector<std::string> Rows(Widget list) { return ListRows(list); }

// Owns the widget tree for one test. A test writes its fixture log first and opens the view
// afterwards, because opening is what reads the file.
class Hist : public ::testing::Test {
protected:
    // The three logs are removed first, so a log left by an earlier test cannot fill a view or
    // defeat a check for an empty one. ASSERT_TRUE ends the setup on failure, and the test body is
    // then not run.
    void SetUp() override {
        unlink(MANAGER_EVENT_LOG);
        unlink(MANAGER_DATA_LOG);
        unlink(MANAGER_TRAP_LOG);
        ASSERT_TRUE(ui_.Start());
        // Date format 1 and Celsius are fixed here because EventRowOf and DataRowOf pass the same
        // constants. A test that changes either value in the record has to spell out its expected
        // rows itself.
        ui_.record().nDateFormat = 1;
        ui_.record().nTempCelsius = 1;
        CopyField(ui_.record().vekPlatForm, "UNIX");
    }
    // The row the view shows for record i (from 0) of a fixture.
    static std::string EventRowOf(const std::string& log, int i) {
        // Records have a fixed length and no separator between them, so record i starts at i * 70
        // bytes: record 20, the 21st, is at byte 1400. The cast makes the product unsigned and as
        // wide as a pointer offset.
        return EventRow(log.data() + static_cast<std::size_t>(i) * EVENT_LOG_RECORD, 1);
    }
    // Works like EventRowOf with 60-byte steps. The last argument, 1, asks for Celsius.
    static std::string DataRowOf(const std::string& log, int i) {
        return DataRow(log.data() + static_cast<std::size_t>(i) * DATA_LOG_RECORD, 1, 1);
    }
    // Rows first..last (from 1) of a data fixture.
    static std::vector<std::string> DataRows(const std::string& log, int first, int last) {
        std::vector<std::string> rows;
        // Both ends are included and count from 1, as page_start_pos does, while DataRowOf counts
        // from 0. DataRows(log, 6, 25) therefore gives 20 rows, from indexes 5 to 24.
        for (int i = first; i <= last; ++i) rows.push_back(DataRowOf(log, i - 1));
        return rows;
    }
    // The buttons change in pairs: Home with Previous, Next with End. VIEW_ONLY turns all four
    // off, VIEW_FIRST leaves only Next and End on, VIEW_MIDDLE turns all on and VIEW_LAST leaves
    // only Home and Previous on.
    void ExpectButtons(Widget home, Widget previous, Widget next, Widget end, bool h, bool p, bool n, bool e) {
        EXPECT_EQ(ManagerUi::Sensitive(home), h);
        EXPECT_EQ(ManagerUi::Sensitive(previous), p);
        EXPECT_EQ(ManagerUi::Sensitive(next), n);
        EXPECT_EQ(ManagerUi::Sensitive(end), e);
    }
    void Shot(Widget w, const char* name) {
        ui_.Drain();
        // Uses EXPECT, so a failed screenshot is reported with its name and the checks after it
        // still run.
        EXPECT_EQ(ui_.ScreenshotOf(w, mgrtest::ArtifactPath(name)), 0) << name;
    }
    ManagerUi ui_;
};

// ---- Paging ----

TEST_F(Hist, TwentyRecordsAreTheOnlyPage) {
    // Twenty is exactly one page. With nothing before or after it the view gets its own state,
    // VIEW_ONLY, instead of being first and last at once.
    Write(MANAGER_EVENT_LOG, Events(20));
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(event_view_shell));
    EXPECT_EQ(wmz_event_pos, VIEW_ONLY);
    EXPECT_EQ(ListCount(event_view), 20);
    ExpectButtons(event_home, event_previous, event_next, event_end, false, false, false, false);
    // An open event view holds the level at 2. The trap view differs and leaves it at 0, as
    // EmptyLogsWarnAndSetTheirLevels checks.
    EXPECT_EQ(TimerCanRun, 2);
}

// One record more than a page shows that the state lags behind the rows. The first Next already
// shows the final record but reports VIEW_MIDDLE; a second Next finds nothing further and only
// then becomes VIEW_LAST.
TEST_F(Hist, TwentyOneRecordsPageOnceThenOnlyTheStateChanges) {
    const std::string log = Events(21);
    Write(MANAGER_EVENT_LOG, log);
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(wmz_event_pos, VIEW_FIRST);
    EXPECT_EQ(ListCount(event_view), 20);
    EXPECT_EQ(Rows(event_view).front(), EventRowOf(log, 0));
    ExpectButtons(event_home, event_previous, event_next, event_end, false, false, true, true);
    EXPECT_EQ(ManagerUi::Text(event_header), "DATE        TIME       EVENT TYPE");
    Shot(event_view_shell, "hist_event_view.png");

    ManagerUi::Press(event_next);
    EXPECT_EQ(wmz_event_pos, VIEW_MIDDLE);
    // The start moves by a whole page, 1 + 20 = 21, even though just one record is left to show.
    EXPECT_EQ(event_page_start_pos, 21);
    EXPECT_EQ(Rows(event_view), std::vector<std::string>({EventRowOf(log, 20)}));
    ExpectButtons(event_home, event_previous, event_next, event_end, true, true, true, true);

    // There is nothing from record 41 on, so the start stays at 21 and the row stays too. Only the
    // state and the two right-hand buttons change.
    ManagerUi::Press(event_next);
    EXPECT_EQ(wmz_event_pos, VIEW_LAST);
    EXPECT_EQ(event_page_start_pos, 21);
    EXPECT_EQ(Rows(event_view), std::vector<std::string>({EventRowOf(log, 20)}));
    ExpectButtons(event_home, event_previous, event_next, event_end, true, true, false, false);
    // Ignored in state 3.
    ManagerUi::Press(event_next);
    ManagerUi::Press(event_end);
    EXPECT_EQ(event_page_start_pos, 21);

    // Home goes straight back to record 1 from VIEW_LAST and restores VIEW_FIRST, whatever path
    // led there.
    ManagerUi::Press(event_home);
    EXPECT_EQ(wmz_event_pos, VIEW_FIRST);
    EXPECT_EQ(event_page_start_pos, 1);
    EXPECT_EQ(Rows(event_view).front(), EventRowOf(log, 0));
}

// Forward, the pages start at 1, 21 and 41. Backward they do not mirror that, because the last
// page is short.
TEST_F(Hist, FortyFiveRecordsForwardAndBack) {
    const std::string log = Datas(45);
    Write(MANAGER_DATA_LOG, log);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(Rows(data_view), DataRows(log, 1, 20));
    ManagerUi::Press(data_next);
    EXPECT_EQ(Rows(data_view), DataRows(log, 21, 40));
    ManagerUi::Press(data_next);
    EXPECT_EQ(Rows(data_view), DataRows(log, 41, 45));
    EXPECT_EQ(data_page_start_pos, 41);
    // Previous counts from the last row shown, not from the page start: 45 - 40 = 5, so the page
    // begins at record 6 and not at 21. After a full page the same step would give the
    // neighbouring page.
    ManagerUi::Press(data_previous);
    EXPECT_EQ(Rows(data_view), DataRows(log, 6, 25));
    EXPECT_EQ(data_page_start_pos, 6);
    EXPECT_EQ(wmz_data_pos, VIEW_MIDDLE);
    // From rows 6 to 25 the same step gives 25 - 40, which is below zero, so the start is held at
    // 1 and the state becomes VIEW_FIRST.
    ManagerUi::Press(data_previous);
    EXPECT_EQ(Rows(data_view), DataRows(log, 1, 20));
    EXPECT_EQ(wmz_data_pos, VIEW_FIRST);
    ExpectButtons(data_home, data_previous, data_next, data_end, false, false, true, true);
    Shot(data_view_shell, "hist_data_view.png");
}

TEST_F(Hist, EndFollowsALogThatShrank) {
    const std::string log = Datas(25);
    Write(MANAGER_DATA_LOG, log);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    // End shows the last full page, not the remainder after whole pages: 25 - 20 + 1 = 6, so
    // twenty rows appear instead of the five from 21 on.
    ManagerUi::Press(data_end);
    EXPECT_EQ(Rows(data_view), DataRows(log, 6, 25));
    EXPECT_EQ(data_page_start_pos, 6);
    ManagerUi::Press(data_home);
    // Twelve records are fewer than a page, so the start 12 - 20 + 1 is raised to 1. End has to
    // measure the file when pressed; the count of 25 from the opening would put the page past the
    // end.
    Write(MANAGER_DATA_LOG, log.substr(0, 12 * DATA_LOG_RECORD));
    ManagerUi::Press(data_end);
    EXPECT_EQ(Rows(data_view), DataRows(log, 1, 12));
    EXPECT_EQ(data_page_start_pos, 1);
}

// The log can be rewritten by another process while a view is open. Each button must cope with the
// file as it is now and must not show part of a record.
TEST_F(Hist, ALogChangingUnderTheViewGivesWholeRecords) {
    const std::string log = Datas(45);
    Write(MANAGER_DATA_LOG, log);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    // Shrunk below the page shown: Next finds nothing, the rows stay.
    Write(MANAGER_DATA_LOG, log.substr(0, 10 * DATA_LOG_RECORD));
    // Next would start at record 21, but only ten records exist. The view treats that as the end
    // of the log, so the twenty old rows remain although their file is gone.
    ManagerUi::Press(data_next);
    EXPECT_EQ(wmz_data_pos, VIEW_LAST);
    EXPECT_EQ(Rows(data_view), DataRows(log, 1, 20));
    // Home shows the ten left; grown again with half a record at the end,
    // Next shows the whole records after them and not the half one.
    ManagerUi::Press(data_home);
    EXPECT_EQ(Rows(data_view), DataRows(log, 1, 10));
    // The file is now 30 * 60 + 25 = 1825 bytes. Home left off after record 10, so Next takes 11
    // to 30, and the 25 bytes left over are too few for a 31st row.
    Write(MANAGER_DATA_LOG, log.substr(0, 30 * DATA_LOG_RECORD + 25));
    ManagerUi::Press(data_next);
    EXPECT_EQ(Rows(data_view), DataRows(log, 11, 30));
}

// Page start and state exist once for each view. The presses are interleaved on purpose, since a
// position shared between the views would make one jump when the other moves.
TEST_F(Hist, EachViewKeepsItsOwnPosition) {
    const std::string events = Events(45), datas = Datas(45);
    Write(MANAGER_EVENT_LOG, events);
    Write(MANAGER_DATA_LOG, datas);
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    ManagerUi::Press(event_next);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    ManagerUi::Press(event_next);  // the event view goes on from its own page
    // Index 40 is record 41, the third event page, so opening the data view in between did not
    // reset the event view to its first page.
    EXPECT_EQ(Rows(event_view).front(), EventRowOf(events, 40));
    EXPECT_EQ(Rows(data_view), DataRows(datas, 1, 20));
    ManagerUi::Press(data_next);
    EXPECT_EQ(Rows(data_view), DataRows(datas, 21, 40));
    ManagerUi::Press(event_previous);
    // Back from the short page 41 to 45, the start is 45 - 40 + 1 = 6, which is index 5.
    EXPECT_EQ(Rows(event_view).front(), EventRowOf(events, 5));
}

// SetUp has removed the logs, so each opening meets a missing file, which counts as empty. It then
// warns and leaves the view closed. The level left behind depends on the log: 0 for event and
// data, 1 for trap.
TEST_F(Hist, EmptyLogsWarnAndSetTheirLevels) {
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(WarningText(), "No Event log data.");
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_FALSE(ManagerUi::Managed(event_view_shell));
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(WarningText(), "No Data log data.");
    EXPECT_EQ(TimerCanRun, 0);
    popup_trap_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(WarningText(), "No Local Trap log data.");
    EXPECT_EQ(TimerCanRun, 1);
    Write(MANAGER_TRAP_LOG, Traps(3));
    popup_trap_view_shell_cb(nullptr, nullptr, nullptr);
    // With records present the trap view brings the level from 1 down to 0, so this also shows
    // that a successful opening sets it.
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(ListCount(trap_view), 3);
    EXPECT_EQ(ManagerUi::Text(trap_header),
              "DATE       TIME     HOST                 DESCRIPTION                   ");
    Shot(trap_view_shell, "hist_trap_view.png");
}

// ---- Row formats ----

struct FormatCase {
    int dateFormat;
    const char* date;
};

TEST(HistRows, EventRowsInEveryDateFormat) {
    // Month 3 and day 7 differ and both could be a month, so a format that swapped them would give
    // a valid looking but different text.
    const std::string r = Event(0, When(3, 7, 2026, 9, 5, 4));
    // Format 0 is none of the three known ones and falls back to the month-first form of format 1.
    const FormatCase cases[] = {{1, "03/07/2026"}, {2, "07/03/2026"}, {3, "2026/03/07"}, {0, "03/07/2026"}};
    for (const FormatCase& c : cases)
        EXPECT_EQ(EventRow(r.data(), c.dateFormat),
                  std::string(c.date) + "  09:05:04   Power failure: AC line failure          ")
            << c.dateFormat;
}

TEST(HistRows, DataRowsInEveryDateFormatAndUnit) {
    // The arguments after the time are input voltage 231, temperature 25 and load 40. The other
    // columns come from the fixture's own values, which is why they are the same in each row.
    const std::string r = Data(When(3, 7, 2026, 9, 5), 231, 25, 40);
    const FormatCase cases[] = {{1, "03/07/2026"}, {2, "07/03/2026"}, {3, "2026/03/07"}};
    for (const FormatCase& c : cases) {
        EXPECT_EQ(DataRow(r.data(), c.dateFormat, 1),
                  std::string(c.date) + "  09:05  231   229    27.3    50.0  50.1   040   025");
        // Unit 0 converts the stored Celsius value: 25 * 9 / 5 + 32 = 77. The record itself holds
        // Celsius in both cases.
        EXPECT_EQ(DataRow(r.data(), c.dateFormat, 0),
                  std::string(c.date) + "  09:05  231   229    27.3    50.0  50.1   040   077");
    }
    // Fahrenheit truncates toward zero: 31 C is 87.8 F.
    EXPECT_EQ(DataRow(Data(When(3, 7, 2026, 9, 5), 231, 31).data(), 1, 0).substr(59), "087");
    // TEMP starts at column 59, the same column as the temperature in a row, so header and rows
    // have to be changed together.
    EXPECT_EQ(DataHeader(1), "DATE        TIME   IN-V  OUT-V  BATT-V  IN-F  OUT-F  LOAD  TEMP(C)");
    EXPECT_EQ(DataHeader(0), "DATE        TIME   IN-V  OUT-V  BATT-V  IN-F  OUT-F  LOAD  TEMP(F)");
}

TEST(HistRows, TrapRowsInEveryDateFormat) {
    // Two alarm bits are set, 0 and 5, and the row names only bit 0, Battery Bad. The host is 15
    // characters long, the longest dotted address, and still has blanks before the description at
    // column 41.
    const std::string r = Trap(When(3, 7, 2026, 9, 5, 4), "192.168.100.200", 3, (1u << 0) | (1u << 5));
    const FormatCase cases[] = {{1, "03/07/2026"}, {2, "07/03/2026"}, {3, "2026/03/07"}};
    for (const FormatCase& c : cases)
        EXPECT_EQ(TrapRow(r.data(), c.dateFormat),
                  std::string(c.date) + " 09:05:04 192.168.100.200      Add Battery Bad" + std::string(15, ' '));
}

// Pins the text for each alarm bit and for each trap type. The table index is the bit number, so
// moving an entry in szAlarm would rename alarms without any other sign.
TEST(HistRows, TrapDescriptionsOverTheWholeAlarmTable) {
    const char* names[24] = {"Battery Bad",       "On Battery",
                             "Low Battery",       "Depleted Battery",
                             "Temperature Bad",   "Input Bad",
                             "Output Bad",        "Output Overload",
                             "On Bypass",         "Bypass Bad",
                             "Output Off As Requested", "UPS Off As Requested",
                             "Charger Failed",    "UPS Output Off",
                             "UPS System Off",    "Fan Failure",
                             "Fuse Failure",      "General Fault",
                             "Diagnostic Test Failed", "Communication Lost",
                             "Awaiting Power",    "Shutdown Pending",
                             "Shutdown Imminent", "Test In Progress"};
    for (int b = 0; b < 24; ++b) {
        // The lowest set bit names the alarm; higher bits do not matter.
        const uint32_t flags = (1u << b) | (b < 23 ? 1u << 23 : 0u) | 0x80000000u;
        // For b = 4 the flags have bits 4, 23 and 31 set, and the answer must be Temperature Bad.
        // Type 3 says the alarm was added, type 4 that it was removed; the text is limited to the
        // column's 30 characters.
        EXPECT_EQ(TrapDescription('3', flags), (std::string("Add ") + names[b]).substr(0, 30)) << b;
        EXPECT_EQ(TrapDescription('4', flags), (std::string("Remove ") + names[b]).substr(0, 30)) << b;
        EXPECT_STREQ(szAlarm[b], names[b]);
    }
    // The flags have 32 bits but only 24 names. The upper entries must exist and be empty, so that
    // a high bit finds an empty name and not memory past the table.
    for (int b = 24; b < 32; ++b) EXPECT_STREQ(szAlarm[b], "");
    EXPECT_EQ(TrapDescription('4', 1u << 19), "Remove Communication Lost");
    EXPECT_EQ(TrapDescription('4', 1u << 10), "Remove Output Off As Requested");  // exactly 30
    // Types 1 and 2 have a fixed text: the first needs no flag and the second is not altered by
    // eight of them.
    EXPECT_EQ(TrapDescription('1', 0), "On Battery");
    EXPECT_EQ(TrapDescription('2', 0xFF), "Test Completely");
    // Types 3 and 4 without a bit have no alarm to name, and unknown types have no text even with
    // a bit set. Both give an empty string, not a bare Add or Remove.
    EXPECT_EQ(TrapDescription('3', 0), "");
    EXPECT_EQ(TrapDescription('4', 0), "");
    EXPECT_EQ(TrapDescription('5', 1), "");
    EXPECT_EQ(TrapDescription(' ', 1), "");
}

// The order of the records matters: the one without an alarm comes second, so text carried over
// from the row before would show up in it.
TEST_F(Hist, AnEmptyDescriptionFollowsOneThatHadText) {
    Write(MANAGER_TRAP_LOG, Trap(When(5, 1, 2026), "10.0.0.1", 3, 1u << 5) + Trap(When(5, 1, 2026), "10.0.0.2", 3, 0));
    popup_trap_view_shell_cb(nullptr, nullptr, nullptr);
    const std::vector<std::string> rows = Rows(trap_view);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(41), "Add Input Bad                 ");
    // The description begins at column 41 and is padded to 30 characters, so an empty one is 30
    // blanks and the row keeps its full length.
    EXPECT_EQ(rows[1].substr(41), std::string(30, ' '));
}

TEST_F(Hist, TheDataViewFollowsTheRecordsUnitAndDateFormat) {
    Write(MANAGER_DATA_LOG, Data(When(3, 7, 2026, 9, 5), 231, 25));
    // Both values are changed after SetUp and before the opening, because the view takes unit and
    // date format from the record when it builds its rows and header.
    ui_.record().nTempCelsius = 0;
    ui_.record().nDateFormat = 3;
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(Rows(data_view), std::vector<std::string>({"2026/03/07  09:05  231   229    27.3    50.0  50.1   040   077"}));
    EXPECT_EQ(ManagerUi::Text(data_header).substr(59), "TEMP(F)");
}

// ---- Delete ----

TEST(HistDelete, Arithmetic) {
    // The target is an index from 0, while page start and list row both count from 1, hence start
    // + row - 2. Row 3 of the page at 21 gives 22, which is record 23.
    EXPECT_EQ(DeleteTarget(1, 1), 0);
    EXPECT_EQ(DeleteTarget(21, 3), 22);
    EXPECT_EQ(DeleteTarget(41, 1), 40);
    // The second argument is the number of records left. If the page start lies past it, the page
    // is empty and moves back by 20; 41 with 40 left becomes 21, while 41 with 41 left stays.
    EXPECT_EQ(PageStartAfterDelete(41, 40), 21);
    EXPECT_EQ(PageStartAfterDelete(41, 41), 41);
    EXPECT_EQ(PageStartAfterDelete(21, 20), 1);
    EXPECT_EQ(PageStartAfterDelete(1, 0), 1);
    // Going back a full page from 6 would give -14, so the result is held at 1. The case with 0
    // records left keeps 1 as well.
    EXPECT_EQ(PageStartAfterDelete(6, 3), 1);
}

TEST_F(Hist, DeletingTheOnlyRowOfTheLastPageMovesBackAPage) {
    std::string log = Events(41);
    Write(MANAGER_EVENT_LOG, log);
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    // Two pages forward from 41 records leaves a page with a single row, the case in which
    // deleting empties the page shown.
    ManagerUi::Press(event_next);
    ManagerUi::Press(event_next);
    ASSERT_EQ(event_page_start_pos, 41);
    ListSelect(event_view, 1);
    ManagerUi::Press(event_delete);
    // The string is cut in the same way as the file should be, so the comparison covers each byte
    // around the gap and not just the length.
    log.erase(40 * EVENT_LOG_RECORD, EVENT_LOG_RECORD);
    EXPECT_EQ(Read(MANAGER_EVENT_LOG), log);
    EXPECT_EQ(event_page_start_pos, 21);
    std::vector<std::string> want;
    for (int i = 20; i < 40; ++i) want.push_back(EventRowOf(log, i));
    EXPECT_EQ(Rows(event_view), want);

    // An ordinary deletion in the middle: the page stays at 21, later records move up by one, and
    // 39 records leave 19 rows on it.
    ListSelect(event_view, 3);
    ManagerUi::Press(event_delete);
    log.erase(22 * EVENT_LOG_RECORD, EVENT_LOG_RECORD);  // record 23
    EXPECT_EQ(Read(MANAGER_EVENT_LOG), log);
    EXPECT_EQ(event_page_start_pos, 21);
    EXPECT_EQ(Rows(event_view).front(), EventRowOf(log, 20));
    EXPECT_EQ(ListCount(event_view), 19);
    // A delete rewrites the log, and no backup copy may be left beside it afterwards.
    EXPECT_FALSE(Names("/etc/zoltplus").count("ZOLTPRO.LOG.bak"));
}

TEST_F(Hist, DeleteWithoutASelectionDoesNothing) {
    const std::string log = Traps(5);
    Write(MANAGER_TRAP_LOG, log);
    popup_trap_view_shell_cb(nullptr, nullptr, nullptr);
    // No row has been selected yet, so the press must not fall back to the first or last record.
    // Row 5 is selected afterwards to show that the same button does work.
    ManagerUi::Press(trap_delete);
    EXPECT_EQ(Read(MANAGER_TRAP_LOG), log);
    ListSelect(trap_view, 5);
    ManagerUi::Press(trap_delete);
    EXPECT_EQ(Read(MANAGER_TRAP_LOG), log.substr(0, 4 * TRAP_LOG_RECORD));
}

TEST_F(Hist, DeleteNeedsTheRealRootUid) {
    const std::string log = Datas(5);
    Write(MANAGER_DATA_LOG, log);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    ListSelect(data_view, 2);
    // Set after the view is open, since the uid is asked for when Delete is pressed. Looking at
    // the log stays possible; only changing it is refused.
    HistRealUid = NotRoot;
    ManagerUi::Press(data_delete);
    EXPECT_EQ(WarningText(), "You must login as root.\n");
    EXPECT_EQ(Read(MANAGER_DATA_LOG), log);
    // Whatever the record's platform says.
    CopyField(ui_.record().vekPlatForm, "UNKNOWN");
    // The selection is still there, so the uid alone stops this second press. A platform text
    // other than UNIX must not skip the check.
    ManagerUi::Press(data_delete);
    EXPECT_EQ(Read(MANAGER_DATA_LOG), log);
}

// A row number is only a position and means another record once the front of the log is cut off.
// Delete therefore has to compare the record in the file with the row the user selected before
// removing it.
TEST_F(Hist, DeleteRemovesOnlyTheRecordThatWasShown) {
    const std::string log = Datas(30);
    Write(MANAGER_DATA_LOG, log);
    popup_data_view_shell_cb(nullptr, nullptr, nullptr);
    ListSelect(data_view, 2);
    // The monitor shortened the log meanwhile: row 2 is now another record.
    const std::string cut = log.substr(10 * DATA_LOG_RECORD);
    Write(MANAGER_DATA_LOG, cut);
    ManagerUi::Press(data_delete);
    // Row 2 now points at what used to be record 12. It differs from the row shown, so the file is
    // left alone, the user is told, and the page is read again from the shortened log.
    EXPECT_EQ(Read(MANAGER_DATA_LOG), cut);
    EXPECT_NE(WarningText().find("nothing was deleted"), std::string::npos);
    EXPECT_EQ(Rows(data_view), DataRows(cut, 1, 20));
}

// ---- Purge ----

// Records of 30 April to 3 May 2026 at several times of day.
std::string PurgeFixture(int length, std::string* kept) {
    std::string log;
    // The loop appends, so a string that was already used has to be emptied first.
    kept->clear();
    const int days[][2] = {{4, 30}, {5, 1}, {5, 2}, {5, 3}};
    for (const auto& d : days)
        for (int hour : {0, 7, 13, 23}) {
            // The hours reach from 00:59:59 to 23:59:59, so a range that cut its first or last day
            // at some time of day would lose or keep the wrong records.
            const std::tm t = When(d[0], d[1], 2026, hour, 59, 59);
            // The length selects the kind of record, in the same way as purge is told which log it
            // works on.
            const std::string r = length == EVENT_LOG_RECORD ? Event(3, t)
                                  : length == DATA_LOG_RECORD ? Data(t)
                                                              : Trap(t, "10.1.1.1", 2, 0);
            log += r;
            // This fits one range only, 1 to 2 May: of the 16 records the eight from 30 April and
            // 3 May are kept. A test that purges other dates cannot use kept.
            if (d[0] == 4 || d[1] == 3) *kept += r;
        }
    return log;
}

// Path and record length belong together; purge refuses a pair that does not match.
struct PurgeCase {
    const char* path;
    int length;
};

TEST(HistPurge, KeepsExactlyTheRecordsOutsideTheRangeAndNothingElse) {
    const PurgeCase cases[] = {{MANAGER_DATA_LOG, DATA_LOG_RECORD},
                               {MANAGER_EVENT_LOG, EVENT_LOG_RECORD},
                               {MANAGER_TRAP_LOG, TRAP_LOG_RECORD}};
    for (const PurgeCase& c : cases) {
        std::string kept;
        const std::string log = PurgeFixture(c.length, &kept);
        Write(c.path, log);
        // An unusual mode is set so that a rewrite which created the file anew with default rights
        // would be noticed below.
        chmod(c.path, 0640);
        const auto before = Names("/etc/zoltplus");
        // Dates are passed as month/day/year, whatever format the views use, and both days belong
        // to the range.
        ASSERT_EQ(purge(c.path, "05/01/2026", "05/02/2026", c.length), 0) << c.path;
        EXPECT_EQ(Read(c.path), kept) << c.path;
        // Comparing the whole directory listing catches any temporary or backup file, whatever its
        // name.
        EXPECT_EQ(Names("/etc/zoltplus"), before) << c.path;
        struct stat st {};
        ASSERT_EQ(stat(c.path, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

TEST(HistPurge, WorksInWholeRecordsNotLines) {
    // A record whose text holds a line end, and half a record at the end.
    std::string odd = Event(3, When(4, 30, 2026));
    // Byte 40 lies inside the text. Reading by lines would split this record there and shift all
    // that follow, whereas steps of 70 bytes are not affected.
    odd[40] = '\n';
    const std::string inside = Event(3, When(5, 1, 2026));
    // The 33 bytes carry a date inside the range, yet they are not a whole record. They must be
    // kept as they are and stay at the end.
    const std::string tail = Event(3, When(5, 1, 2026)).substr(0, 33);
    Write(MANAGER_EVENT_LOG, odd + inside + odd + tail);
    ASSERT_EQ(purge(MANAGER_EVENT_LOG, "05/01/2026", "05/01/2026", EVENT_LOG_RECORD), 0);
    EXPECT_EQ(Read(MANAGER_EVENT_LOG), odd + odd + tail);
}

TEST(HistPurge, ALogLargerThanOneBlock) {
    // 30000 data records, 1.8 MB: the range crosses the block boundary.
    std::string log, kept;
    for (int i = 0; i < 30000; ++i) {
        // Days 17 to 19 are indexes 16000 to 18999, bytes 960000 up to 1140000. Purging them
        // removes 3000 records and leaves 27000, in their old order.
        const int day = 1 + i / 1000;  // 1000 records a day, 30 days
        // The voltage runs from 200 to 249 and the minutes change too, so neighbouring records
        // differ and a record lost or repeated would show in the comparison.
        const std::string r = Data(When(6, day, 2026, (i / 60) % 24, i % 60), 200 + i % 50);
        log += r;
        if (day < 17 || day > 19) kept += r;
    }
    Write(MANAGER_DATA_LOG, log);
    ASSERT_EQ(purge(MANAGER_DATA_LOG, "06/17/2026", "06/19/2026", DATA_LOG_RECORD), 0);
    EXPECT_EQ(Read(MANAGER_DATA_LOG), kept);
}

TEST(HistPurge, RefusesOtherFilesAndLogsWhatFailed) {
    Write("/etc/zoltplus/OTHER.LOG", Events(3));
    // Only the known logs may be purged. The records in this file are valid and the length is
    // right, so the path alone causes the refusal.
    EXPECT_EQ(purge("/etc/zoltplus/OTHER.LOG", "05/01/2026", "05/01/2026", EVENT_LOG_RECORD), -1);
    EXPECT_EQ(Read("/etc/zoltplus/OTHER.LOG"), Events(3));
    // The event log's path with the data log's length is not the data log.
    EXPECT_EQ(purge(MANAGER_EVENT_LOG, "05/01/2026", "05/01/2026", DATA_LOG_RECORD), -1);
    unlink(MANAGER_EVENT_LOG);
    // With the log gone, purge fails and leaves a line in the error log. The message is matched
    // exactly as the program spells it.
    EXPECT_EQ(purge(MANAGER_EVENT_LOG, "05/01/2026", "05/01/2026", EVENT_LOG_RECORD), -1);
    const std::string errors = Read("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_NE(errors.find("Can't not pruge /etc/zoltplus/ZOLTPRO.LOG file"), std::string::npos) << errors;
    // A link planted in the log's place is not followed.
    Write("/tmp/victim", Events(3));
    // The name is free because the log was unlinked above and the failed purge did not create it;
    // otherwise symlink would fail here.
    ASSERT_EQ(symlink("/tmp/victim", MANAGER_EVENT_LOG), 0);
    EXPECT_EQ(purge(MANAGER_EVENT_LOG, "05/01/2026", "05/01/2026", EVENT_LOG_RECORD), -1);
    EXPECT_EQ(Read("/tmp/victim"), Events(3));
    // Removes the link so that tests without the fixture's SetUp do not meet it in place of the
    // log.
    unlink(MANAGER_EVENT_LOG);
}

// Follows one purge as the user does it, from the settings through the date dialog to the file.
// The level goes from 0 in the settings to 2 while the dialog is open and back to 0 after OK.
TEST_F(Hist, PurgeThroughTheDateDialog) {
    std::string kept;
    const std::string log = PurgeFixture(DATA_LOG_RECORD, &kept);
    Write(MANAGER_DATA_LOG, log);
    popup_log_shell_cb(nullptr, ui_.Find("log_shell"), nullptr);
    EXPECT_EQ(TimerCanRun, 0);
    ManagerUi::Press(ui_.Find("log_purge_data"));
    EXPECT_EQ(TimerCanRun, 2);
    ASSERT_TRUE(ManagerUi::Managed(purge_date_shell));
    // The fields hold the first and the last record's dates.
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_mm), "4");
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_dd), "30");
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_yy), "2026");
    EXPECT_EQ(ManagerUi::TextOf(purge_end_mm), "5");
    EXPECT_EQ(ManagerUi::TextOf(purge_end_dd), "3");
    EXPECT_EQ(ManagerUi::TextOf(purge_end_yy), "2026");
    Shot(purge_date_shell, "hist_purge_dates.png");
    // The year fields already hold 2026 and are left as they are. The range becomes 1 to 2 May,
    // the one PurgeFixture computed kept for.
    ManagerUi::Type(purge_begin_mm, "5");
    ManagerUi::Type(purge_begin_dd, "1");
    ManagerUi::Type(purge_end_mm, "5");
    ManagerUi::Type(purge_end_dd, "2");
    const auto before = Names("/etc/zoltplus");
    ManagerUi::Press(purge_ok_b);
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(Read(MANAGER_DATA_LOG), kept);
    EXPECT_EQ(Names("/etc/zoltplus"), before);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
}

// Each round opens the dialog anew, types all six fields and presses OK. A refused range must name
// the bad date and leave the log byte for byte as it was.
TEST_F(Hist, ReversedAndInvalidRangesWarnAndChangeNothing) {
    std::string kept;
    const std::string log = PurgeFixture(EVENT_LOG_RECORD, &kept);
    Write(MANAGER_EVENT_LOG, log);
    struct RangeCase {
        const char* from[3];
        const char* to[3];
        const char* warning;
    };
    // The dates in the warnings are built from the numbers typed: month and day get two digits,
    // the year is padded with blanks to four, so year 0 reads as three blanks and a 0. 29 February
    // is refused because 2026 is not a leap year.
    const RangeCase cases[] = {
        {{"5", "3", "2026"}, {"5", "1", "2026"},
         "from date: 05/03/2026 can not be greater than to date: 05/01/2026"},
        {{"2", "30", "2026"}, {"5", "1", "2026"}, "Invalid date: 02/30/2026"},
        {{"5", "1", "2026"}, {"13", "1", "2026"}, "Invalid date: 13/01/2026"},
        {{"5", "0", "2026"}, {"5", "1", "2026"}, "Invalid date: 05/00/2026"},
        {{"2", "29", "2026"}, {"5", "1", "2026"}, "Invalid date: 02/29/2026"},
        {{"5", "1", "0"}, {"5", "1", "2026"}, "Invalid date: 05/01/   0"},
    };
    for (const RangeCase& c : cases) {
        // Each round starts from 0, so the check at its end does not depend on the round before.
        TimerCanRun = 0;
        popup_purge_date_shell_cb(nullptr, const_cast<char*>("EVENT"), nullptr);
        ASSERT_TRUE(ManagerUi::Managed(purge_date_shell));
        Widget fields[6] = {purge_begin_mm, purge_begin_dd, purge_begin_yy, purge_end_mm, purge_end_dd, purge_end_yy};
        // Fields 0 to 2 take the from date and 3 to 5 the to date, in the order month, day, year.
        for (int i = 0; i < 6; ++i) ManagerUi::Type(fields[i], i < 3 ? c.from[i] : c.to[i - 3]);
        ManagerUi::Press(purge_ok_b);
        EXPECT_EQ(WarningText(), c.warning);
        EXPECT_EQ(Read(MANAGER_EVENT_LOG), log);
        EXPECT_EQ(TimerCanRun, 0);
    }
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(warn_shell, mgrtest::ArtifactPath("hist_reversed_range.png")), 0);
}

// There are no dates to propose for an empty log, so the dialog does not open. The levels match
// those of opening an empty view: 1 for trap, 0 for data.
TEST_F(Hist, PurgeOfAnEmptyLogWarns) {
    TimerCanRun = 0;
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("TRAP"), nullptr);
    EXPECT_EQ(WarningText(), "No Local Trap log data.");
    EXPECT_EQ(TimerCanRun, 1);
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("DATA"), nullptr);
    EXPECT_EQ(WarningText(), "No Data log data.");
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
}

TEST_F(Hist, PurgeNeedsTheRealRootUid) {
    Write(MANAGER_TRAP_LOG, Traps(4));
    HistRealUid = NotRoot;
    // Only the trap log has records, yet DATA and EVENT report the missing root rights and not an
    // empty log. The uid is thus checked before the log is looked at, and also for DRAW, which
    // purges nothing.
    for (const char* kind : {"TRAP", "DATA", "EVENT", "DRAW"}) {
        popup_purge_date_shell_cb(nullptr, const_cast<char*>(kind), nullptr);
        EXPECT_EQ(WarningText(), "You must login as root.\n") << kind;
        EXPECT_FALSE(ManagerUi::Managed(purge_date_shell)) << kind;
    }
}

TEST_F(Hist, CancelLowersTheLevelAndPurgesNothing) {
    const std::string log = Traps(4);
    Write(MANAGER_TRAP_LOG, log);
    TimerCanRun = 0;
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("TRAP"), nullptr);
    EXPECT_EQ(TimerCanRun, 2);
    // The fields still hold the range of the whole log, so an OK action run by mistake would empty
    // the file.
    ManagerUi::Press(purge_cancel_b);
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
    EXPECT_EQ(Read(MANAGER_TRAP_LOG), log);
}

// ---- The binding rule of the shared date dialog ----

TEST_F(Hist, OkAndCancelRunOnlyTheLastOpeningsActions) {
    std::string kept;
    const std::string log = PurgeFixture(EVENT_LOG_RECORD, &kept);
    Write(MANAGER_EVENT_LOG, log);
    // A purge opened and cancelled, then the analysis range: OK purges nothing.
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("EVENT"), nullptr);
    // Cancelling must also drop the purge bound to OK. Purge, analysis and chart share the same OK
    // button, and a leftover action would delete records when the user only picks a range.
    ManagerUi::Press(purge_cancel_b);
    popup_Analyze_date_shell_cb(nullptr, nullptr, nullptr);
    ManagerUi::Type(purge_begin_mm, "5");
    ManagerUi::Type(purge_begin_dd, "1");
    ManagerUi::Type(purge_begin_yy, "2026");
    ManagerUi::Type(purge_end_mm, "5");
    ManagerUi::Type(purge_end_dd, "2");
    ManagerUi::Type(purge_end_yy, "2026");
    // The level is remembered, not assumed, since the analysis range is expected to leave it as it
    // found it.
    const int level = TimerCanRun;
    ManagerUi::Press(purge_ok_b);
    // The typed range covers eight records of this log, so a purge still bound to OK would show
    // here.
    EXPECT_EQ(Read(MANAGER_EVENT_LOG), log);
    EXPECT_STREQ(Analyze_begin_date, "05/01/2026");
    EXPECT_STREQ(Analyze_end_date, "05/02/2026");
    EXPECT_EQ(Analyze_read_data, 1);
    EXPECT_EQ(TimerCanRun, level);
    // The chart's range after the analysis date dialog: only the chart changes.
    show_event_chart_cb(nullptr, nullptr, nullptr);
    // This opening gets neither OK nor Cancel before the chart's opening replaces it. Binding must
    // therefore be cleared at each opening and cannot rely on a button having been pressed.
    popup_Analyze_date_shell_cb(nullptr, nullptr, nullptr);
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("DRAW"), nullptr);
    ManagerUi::Type(purge_begin_mm, "5");
    ManagerUi::Type(purge_begin_dd, "2");
    ManagerUi::Type(purge_end_dd, "3");
    ManagerUi::Type(purge_end_mm, "5");
    ManagerUi::Type(purge_end_yy, "2026");
    ManagerUi::Press(purge_ok_b);
    EXPECT_STREQ(draw_from_date, "05/02/2026");
    EXPECT_STREQ(draw_to_date, "05/03/2026");
    // The analysis dates keep the values from the first OK, although the same button has now been
    // pressed for the chart with other dates.
    EXPECT_STREQ(Analyze_begin_date, "05/01/2026");
    EXPECT_STREQ(Analyze_end_date, "05/02/2026");
    EXPECT_EQ(Read(MANAGER_EVENT_LOG), log);
    // Each OK list holds exactly one action.
    XtCallbackList list = nullptr;
    // Xt returns its own list, ended by an entry with a null callback; it is read here and not
    // freed. After four openings a count above 1 would mean that they add actions instead of
    // replacing them.
    XtVaGetValues(purge_ok_b, XmNactivateCallback, &list, nullptr);
    int count = 0;
    while (list && list[count].callback) ++count;
    EXPECT_EQ(count, 1);
}

// ---- Log settings ----

TEST_F(Hist, LogSettingsShowCheckAndStore) {
    // A reference to the live record, so the checks below see when the dialog writes to it: at OK,
    // not while the user types.
    UpsBuffer& r = ui_.record();
    r.vekDataRecordInterval = 5;
    r.vekMaxDataFileLength = 32000;
    r.vekMaxEventFileLength = 64000;
    Widget shell = ui_.Find("log_shell");
    popup_log_shell_cb(nullptr, shell, nullptr);
    EXPECT_EQ(history_shell, shell);
    EXPECT_TRUE(ManagerUi::Managed(shell));
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "5");
    EXPECT_EQ(ManagerUi::TextOf(max_data_size), "32000");
    EXPECT_EQ(ManagerUi::TextOf(max_event_size), "64000");
    Shot(shell, "hist_log_settings.png");

    // 75 is above the limit and becomes 60 at once, with a warning. The scroll bar has to follow,
    // or its next step would start from an old value.
    ManagerUi::Type(record_interval, "75");
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "60");
    EXPECT_EQ(WarningText(), "Can not accept input greater than 60");
    int value = 0;
    XtVaGetValues(record_interval_s, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, 60);
    // Past 60 the stepper wraps to 0, below 0 to 60.
    XmScrollBarSetValues(record_interval_s, 61, 1, 1, 1, True);
    // The last argument, True, makes the scroll bar call its callbacks; without it the text field
    // would not follow. 61 and -1 lie one step outside 0 to 60 and serve to detect the wrap.
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "0");
    XmScrollBarSetValues(record_interval_s, -1, 1, 1, 1, True);
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "60");

    // Default: one minute, 32000 bytes each; nothing stored yet.
    ManagerUi::Press(ui_.Find("log_default"));
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "1");
    EXPECT_EQ(ManagerUi::TextOf(max_data_size), "32000");
    EXPECT_EQ(ManagerUi::TextOf(max_event_size), "32000");
    // The event size in the record is still the 64000 set at the start, so Default filled the
    // fields alone.
    EXPECT_EQ(r.vekMaxEventFileLength, 64000);
    // Sizes below two records are refused.
    ManagerUi::Type(max_data_size, "119");
    // 119 is one below two data records, 2 * 60 = 120. The refused OK keeps the dialog open and
    // the stored size at 32000.
    ManagerUi::Press(ui_.Find("log_ok"));
    EXPECT_EQ(WarningText(), "Maximum data log size: enter a number from 120 to 2147483647");
    EXPECT_EQ(r.vekMaxDataFileLength, 32000);
    EXPECT_TRUE(ManagerUi::Managed(shell));
    ManagerUi::Type(max_data_size, "120");
    // The same limit for events is 2 * 70 = 140. The data size is valid now, so OK gets as far as
    // the event size and reports that one.
    ManagerUi::Type(max_event_size, "139");
    ManagerUi::Press(ui_.Find("log_ok"));
    EXPECT_EQ(WarningText(), "Maximum event log size: enter a number from 140 to 2147483647");
    ManagerUi::Type(max_event_size, "140");
    ManagerUi::Type(record_interval, "15");
    // The file is removed first, so finding it afterwards proves that this OK wrote it.
    unlink("/etc/zoltplus/ZOLTPRO.CFG");
    ManagerUi::Press(ui_.Find("log_ok"));
    EXPECT_EQ(r.vekDataRecordInterval, 15);
    EXPECT_EQ(r.vekMaxDataFileLength, 120);
    EXPECT_EQ(r.vekMaxEventFileLength, 140);
    EXPECT_FALSE(ManagerUi::Managed(shell));
    EXPECT_EQ(TimerCanRun, 1);
    // Local mode saves the configuration file.
    struct stat st {};
    EXPECT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0);
}

TEST_F(Hist, AnIntervalOutOfRangeInTheRecordShowsWithinIt) {
    // 900 could not be typed, but a record may hold it. The field shows the nearest allowed value,
    // 60.
    ui_.record().vekDataRecordInterval = 900;
    popup_log_shell_cb(nullptr, ui_.Find("log_shell"), nullptr);
    EXPECT_EQ(ManagerUi::TextOf(record_interval), "60");
}

// ---- Remote mode through the stand-in SNMP manager's port ----

class HistRemote : public Hist {
protected:
    // The base setup comes first because it starts the program's widget tree. After that the
    // global pointers are aimed at buffers owned by the fixture and access is switched to remote;
    // the socket has to be open before a view sends a request.
    void SetUp() override {
        Hist::SetUp();
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        remote_ = std::make_unique<UpsBuffer>();
        history_ = std::make_unique<ShareHistory>();
        lpRemoteUpsBuffer = remote_.get();
        shareHistory = history_.get();
        SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
        // The remote record has its own format and unit. They are set as in the local one, so the
        // expected rows can be built with format 1 here too.
        remote_->nDateFormat = 1;
        remote_->nTempCelsius = 1;
    }
    // The globals are cleared before the fixture's members are destroyed; otherwise they would
    // point at freed buffers while the widget tree, which belongs to the base class, is torn down.
    void TearDown() override {
        lpRemoteUpsBuffer = nullptr;
        shareHistory = nullptr;
        CloseConnect();
    }
    // The agent's event log: its records as texts, answered like agentpoll.
    void Answer(int code, int) {
        ShareHistory& h = *history_;
        // The count tells the view how many records it can ask for; the records themselves are
        // then fetched one by one by index.
        if (code == MSG_GET_EVENT_LOG_RECORDS) h.nResult = static_cast<int32_t>(agentLog_.size());
        if (code == MSG_GET_EVENT_LOG_DATA) {
            // The index counts from 0. A valid one returns the text and its length, any other one
            // -1 with szData left as it was.
            const int i = h.nIndex;
            if (i >= 0 && i < static_cast<int>(agentLog_.size())) {
                CopyField(h.szData, agentLog_[static_cast<std::size_t>(i)].c_str());
                h.nResult = static_cast<int32_t>(std::strlen(h.szData));
            } else {
                h.nResult = -1;
            }
        }
        if (code == MSG_GET_DATA_LOG_RECORDS) h.nResult = dataRecords_;
        if (code == MSG_PURGE_LOG) {
            // Keeps the text of the last purge command so a test can compare it, then answers 1
            // for done or -1 when failPurge_ is set. No record is removed from agentLog_.
            command_ = h.szCommand;
            h.nResult = failPurge_ ? -1 : 1;
        }
    }
    std::unique_ptr<UpsBuffer> remote_;
    std::unique_ptr<ShareHistory> history_;
    // Holds event texts of 68 characters, without the two bytes of line end that a record in a
    // local log has.
    std::vector<std::string> agentLog_;
    std::string command_;
    int dataRecords_ = 0;
    bool failPurge_ = false;
};

TEST_F(HistRemote, TheAgentsEventLogPagesThroughAgentpoll) {
    for (int i = 0; i < 23; ++i) {
        // The agent's texts lack the line end.
        std::string r = Event(i % 2, When(6, 1 + i, 2026, 8, 0, 0));
        // Cuts the 70-byte record to 68. The view has to add the line end back before the row is
        // formatted, as the expected front row below does by hand.
        agentLog_.push_back(r.substr(0, 68));
    }
    mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true, 0, [this](int c, int v) { Answer(c, v); });
    ASSERT_TRUE(agentpoll.bound());
    popup_event_view_shell_cb(nullptr, nullptr, nullptr);
    ASSERT_EQ(ListCount(event_view), 20);
    EXPECT_EQ(Rows(event_view).front(), EventRow((agentLog_[0] + "\r\n").c_str(), 1));
    ManagerUi::Press(event_next);
    EXPECT_EQ(ListCount(event_view), 3);
    // The page holds records 21 to 23; the last was made with i = 22, which is 23 June.
    EXPECT_EQ(Rows(event_view).back().substr(0, 10), "06/23/2026");
    // Delete in remote mode deletes nothing: no request but the page's own.
    const std::size_t sent = agentpoll.Received().size();
    ListSelect(event_view, 1);
    ManagerUi::Press(event_delete);
    // Only requests sent after the selection are looked at. Reading the page again is allowed, but
    // any other code, such as a purge, would mean that Delete reached the agent.
    for (std::size_t i = sent; i < agentpoll.Received().size(); ++i) {
        const int code = agentpoll.Received()[i].code;
        EXPECT_TRUE(code == MSG_GET_EVENT_LOG_RECORDS || code == MSG_GET_EVENT_LOG_DATA) << code;
    }
    EXPECT_EQ(ListCount(event_view), 3);
}

TEST_F(HistRemote, ARemotePurgeAsksFirstThenTellsAgentpoll) {
    // One record is enough to make the log count as not empty, which is needed to get the question
    // instead of a warning.
    agentLog_ = {Event(0, When(6, 1, 2026)).substr(0, 68)};
    mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true, 0, [this](int c, int v) { Answer(c, v); });
    Widget settings = ui_.Find("log_shell");
    popup_log_shell_cb(nullptr, settings, nullptr);
    ManagerUi::Press(ui_.Find("log_purge_event"));
    EXPECT_EQ(TimerCanRun, 2);
    // A remote purge removes the whole log, so there is no range to ask for: a question replaces
    // the date dialog, which stays closed.
    Widget question = PurgeQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(XtName(question), "Purge");
    EXPECT_TRUE(ManagerUi::Managed(question));
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
    XmString text = nullptr;
    // Motif hands out a copy of the message here, and XmStringUnparse allocates the plain text, so
    // both are freed below, each with its own function.
    XtVaGetValues(question, XmNmessageString, &text, nullptr);
    char* plain = static_cast<char*>(XmStringUnparse(text, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                     XmOUTPUT_ALL));
    EXPECT_STREQ(plain, "Do you really want to purge the entire event log file?");
    XtFree(plain);
    XmStringFree(text);
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(question, XmDIALOG_HELP_BUTTON)));
    // This resource is an unsigned char. XtVaGetValues writes exactly its size, so a wider
    // variable could end up with a wrong value.
    unsigned char button = 0;
    XtVaGetValues(question, XmNdefaultButtonType, &button, nullptr);
    // Cancel is the default, so pressing Return by habit does not purge the remote log.
    EXPECT_EQ(button, XmDIALOG_CANCEL_BUTTON);
    Shot(question, "hist_remote_purge.png");
    XmAnyCallbackStruct cbs{};
    cbs.reason = XmCR_OK;
    // The OK callbacks are called directly with a filled-in reason. The question is not closed
    // through its button, so the same widget can be used again for the refused purge below.
    XtCallCallbacks(question, XmNokCallback, &cbs);
    EXPECT_EQ(command_, "PURGE, EVENT, ALL");
    EXPECT_EQ(TimerCanRun, 2);  // the question's buttons leave the level
    // A purge the agent refused is told.
    failPurge_ = true;
    XtCallCallbacks(question, XmNokCallback, &cbs);
    EXPECT_EQ(WarningText(), "The remote log could not be purged.");
}

TEST_F(HistRemote, TheDataLogsQuestionSendsItsOwnCommand) {
    dataRecords_ = 4;
    mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true, 0, [this](int c, int v) { Answer(c, v); });
    popup_log_shell_cb(nullptr, ui_.Find("log_shell"), nullptr);
    ManagerUi::Press(ui_.Find("log_purge_data"));
    Widget question = PurgeQuestion();
    ASSERT_NE(question, nullptr);
    XmString text = nullptr;
    XtVaGetValues(question, XmNmessageString, &text, nullptr);
    char* plain = static_cast<char*>(XmStringUnparse(text, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                     XmOUTPUT_ALL));
    EXPECT_STREQ(plain, "Do you really want to purge the entire data log file?");
    XtFree(plain);
    XmStringFree(text);
    XmAnyCallbackStruct cbs{};
    cbs.reason = XmCR_OK;
    XtCallCallbacks(question, XmNokCallback, &cbs);
    // Both logs use the same question widget lookup, so text and command have to be set for the
    // log just chosen and not kept from another one.
    EXPECT_EQ(command_, "PURGE, DATA, ALL");
    // The trap log is this host's: in remote mode there is none to purge.
    popup_purge_date_shell_cb(nullptr, const_cast<char*>("TRAP"), nullptr);
    EXPECT_EQ(WarningText(), "No Local Trap log data.");
}

}  // namespace
