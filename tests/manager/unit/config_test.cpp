// The UPS configuration dialog through the test driver: the real widget tree
// on a private Xvfb, a fixture transfer-voltage file, and stand-ins on the
// monitor's port (2557) and the SNMP manager's port (2559) recording what OK
// sends. Also the transfer-voltage lines and the replacement date without a
// display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/List.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "config.h"
#include "files.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "standin.h"
#include "util.h"

using mgrtest::ManagerUi;
using mgrtest::StandInPort;

namespace {

// Written by OK in local mode. ConfigDialog's SetUp removes it, so a file found after OK was made
// by that test.
constexpr const char* kConfigFile = "/etc/zoltplus/ZOLTPRO.CFG";
// Both fixtures remove this log in SetUp, which lets a test demand an exact number of lines rather
// than compare against an earlier count.
constexpr const char* kErrorLog = "/etc/zoltplus/ZOLTPRO.ERR";

// Columns: model (1-26), blank, N (28-29), blank, V (31-34), then four low
// and four high choices, each after a blank, and '*' in column 75.
const char* const kFixture =
    "QK1000                     04 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n"
    "QK1000                     04 0120 0090 0095 0100 0105 0130 0135 0140 0145*\n"
    "Q-700                      02 0230 0181 0191 0000 0000 0261 0271 0000 0000*\n"
    "ZP1500                     04 0230 0170 0180 0190 0200 0250 0260 0270 0280*\n"
    "YJ3000ZW                   03 0230 0170 0180 0190 0000 0260 0270 0280 0000*\n"
    "AB1000VZ                   04 0120 0088 0092 0096 0100 0130 0134 0138 0142*\n"
    "BU600                      04 0230 0166 0176 0186 0196 0256 0266 0276 0286*\n"
    "N5                         05 0230 0166 0176 0186 0196 0256 0266 0276 0286*\n";

// Truncates, so a second call within a test replaces the fixture table instead of adding to it.
// The stream closes as the function returns, and the text is then on disk for the code under test.
void WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// A file that cannot be opened yields an empty string, not an error. LogLines relies on this: with
// no log written it counts 0.
std::string ReadAll(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts matching lines, not matches: a line holding the text twice adds 1, because the
// comparison's true is added as 1.
int LogLines(const std::string& text) {
    std::istringstream in(ReadAll(kErrorLog));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

// Sets the three values that decide what the dialog offers: model and firmware choose the groups,
// model and voltage choose the transfer line. Other fields stay as they are, so a test can call it
// after SetUp has filled the record.
void SetModel(UpsBuffer& r, const char* model, const char* firmware, int volts) {
    CopyField(r.upsIdentModel, model);
    CopyField(r.upsIdentUPSSoftwareVersion, firmware);
    r.upsConfigInputVoltage = volts;
}

// ---- Names ----

// Every callback name of both dialogs is in the registration table.
TEST(ConfigNames, EveryCallbackOfBothDialogsIsRegistered) {
    // Has to come before the loop, which copies the names out of regvec up to regnum.
    GatherCallbacks();
    std::set<std::string> registered;
    // The check runs one way: a name in the list below must be registered, while a registered name
    // missing from the list does not fail. The set also hides a name registered twice.
    for (int i = 0; i < regnum; ++i) registered.insert(regvec[i].name);
    for (const char* name :
         {"config_shell_cb", "config_ok_cb", "battery_replace_date_s_cb", "popup_battery_low_time_shell_cb",
          "popup_low_transfer_shell_cb", "popup_high_transfer_shell_cb", "popup_cfg_silence_alarm_sh_cb",
          "popup_cfg_selftest_sch_shell_cb", "popup_cfg_battery_life_shell_cb", "unmap_battery_low_time_shell_cb",
          "unmap_low_transfer_shell_cb", "unmap_high_transfer_shell_cb", "unmap_cfg_silence_alarm_sh_cb",
          "unmap_cfg_selftest_sch_shell_cb", "unmap_cfg_battery_life_shell_cb", "battery_low_time_list_create_cb",
          "low_transfer_list_create_cb", "high_transfer_list_create_cb", "cfg_silence_alarm_list_cr_cb",
          "cfg_selftest_sch_list_create_cb", "cfg_battery_life_list_create_cb", "switch_dis_battery_life_warn_cb",
          "identify_shell_cb", "identify_ok_cb", "audi_toggle_create_cb", "sensitive_toggle_create_cb",
          "acrecovery_toggle_create_cb", "battery_low_time_create_cb", "battery_low_time_shell_cr_cb",
          "low_transfer_create_cb", "low_transfer_shell_create_cb", "high_transfer_create_cb",
          "high_transfer_shell_create_cb", "battery_replace_date_create_cb", "battery_replace_date_s_cr_cb",
          "cfg_silence_alarm_e_create_cb", "cfg_silence_alarm_shell_cr_cb", "cfg_selftest_sch_e_create_cb",
          "cfg_selftest_sch_shell_cr_cb", "cfg_battery_life_e_create_cb", "cfg_battery_life_shell_cr_cb",
          "dis_battery_life_warn_create_cb", "id_name_e_create_cb", "attached_e_create_cb"})
        EXPECT_TRUE(registered.count(name)) << name;
}

// ---- The transfer-voltage lines (no display) ----

struct LineCase {
    // One line and the outcome expected of ParseTransferLine: 0 for a line that was read, 1 for a
    // line that ends the table, -1 for a line that is refused. Count and voltage matter only with
    // 0, so the other rows leave them at their defaults.
    const char* name;
    const char* line;
    int result;
    int count = 0;
    int voltage = 0;
};

// GoogleTest finds this by argument type and prints the row's name in a failure message instead of
// the struct's raw bytes. It must stay in the same namespace as LineCase to be found.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TransferLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TransferLine, IsReadByItsColumns) {
    TransferVoltRecord r{};
    EXPECT_EQ(ParseTransferLine(GetParam().line, &r), GetParam().result);
    // After 1 or -1 the record's content is not part of the contract tested here, so nothing more
    // is compared.
    if (GetParam().result != 0) return;
    EXPECT_EQ(r.count, GetParam().count);
    EXPECT_EQ(r.voltage, GetParam().voltage);
}

// The voltage ends in column 34 and eight choices of a blank plus four digits take 40 more, so the
// star falls in 34 + 40 + 1 = 75. A line with no star there gives 1, even when it is short or
// empty; a line with the star but a bad field gives -1. ShiftedColumns keeps its star in place and
// has " 4" in columns 28-29, so the blank in column 28 is what gets it refused.
const LineCase kLines[] = {
    {"Good", "QK1000                     04 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", 0, 4, 230},
    {"GoodCrLf", "QK1000                     02 0120 0160 0170 0180 0190 0250 0260 0270 0280*\r\n", 0, 2, 120},
    {"GoodWithoutLineEnd", "QK1000                     01 0120 0160 0170 0180 0190 0250 0260 0270 0280*", 0, 1,
     120},
    {"NoStarEndsTheTable", "QK1000                     04 0230 0160 0170 0180 0190 0250 0260 0270 0280 \n", 1},
    {"ShortLineEndsTheTable", "QK1000 04 0230\n", 1},
    {"EmptyLineEndsTheTable", "\n", 1},
    {"CountZeroRefused", "QK1000                     00 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", -1},
    {"CountFiveRefused", "QK1000                     05 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", -1},
    {"LetterInANumber", "QK1000                     04 0230 0160 01x0 0180 0190 0250 0260 0270 0280*\n", -1},
    {"BlankInsideTheModel", "QK 1000                    04 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", -1},
    {"NoModel", "                           04 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", -1},
    {"ShiftedColumns", "QK1000                      4 0230 0160 0170 0180 0190 0250 0260 0270 0280*\n", -1},
    {"TextAfterTheStar", "QK1000                     04 0230 0160 0170 0180 0190 0250 0260 0270 0280*x\n", -1},
};

// The row's name becomes part of the test's name. GoogleTest accepts letters, digits and
// underscores there and needs the names to be unique within the table, which a new row must
// respect.
INSTANTIATE_TEST_SUITE_P(Table, TransferLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the search through a whole file, where TransferLine covers single lines. The results land
// in the globals lowtransferType, hightransferType and transfer_list_num, so SetUp has to give
// them known values before each test.
class TransferFile : public ::testing::Test {
protected:
    void SetUp() override {
        unlink(kErrorLog);
        // Fills both tables with marks that are no voltage of the fixture: 1111, 2222, 3333 and
        // 4444 for k = 0 to 3. A test can then tell a slot the search wrote from one it left
        // alone.
        for (int k = 0; k < 4; ++k) {
            std::snprintf(lowtransferType[k], sizeof lowtransferType[k], "%d", (k + 1) * 1111);
            std::snprintf(hightransferType[k], sizeof hightransferType[k], "%d", (k + 1) * 1111);
        }
        transfer_list_num = 4;
        // make_unique value-initialises the record, so fields that SetModel does not touch start
        // at zero.
        record_ = std::make_unique<UpsBuffer>();
        WriteFile(TSF_FILE, kFixture);
    }
    std::unique_ptr<UpsBuffer> record_;
};

// The record says "QK 1000" and the file "QK1000", so the blank must be ignored in the comparison.
// The file has two QK1000 lines, and 120 volts picks the second: "0090" is stored as "90" and the
// second high choice is "135".
TEST_F(TransferFile, ModelWithABlankMatchesAndTheRecordKeepsItsText) {
    SetModel(*record_, "QK 1000", "TRV-C3.00", 120);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 1);
    EXPECT_EQ(transfer_list_num, 4);
    EXPECT_STREQ(lowtransferType[0], "90");
    EXPECT_STREQ(lowtransferType[3], "105");
    EXPECT_STREQ(hightransferType[1], "135");
    // The model text belongs to the record's owner: left as it was.
    EXPECT_STREQ(record_->upsIdentModel, "QK 1000");
    EXPECT_EQ(LogLines("config"), 0);
}

// Q-700 has a count of 2, so slots 0 and 1 are written and the "0000" fillers behind them are not
// copied. Slots 2 and 3 still hold the marks from SetUp, 3333 and 4444, and readers must stop at
// transfer_list_num.
TEST_F(TransferFile, TwoChoicesTakeTheFirstTwoAndKeepTheRest) {
    SetModel(*record_, "Q-700", "TRV-C3.00", 230);
    ASSERT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 1);
    EXPECT_EQ(transfer_list_num, 2);
    EXPECT_STREQ(lowtransferType[0], "181");
    EXPECT_STREQ(lowtransferType[1], "191");
    EXPECT_STREQ(hightransferType[0], "261");
    EXPECT_STREQ(hightransferType[1], "271");
    EXPECT_STREQ(lowtransferType[2], "3333");
    EXPECT_STREQ(hightransferType[3], "4444");
}

// The model is in the file for 230 and 120 volts but not for 100. A failed search must leave the
// tables and their count as they were, and log the model and voltage it looked for between stars.
TEST_F(TransferFile, NoLineForTheVoltageLogsOnce) {
    SetModel(*record_, "QK1000", "TRV-C3.00", 100);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 0);
    EXPECT_EQ(LogLines("config      Config TSF Data Not Found!!  *QK1000 100*"), 1) << ReadAll(kErrorLog);
    EXPECT_STREQ(lowtransferType[0], "1111");
    EXPECT_EQ(transfer_list_num, 4);
}

// The N5 line matches by model and voltage, but its count is 05, which ParseTransferLine refuses
// with -1. The caller sees the same result and log line as for a model that is absent.
TEST_F(TransferFile, CountOutsideOneToFourIsRefused) {
    SetModel(*record_, "N5", "TRV-C3.00", 230);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 0);
    EXPECT_EQ(transfer_list_num, 4);
    EXPECT_EQ(LogLines("Config TSF Data Not Found!!  *N5 230*"), 1);
}

// The line put in front is complete but for its star, so it ends the table at once. The good
// QK1000 line for 230 volts right behind it is not reached, and the search reports it as not
// found.
TEST_F(TransferFile, ALineWithoutTheStarEndsTheSearch) {
    std::string text = kFixture;
    text.insert(0, "OLD                        04 0230 0160 0170 0180 0190 0250 0260 0270 0280\n");
    WriteFile(TSF_FILE, text);
    SetModel(*record_, "QK1000", "TRV-C3.00", 230);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 0);
    EXPECT_EQ(LogLines("Config TSF Data Not Found!!  *QK1000 230*"), 1);
}

// 300 characters without a star in column 75 would end the table if the line were judged like a
// normal one. It must be passed over as a whole, including its tail, so that ZP1500 further down
// is still found.
TEST_F(TransferFile, AnOverlongLineIsSkipped) {
    std::string text = std::string(300, 'X') + "\n" + kFixture;
    WriteFile(TSF_FILE, text);
    SetModel(*record_, "ZP1500", "TRV-C3.00", 230);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 1);
    EXPECT_STREQ(lowtransferType[3], "200");
}

// A file that cannot be opened has its own message, which names the path instead of the model and
// voltage. The return value is 0, the same as for a missing line, so only the log tells the two
// apart.
TEST_F(TransferFile, MissingFileLogsOnce) {
    unlink(TSF_FILE);
    SetModel(*record_, "QK1000", "TRV-C3.00", 230);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 0);
    EXPECT_EQ(LogLines("config      Config TSF File Can't Open!!  */etc/zoltplus/ZOLTPRO.TSF*"), 1)
        << ReadAll(kErrorLog);
}

// Guards the data file rather than the parser. Because getline strips the line end, each line
// reaches ParseTransferLine ending in its star, the form the GoodWithoutLineEnd row covers.
TEST_F(TransferFile, TheSampleWeInstallIsWellFormed) {
    std::ifstream in(ZLMGR_UIL_DIR "/ZOLTPRO.TSF");
    ASSERT_TRUE(in);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        TransferVoltRecord r{};
        EXPECT_EQ(ParseTransferLine(line, &r), 0) << line;
    }
    // Without a minimum, an empty file would pass, since the loop above would have nothing to
    // check.
    EXPECT_GE(lines, 3);
    // The simulator's model and voltage are in it.
    WriteFile(TSF_FILE, ReadAll(ZLMGR_UIL_DIR "/ZOLTPRO.TSF"));
    SetModel(*record_, "ZP 1500", "TRV-C3.00", 230);
    EXPECT_EQ(GetTransferVoltFrom(TSF_FILE, *record_), 1);
}

// ---- The replacement date (no display) ----

struct DateCase {
    // Days are counted from 1 January 1970 as day 0. For 15 January 2024: 54 years of 365 days
    // make 19710, the 13 leap days from 1972 to 2020 bring 1 January to 19723, and 14 more days
    // give 19737.
    const char* name;
    int format;
    const char* text;
    long days;  // -1: refused
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class ReplaceDate : public ::testing::TestWithParam<DateCase> {};

// Read in the format's order from the civil date: the same in every time zone.
TEST_P(ReplaceDate, ReadInThePreferredOrder) {
    // The zones lie on both sides of UTC, as far out as 14 hours ahead and 10 behind. A conversion
    // that went through local midnight would come out a day off in some of them. tzset makes the C
    // library take up the new TZ value.
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Adak", "Europe/Berlin"}) {
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_EQ(ReplaceDateDays(GetParam().text, GetParam().format), GetParam().days) << zone;
    }
    // Takes the last zone of the loop away again so that later tests in this process do not run in
    // it. The checks above are EXPECTs, which do not return early, so a failure still gets here.
    unsetenv("TZ");
    tzset();
}

// The day may be up to 31 in any month and runs over: 1 February 2024 is day 19754, so "30
// February" is 19754 + 29 = 19783, which is 1 March. Months above 12, days above 31 and years
// after 2050 are refused. The text 6/7/2026 is 7 June (20611) in format 1 and 6 July (20640) in
// format 2.
const DateCase kDates[] = {
    {"MonthDayYear", 1, "01/15/2024", 19737},
    {"DayMonthYear", 2, "15/01/2024", 19737},
    {"YearMonthDay", 3, "2024/01/15", 19737},
    {"OtherFormatIsMonthFirst", 9, "01/15/2024", 19737},
    {"February30CountsIntoMarch", 1, "02/30/2024", 19783},
    {"Month13Refused", 1, "13/01/2024", -1},
    {"ShortPartsMonthFirst", 1, "6/7/2026", 20611},
    {"ShortPartsDayFirst", 2, "6/7/2026", 20640},
    {"DayFirstTextInMonthOrder", 2, "01/15/2024", -1},
    {"TwoPartsRefused", 1, "06/07", -1},
    {"TwoDigitYearRefused", 1, "06/07/26", -1},
    {"TrailingLetterRefused", 1, "06/07/2026x", -1},
    {"BlankRefused", 1, "06/ 7/2026", -1},
    {"YearAfter2050Refused", 1, "01/01/2051", -1},
    {"Day32Refused", 1, "01/32/2024", -1},
};

INSTANTIATE_TEST_SUITE_P(Table, ReplaceDate, ::testing::ValuesIn(kDates),
                         [](const auto& info) { return std::string(info.param.name); });

// The reverse of ReplaceDateDays for the same day 19737. Formats 0 and 4 fall back to month first,
// and day 1 shows that day 0 is 1 January 1970 and that parts are padded to two digits.
TEST(ReplaceDateText, ShowsTheDayByTheFormat) {
    EXPECT_EQ(ReplaceDateText(19737, 1), "01/15/2024");
    EXPECT_EQ(ReplaceDateText(19737, 2), "15/01/2024");
    EXPECT_EQ(ReplaceDateText(19737, 3), "2024/01/15");
    EXPECT_EQ(ReplaceDateText(19737, 0), "01/15/2024");
    EXPECT_EQ(ReplaceDateText(19737, 4), "01/15/2024");
    EXPECT_EQ(ReplaceDateText(1, 1), "01/02/1970");
}

// ---- The dialog on Xvfb ----

class ConfigDialog : public ::testing::Test {
protected:
    // Order matters: the old files go and the transfer table is written before the interface
    // starts, and the record is filled before a test opens the dialog. The later tests are written
    // against these values, since OK sends what differs from them, so changing one here can turn a
    // row of kOks into "nothing changed".
    void SetUp() override {
        unlink(kConfigFile);
        unlink(kErrorLog);
        WriteFile(TSF_FILE, kFixture);
        // CloseConnect in TearDown is its counterpart. GoogleTest runs TearDown even when an
        // ASSERT in SetUp fails, so the connection is closed for the next test in that case too.
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        UpsBuffer& r = ui_.record();
        SetModel(r, "QK1000", "TRV-C3.00", 230);
        r.upsConfigAudibleStatus = 2;
        r.vekConfigSensitive = 1;
        r.upsConfigAutoStart = 1;
        r.upsConfigLowBattTime = 2;
        r.upsConfigLowVoltageTransferPoint = 170;
        r.upsConfigHighVoltageTransferPoint = 260;
        r.upsConfigBattReplaceDate = 19737;
        // Codes map to texts by position. Battery life counts from 1, so 4 is the fourth text, "5
        // years"; the self-test schedule also counts from 1, so 3 is "Every 7 Days". The silence
        // delay counts from 0, so 1 is the second text, "05 Secs".
        r.vekConfigBatteryWarranty = 4;
        r.vekSetEnableBatteryWarrantyMsg = 0;
        r.vekConfigSelfSchedule = 3;
        r.vekConfigSilenceAlarm = 1;
        r.nDateFormat = 1;
        ASSERT_TRUE(ui_.Start()) << Warnings();
        ASSERT_NE(config_shell, nullptr);
    }
    void TearDown() override { CloseConnect(); }

public:
    // Public and static because the functions in kOks call these helpers from outside the class,
    // with no fixture object at hand. The last argument False keeps the toggle's value-changed
    // callbacks from running, so the state is set and nothing else happens.
    static void Set(Widget toggle, bool on) { XmToggleButtonSetState(toggle, on ? True : False, False); }
    // The cast is there because Motif declares the parameter as a plain char*. The widget copies
    // the text, so the caller keeps its own.
    static void Type(Widget entry, const char* text) { XmTextFieldSetString(entry, const_cast<char*>(text)); }
    // The operator's choice in a list pop-up and its OK.
    static void Choose(Widget box, const char* text) {
        // Builds the callback data Motif would deliver and runs the box's OK callbacks directly,
        // so the pop-up need not be open and the text need not be one of the list's. That is how a
        // row can choose "9 years". The callbacks have returned by the time the string is freed,
        // so they must copy what they want to keep.
        XmString xs = XmStringCreateLocalized(const_cast<char*>(text));
        XmSelectionBoxCallbackStruct cbs{};
        cbs.reason = XmCR_OK;
        cbs.value = xs;
        cbs.length = XmStringLength(xs);
        XtCallCallbacks(box, XmNokCallback, &cbs);
        XmStringFree(xs);
    }

protected:
    std::string Warnings() const {
        std::string all;
        for (const std::string& w : ui_.warnings()) all += w + "\n";
        return all;
    }
    // Through the menu item and the button the tree binds.
    void Open() {
        // Drain works off the events the press caused, so that the widgets are up to date when the
        // caller looks. A test may call Open again after changing the record: the dialog is then
        // filled anew from it.
        ManagerUi::Press(ui_.Find("config_button"));
        ui_.Drain();
    }
    void Ok() {
        ManagerUi::Press(ui_.Find("config_ok"));
        ui_.Drain();
    }
    // Asks the list inside the selection box, so it gives the number of choices the operator sees,
    // not the size of a table in the program.
    static int Items(Widget box) {
        int count = 0;
        XtVaGetValues(XmSelectionBoxGetChild(box, XmDIALOG_LIST), XmNitemCount, &count, nullptr);
        return count;
    }
    static std::string Item(Widget box, int i) {
        // The index must be below Items(box), so callers assert the count first. XmNitems hands
        // out the widget's own table, which must not be freed, while XmStringUnparse returns new
        // text that has to go back through XtFree.
        XmStringTable items = nullptr;
        XtVaGetValues(XmSelectionBoxGetChild(box, XmDIALOG_LIST), XmNitems, &items, nullptr);
        char* text = static_cast<char*>(
            XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        std::string out = text ? text : "";
        XtFree(text);
        return out;
    }
    // Compares the size as well, so a file that was created but only partly written does not
    // count. Its content is not checked.
    static bool ConfigWritten() {
        struct stat st {};
        return stat(kConfigFile, &st) == 0 && st.st_size == CONFIG_FILE_SIZE;
    }
    UpsBuffer& record() { return ui_.record(); }

    // Built with the fixture, before SetUp runs, which is why record() can be filled before Start.
    ManagerUi ui_;
};

TEST_F(ConfigDialog, LoadsWithoutWarningsAndShowsTheRecord) {
    // Other toolkit warnings are let through. This one matters because a callback name that is not
    // registered leaves its widget without an action.
    for (const std::string& w : ui_.warnings()) EXPECT_EQ(w.find("not registered"), std::string::npos) << w;
    Open();
    EXPECT_TRUE(ManagerUi::Managed(config_shell));
    // The timer is held while the dialog is open; OK and Cancel both put TimerCanRun back to 1, as
    // the tests further down check.
    EXPECT_EQ(TimerCanRun, 0);
    // The toggles count from 0 and the record's code from 1, so audible status 2 lights
    // audi_toggle[1] and sensitivity 1 lights sensitive_toggle[0].
    for (int k = 0; k < 4; ++k) EXPECT_EQ(XmToggleButtonGetState(audi_toggle[k]) == True, k == 1) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(XmToggleButtonGetState(sensitive_toggle[k]) == True, k == 0) << k;
    EXPECT_TRUE(XmToggleButtonGetState(acrecovery_toggle[0]));
    EXPECT_FALSE(XmToggleButtonGetState(acrecovery_toggle[1]));
    EXPECT_EQ(GetTextString(battery_low_time), "2");
    EXPECT_EQ(GetTextString(low_transfer), "170");
    EXPECT_EQ(GetTextString(high_transfer), "260");
    EXPECT_EQ(GetTextString(battery_replace_date), "01/15/2024");
    EXPECT_EQ(GetTextString(cfg_battery_life_e), "5 years");
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "Every 7 Days");
    EXPECT_EQ(GetTextString(cfg_silence_alarm_e), "05 Secs");
    EXPECT_FALSE(XmToggleButtonGetState(dis_battery_life_warn));
    // The table lists offer the tables' texts.
    ASSERT_EQ(Items(cfg_battery_life_list), 6);
    EXPECT_EQ(Item(cfg_battery_life_list, 5), "7 years");
    ASSERT_EQ(Items(cfg_selftest_sch_list), 4);
    EXPECT_EQ(Item(cfg_selftest_sch_list, 3), "Startup + 7 Days");
    ASSERT_EQ(Items(cfg_silence_alarm_list), 4);
    EXPECT_EQ(Item(cfg_silence_alarm_list, 3), "Until Low Battery");
    EXPECT_GE(Items(battery_low_time_list), 3);
    EXPECT_EQ(ui_.ScreenshotOf(config_shell, mgrtest::ArtifactPath("config_dialog.png")), 0);
}

TEST_F(ConfigDialog, DateInEveryFormatAndNoDateMakesItInsensitive) {
    const struct {
        int format;
        const char* text;
    } cases[] = {{1, "01/15/2024"}, {2, "15/01/2024"}, {3, "2024/01/15"}, {0, "01/15/2024"}, {7, "01/15/2024"}};
    // The dialog is not closed between rounds, so this also shows that opening it again rewrites
    // the date. Formats 0 and 7 are outside 1 to 3 and show the month first.
    for (const auto& c : cases) {
        record().nDateFormat = c.format;
        Open();
        EXPECT_EQ(GetTextString(battery_replace_date), c.text) << c.format;
        EXPECT_TRUE(ManagerUi::Sensitive(battery_replace_date));
        EXPECT_TRUE(ManagerUi::Sensitive(battery_replace_date_s));
    }
    // Zero stands for "no date stored", not for 1 January 1970. Both the entry and its stepper go
    // insensitive.
    record().upsConfigBattReplaceDate = 0;
    Open();
    EXPECT_FALSE(ManagerUi::Sensitive(battery_replace_date));
    EXPECT_FALSE(ManagerUi::Sensitive(battery_replace_date_s));
}

TEST_F(ConfigDialog, ValuesOutsideTheTablesShowNothingAndOkLeavesThem) {
    StandInPort monitor(MONITOR_PORT);
    // Needed before the check for silence below: if the port were not bound, an empty list of
    // messages would prove nothing.
    ASSERT_TRUE(monitor.bound());
    record().vekConfigBatteryWarranty = 9;
    record().vekConfigSelfSchedule = 7;
    record().vekConfigSilenceAlarm = 5;
    record().upsConfigAudibleStatus = 8;
    record().vekConfigSensitive = -3;
    Open();
    EXPECT_EQ(GetTextString(cfg_battery_life_e), "");
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "");
    EXPECT_EQ(GetTextString(cfg_silence_alarm_e), "");
    for (Widget t : audi_toggle) EXPECT_FALSE(XmToggleButtonGetState(t));
    for (Widget t : sensitive_toggle) EXPECT_FALSE(XmToggleButtonGetState(t));
    // An entry without text and a row of toggles with none set must be read as "no choice". Were
    // they turned into a code, it would differ from the record's 9, 7 or 5 and be sent in its
    // place.
    Ok();
    EXPECT_TRUE(monitor.Settle().empty());
    EXPECT_EQ(record().vekConfigBatteryWarranty, 9);
    EXPECT_EQ(record().vekConfigSelfSchedule, 7);
    EXPECT_EQ(record().vekConfigSilenceAlarm, 5);
    // At or below the first code the first text shows.
    record().vekConfigBatteryWarranty = 0;
    // The lowest codes are 1 for battery life and self-test and 0 for the silence delay, so 0, -1
    // and -2 lie at or below them. Too low shows the first text, whereas too high showed none.
    record().vekConfigSelfSchedule = -1;
    record().vekConfigSilenceAlarm = -2;
    Open();
    EXPECT_EQ(GetTextString(cfg_battery_life_e), "2 years");
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "None");
    EXPECT_EQ(GetTextString(cfg_silence_alarm_e), "No Delay");
}

// ---- Choices per model and firmware ----

struct ChoiceCase {
    // A row gives the record's model, firmware and voltage, then whether each group of controls
    // can be used, in the order of the column heads above kChoices. The transfer fields at the end
    // are compared only when items is above 0.
    const char* name;
    const char* model;
    const char* firmware;
    int volts;
    bool audible[4];
    bool sensitivity, restart, selfTest, silence, batteryLife, lowBattTime, transfer;
    int items;              // transfer choices listed (0: none filled)
    const char* firstLow;   // first low choice
    const char* lastHigh;   // last high choice listed
    bool warning;           // "Read Transfer Voltages Error!"
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// beside the one ConfigDialog already has.
class ConfigChoicesTable : public ConfigDialog, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ConfigChoicesTable, OfferWhatTheModelAndFirmwareHave) {
    const ChoiceCase& c = GetParam();
    // Must come before Open, because the choices are worked out when the dialog opens.
    SetModel(record(), c.model, c.firmware, c.volts);
    Open();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ManagerUi::Sensitive(audi_toggle[k]), c.audible[k]) << "audible " << k;
    for (Widget t : sensitive_toggle) EXPECT_EQ(ManagerUi::Sensitive(t), c.sensitivity) << "sensitivity";
    for (Widget t : acrecovery_toggle) EXPECT_EQ(ManagerUi::Sensitive(t), c.restart) << "restart";
    // The flag is copied by value, so this table has to be built after Open has set the flags.
    // Each entry ties a group's text field, button and list to the flag that guards its pop-up and
    // to the callback and shell that open it.
    struct Group {
        const char* name;
        bool on;
        Widget entry, button, box;
        int flag;
        void (*open)(Widget, XtPointer, XtPointer);
        Widget shell;
    } groups[] = {
        {"self-test", c.selfTest, cfg_selftest_sch_e, cfg_selftest_sch_pb, cfg_selftest_sch_list, selftest_sch_popup,
         popup_cfg_selftest_sch_shell_cb, cfg_selftest_sch_shell},
        {"silence", c.silence, cfg_silence_alarm_e, cfg_silence_alarm_pb, cfg_silence_alarm_list, silence_alarm_popup,
         popup_cfg_silence_alarm_sh_cb, cfg_silence_alarm_shell},
        {"battery life", c.batteryLife, cfg_battery_life_e, cfg_battery_life_pb, cfg_battery_life_list,
         battery_life_popup, popup_cfg_battery_life_shell_cb, cfg_battery_life_shell},
        {"low-battery time", c.lowBattTime, battery_low_time, battery_low_time_pb, battery_low_time_list,
         battery_low_time_popup, popup_battery_low_time_shell_cb, battery_low_time_shell},
        {"low transfer", c.transfer, low_transfer, low_transfer_pb, low_transfer_list, low_transfer_popup,
         popup_low_transfer_shell_cb, low_transfer_shell},
        {"high transfer", c.transfer, high_transfer, high_transfer_pb, high_transfer_list, high_transfer_popup,
         popup_high_transfer_shell_cb, high_transfer_shell},
    };
    // Sensitivity, flag and pop-up are checked together because the callback goes by the flag and
    // is called here directly, without its button. A group switched off in the widgets but not in
    // its flag would still open.
    for (const Group& g : groups) {
        EXPECT_EQ(ManagerUi::Sensitive(g.entry), g.on) << g.name;
        EXPECT_EQ(ManagerUi::Sensitive(g.button), g.on) << g.name;
        EXPECT_EQ(ManagerUi::Sensitive(g.box), g.on) << g.name;
        EXPECT_EQ(g.flag, g.on ? 1 : 0) << g.name;
        // The pop-up opens only while its flag is 1.
        g.open(nullptr, nullptr, nullptr);
        EXPECT_EQ(ManagerUi::Managed(g.shell), g.on) << g.name;
        // Closes the pop-up again so that it is not left open while the next group is tried.
        if (ManagerUi::Managed(g.shell)) XtUnmanageChild(g.shell);
    }
    EXPECT_EQ(ManagerUi::Sensitive(dis_battery_life_warn), c.batteryLife);
    EXPECT_TRUE(ManagerUi::Sensitive(battery_replace_date));
    EXPECT_TRUE(ManagerUi::Sensitive(battery_replace_date_s));
    // Rows without filled lists skip this. Q-700 has a count of 2, so both lists hold two entries:
    // the first low is 181 and the last high, at index 1, is 271. The counts are asserted first
    // because Item must not read past the end.
    if (c.items > 0) {
        ASSERT_EQ(Items(low_transfer_list), c.items);
        ASSERT_EQ(Items(high_transfer_list), c.items);
        EXPECT_EQ(Item(low_transfer_list, 0), c.firstLow);
        EXPECT_EQ(Item(high_transfer_list, c.items - 1), c.lastHigh);
    }
    // The warning belongs to a search that failed, not to transfer choices that are merely
    // withheld. QK1000 at 100 volts has no line and warns; YJ3000ZW also ends with its transfer
    // choices off, but its row expects no warning.
    EXPECT_EQ(WarningShown(), c.warning);
    if (c.warning) {
        EXPECT_EQ(WarningText(), "Read Transfer Voltages Error!");
    }
    // Numbers are shown only for the extended firmware.
    EXPECT_EQ(GetTextString(low_transfer).empty(), !ExtendedFirmware(c.firmware));
}

//                                       audible                     sens   rest   self   sil    life   lbt    trans
const ChoiceCase kChoices[] = {
    {"QkAndFifthC", "QK1000", "TRV-C3.00", 230, {true, true, false, false}, true, true, true, true, true, true, true,
     4, "160", "280", false},
    {"QkAtAnotherVoltage", "QK1000", "TRV-C3.00", 120, {true, true, false, false}, true, true, true, true, true, true,
     true, 4, "90", "145", false},
    {"QkSixthOne", "QK1000", "AB0001X", 230, {true, true, false, false}, true, true, true, true, true, true, true, 4,
     "160", "280", false},
    {"QDashTwoChoices", "Q-700", "TRV-C3.00", 230, {true, true, false, false}, true, true, true, true, true, true,
     true, 2, "181", "271", false},
    {"YjEndingZwDisablesEvenWhenTheFileMatches", "YJ3000ZW", "TRV-C3.00", 230, {true, true, false, false}, false,
     true, false, true, true, true, false, 0, "", "", false},
    {"SuffixVz", "AB1000VZ", "TRV-C3.00", 120, {true, true, false, false}, true, true, true, true, true, true, true,
     4, "88", "142", false},
    {"NeitherFamilyNorFirmware", "ZP 1500", "TRV-B2.10", 230, {true, true, true, false}, false, false, false, false,
     false, false, false, 0, "", "", false},
    {"OutsideTheFamilyExtendedFirmware", "ZP 1500", "TRV-C3.00", 230, {true, true, true, true}, false, false, false,
     false, false, true, true, 4, "170", "280", false},
    {"OmronModelNoAudible", "BU600", "TRV-C3.00", 230, {false, false, false, false}, false, false, false, false,
     false, true, true, 4, "166", "286", false},
    {"NoLineForTheModelWarns", "QK1000", "TRV-C3.00", 100, {true, true, false, false}, true, true, true, true, true,
     true, false, 0, "", "", true},
    {"ShortFirmwareText", "QK1000", "TRV", 230, {true, true, false, false}, true, true, true, true, true, false, false,
     0, "", "", false},
    {"OneCharacterModel", "Q", "TRV-C3.00", 230, {true, true, true, true}, false, false, false, false, false, true,
     false, 0, "", "", true},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigChoicesTable, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog still opens without the file. The pop-up flags must be 0 along with the greyed
// entries, since the pop-up callbacks look at the flags.
TEST_F(ConfigDialog, MissingTransferFileWarnsAndLogsOnce) {
    unlink(TSF_FILE);
    Open();
    EXPECT_FALSE(ManagerUi::Sensitive(low_transfer));
    EXPECT_FALSE(ManagerUi::Sensitive(high_transfer));
    EXPECT_EQ(low_transfer_popup, 0);
    EXPECT_EQ(high_transfer_popup, 0);
    EXPECT_EQ(WarningText(), "Read Transfer Voltages Error!");
    EXPECT_EQ(LogLines("Config TSF File Can't Open!!"), 1);
    EXPECT_EQ(ui_.ScreenshotOf(warn_shell, mgrtest::ArtifactPath("config_no_tsf_warning.png")), 0);
    // Takes the warning down so that the second screenshot shows the dialog without it.
    XtUnmanageChild(warn_shell);
    EXPECT_EQ(ui_.ScreenshotOf(config_shell, mgrtest::ArtifactPath("config_no_tsf.png")), 0);
}

// ---- The date stepper ----

struct StepCase {
    // The cursor counts characters from 0 in the text as it stands before the step. In
    // "01/31/2024" positions 3 and 4 are inside the day.
    const char* name;
    int format;
    const char* text;
    int cursor;
    int value;  // the bar's value after the arrow
    const char* after;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ConfigDateStepper : public ConfigDialog, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ConfigDateStepper, StepsThePartUnderTheCursor) {
    const StepCase& c = GetParam();
    record().nDateFormat = c.format;
    Open();
    // Replaces the text but not the record, whose date stays 19737. That matters, because the
    // stepper does nothing when no date is stored.
    Type(battery_replace_date, c.text);
    // Set after the text, so that the position refers to the new text and not to the one Open put
    // there.
    XmTextFieldSetInsertionPosition(battery_replace_date, c.cursor);
    // Changing the bar's value this way does not run its callbacks, so the next line calls the
    // handler by hand.
    XtVaSetValues(battery_replace_date_s, XmNvalue, c.value, nullptr);
    battery_replace_date_s_cb(battery_replace_date_s, nullptr, nullptr);
    EXPECT_EQ(GetTextString(battery_replace_date), c.after);
    // The cursor must stay where it was, or a second click on the arrow could step another part of
    // the date.
    EXPECT_EQ(XmTextFieldGetInsertionPosition(battery_replace_date), c.cursor);
    int value = 0;
    XtVaGetValues(battery_replace_date_s, XmNvalue, &value, nullptr);
    // 500 is the rest position. The bar has to return there after a step, a refusal or no move,
    // because the next arrow is read as above or below it.
    EXPECT_EQ(value, 500);
}

// The bar gives only the direction: 900 moves one day, just as 501 does. Overflow carries over, so
// 31 January plus a day is 1 February, and 29 February 2024 plus a year is 1 March 2025. A cursor
// on a slash counts for the part to its left. Stepping from December 2050 may show 2051, but that
// text is then out of range and a further step leaves it.
const StepCase kSteps[] = {
    {"DayUpIntoNextMonth", 1, "01/31/2024", 4, 501, "02/01/2024"},
    {"DayDownIntoLeapFebruary", 1, "03/01/2024", 3, 499, "02/29/2024"},
    {"MonthUpCursorAtTheFirstSlash", 1, "11/15/2024", 2, 501, "12/15/2024"},
    {"MonthUpIntoNextYear", 1, "12/15/2049", 0, 501, "01/15/2050"},
    {"MonthUpPast2050", 1, "12/15/2050", 0, 501, "01/15/2051"},
    {"ThenTheYearIsOutOfRange", 1, "01/15/2051", 0, 501, "01/15/2051"},
    {"YearDown", 1, "12/15/2050", 8, 499, "12/15/2049"},
    {"FirstPartIsTheDayInFormat2", 2, "31/01/2024", 1, 501, "01/02/2024"},
    {"FirstPartIsTheYearInFormat3", 3, "2024/02/29", 2, 501, "2025/03/01"},
    {"LastPartIsTheDayInFormat3", 3, "2024/12/31", 9, 501, "2025/01/01"},
    {"FarArrowStillOneStep", 1, "01/15/2024", 4, 900, "01/16/2024"},
    {"RestValueNoStep", 1, "01/15/2024", 4, 500, "01/15/2024"},
    {"NotADateStaysPut", 1, "01-15-2024", 4, 501, "01-15-2024"},
    {"MonthOutOfRangeStaysPut", 1, "13/15/2024", 0, 501, "13/15/2024"},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigDateStepper, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigDialog, StepperDoesNothingWithoutAStoredDate) {
    record().upsConfigBattReplaceDate = 0;
    Open();
    // The typed date is valid, so what stops the step is the stored 0. The bar must still go back
    // to 500.
    Type(battery_replace_date, "01/15/2024");
    XtVaSetValues(battery_replace_date_s, XmNvalue, 501, nullptr);
    battery_replace_date_s_cb(battery_replace_date_s, nullptr, nullptr);
    EXPECT_EQ(GetTextString(battery_replace_date), "01/15/2024");
    int value = 0;
    XtVaGetValues(battery_replace_date_s, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, 500);
}

// ---- OK: only what changed, each through its operation, in order ----

struct OkCase {
    // One row drives both tests below: the same action has to give the notices in local mode, the
    // requests in remote mode, and the same values in whichever record is in use.
    const char* name;
    std::function<void()> act;           // what the operator does in the dialog
    std::vector<IpcMessage> notices;     // to the monitor (local)
    std::vector<int> requests;           // to the SNMP manager after the opening's 311 (remote)
    std::function<bool(const UpsBuffer&)> stored;
};

void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class ConfigOkTable : public ConfigDialog, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ConfigOkTable, LocalSendsEachChangeAndWritesTheFile) {
    StandInPort monitor(MONITOR_PORT);
    ASSERT_TRUE(monitor.bound());
    Open();
    GetParam().act();
    Ok();
    // The sizes are asserted before the loop, since it indexes both lists. Comparing position by
    // position also makes the order of the messages part of the test.
    const std::vector<IpcMessage> got = monitor.Settle(GetParam().notices.size());
    ASSERT_EQ(got.size(), GetParam().notices.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, GetParam().notices[i].code) << i;
        EXPECT_EQ(got[i].value, GetParam().notices[i].value) << i;
    }
    EXPECT_TRUE(GetParam().stored(record()));
    // Applies to the rows without a notice too: OK writes the file even when no value has changed.
    EXPECT_TRUE(ConfigWritten());
    EXPECT_FALSE(ManagerUi::Managed(config_shell));
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_P(ConfigOkTable, RemoteSendsEachChangeAsItsRequest) {
    UpsBuffer remote{};
    // Set before SetAccessParam switches to remote mode, which then makes this buffer the current
    // record; the assertion on lpUpsBuffer below confirms the switch.
    lpRemoteUpsBuffer = &remote;
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    // Re-initialised from the defaults: the test's values again.
    std::memcpy(&remote, lpLocalUpsBuffer, sizeof remote);
    ASSERT_EQ(lpUpsBuffer, &remote);
    // Bound before Open, because opening the dialog in remote mode already sends a message, the
    // request for the configuration data.
    StandInPort agentpoll(SNMP_MANAGER_PORT, true);
    ASSERT_TRUE(agentpoll.bound());
    Open();
    GetParam().act();
    Ok();
    const std::vector<IpcMessage> got = agentpoll.Settle(GetParam().requests.size() + 1);
    // One more than the row lists: got[0] is the request made on opening, so the row's request i
    // is found at got[i + 1].
    ASSERT_EQ(got.size(), GetParam().requests.size() + 1);
    EXPECT_EQ(got[0].code, MSG_GET_CONFIG_DATA);
    for (std::size_t i = 0; i < GetParam().requests.size(); ++i) EXPECT_EQ(got[i + 1].code, GetParam().requests[i]);
    EXPECT_TRUE(GetParam().stored(remote));
    // No local file in remote mode.
    EXPECT_FALSE(ConfigWritten());
    // The checks are done and the remote buffer is about to go out of scope, so the global
    // pointers are turned back to the local record first.
    lpUpsBuffer = lpLocalUpsBuffer;
    lpRemoteUpsBuffer = nullptr;
    ResetAccessLayer();
}

const OkCase kOks[] = {
    {"NothingChangedSendsNothing", [] {}, {}, {}, [](const UpsBuffer& r) { return r.upsConfigAudibleStatus == 2; }},
    {"Audible",
     [] {
         // Toggle k stands for code k + 1, so audi_toggle[0] is sent as 1. The old toggle is
         // cleared here as part of the action, leaving exactly one set.
         ConfigDialog::Set(audi_toggle[1], false);
         ConfigDialog::Set(audi_toggle[0], true);
     },
     {{CMD_CONFIG_AUDIBLE, 1}},
     {MSG_SET_CONFIG_AUDIBLE},
     [](const UpsBuffer& r) { return r.upsConfigAudibleStatus == 1; }},
    {"NoAudibleToggleSetSendsNothing", [] { ConfigDialog::Set(audi_toggle[1], false); }, {}, {},
     [](const UpsBuffer& r) { return r.upsConfigAudibleStatus == 2; }},
    {"Sensitivity",
     [] {
         // The third toggle, index 2, gives code 3.
         ConfigDialog::Set(sensitive_toggle[0], false);
         ConfigDialog::Set(sensitive_toggle[2], true);
     },
     {{CMD_CONFIG_SENSITIVE, 3}},
     {MSG_SET_CONFIG_SENSITIVE},
     [](const UpsBuffer& r) { return r.vekConfigSensitive == 3; }},
    {"NoRestart",
     [] {
         // This pair does not follow the index plus one rule of the other toggles: the first
         // button is 1, restart, and the second is 0, no restart.
         ConfigDialog::Set(acrecovery_toggle[0], false);
         ConfigDialog::Set(acrecovery_toggle[1], true);
     },
     {{CMD_AUTO_START, 0}},
     {MSG_SET_CONTROL_AUTO_START},
     [](const UpsBuffer& r) { return r.upsConfigAutoStart == 0; }},
    {"LowBatteryTimeFromTheList", [] { ConfigDialog::Choose(battery_low_time_list, "5"); },
     {{CMD_CONFIG_BATT_LOW_TIME, 5}},
     {MSG_SET_CONFIG_BATT_LOW_TIME},
     [](const UpsBuffer& r) { return r.upsConfigLowBattTime == 5; }},
    {"EmptiedLowBatteryTimeIsNotSent", [] { ConfigDialog::Type(battery_low_time, ""); }, {}, {},
     [](const UpsBuffer& r) { return r.upsConfigLowBattTime == 2; }},
    {"ZeroTransferIsNotSent", [] { ConfigDialog::Type(low_transfer, "0"); }, {}, {},
     [](const UpsBuffer& r) { return r.upsConfigLowVoltageTransferPoint == 170; }},
    {"TransferPointsFromTheLists",
     [] {
         // Both values differ from the record's 170 and 260, so two messages are due, the low
         // point before the high one.
         ConfigDialog::Choose(low_transfer_list, "190");
         ConfigDialog::Choose(high_transfer_list, "250");
     },
     {{CMD_CONFIG_LOW_POINT, 190}, {CMD_CONFIG_HIGH_POINT, 250}},
     {MSG_SET_CONFIG_LOW_POINT, MSG_SET_CONFIG_HIGH_POINT},
     [](const UpsBuffer& r) {
         return r.upsConfigLowVoltageTransferPoint == 190 && r.upsConfigHighVoltageTransferPoint == 250;
     }},
    {"ReplaceDate", [] { ConfigDialog::Type(battery_replace_date, "02/30/2024"); },
     {{CMD_CONFIG_BATT_REPLACE_DATE, 19783}},
     {MSG_SET_CONFIG_BATT_REPLACE_DATE},
     [](const UpsBuffer& r) { return r.upsConfigBattReplaceDate == 19783; }},
    {"InvalidDateKeepsTheStoredOne", [] { ConfigDialog::Type(battery_replace_date, "13/01/2024"); }, {}, {},
     [](const UpsBuffer& r) { return r.upsConfigBattReplaceDate == 19737; }},
    {"WarningSwitchOff", [] { ConfigDialog::Set(dis_battery_life_warn, true); },
     {{CMD_ENABLE_BATTERY_WARRANTY_MSG, 1}},
     {MSG_SET_ENABLE_BATTERY_WARRANTY_MSG},
     [](const UpsBuffer& r) { return r.vekSetEnableBatteryWarrantyMsg == 1; }},
    {"BatteryLife", [] { ConfigDialog::Choose(cfg_battery_life_list, "7 years"); }, {{CMD_BATTERY_WARRANTY, 6}},
     {MSG_SET_BATTERY_WARRANTY},
     [](const UpsBuffer& r) { return r.vekConfigBatteryWarranty == 6; }},
    {"TextNotInTheTableChangesNothing", [] { ConfigDialog::Choose(cfg_battery_life_list, "9 years"); }, {}, {},
     [](const UpsBuffer& r) { return r.vekConfigBatteryWarranty == 4; }},
    {"SelfTest", [] { ConfigDialog::Choose(cfg_selftest_sch_list, "None"); }, {{CMD_SELF_SCHEDULE, 1}},
     {MSG_SET_SELF_SCHEDULE},
     [](const UpsBuffer& r) { return r.vekConfigSelfSchedule == 1; }},
    {"SilenceCountsFromZero", [] { ConfigDialog::Choose(cfg_silence_alarm_list, "No Delay"); },
     {{CMD_SILENCE_ALARM, 0}},
     {MSG_SET_SILENCE_ALARM},
     [](const UpsBuffer& r) { return r.vekConfigSilenceAlarm == 0; }},
    {"EverythingInTheFixedOrder",
     [] {
         // Changes all eleven settings, each to a value other than the one SetUp stored, because
         // an unchanged one would drop out of the sequence. The texts turn into codes by position:
         // "2 years" is 1 and "Startup + 7 Days" is 4, both counted from 1, while "Until Low
         // Battery" is 3, counted from 0. The date 01/16/2024 is one day after 19737.
         ConfigDialog::Set(audi_toggle[1], false);
         ConfigDialog::Set(audi_toggle[0], true);
         ConfigDialog::Set(sensitive_toggle[0], false);
         ConfigDialog::Set(sensitive_toggle[1], true);
         ConfigDialog::Set(acrecovery_toggle[0], false);
         ConfigDialog::Set(acrecovery_toggle[1], true);
         ConfigDialog::Type(battery_low_time, "7");
         ConfigDialog::Type(low_transfer, "180");
         ConfigDialog::Type(high_transfer, "280");
         ConfigDialog::Type(battery_replace_date, "01/16/2024");
         ConfigDialog::Set(dis_battery_life_warn, true);
         ConfigDialog::Choose(cfg_battery_life_list, "2 years");
         ConfigDialog::Choose(cfg_selftest_sch_list, "Startup + 7 Days");
         ConfigDialog::Choose(cfg_silence_alarm_list, "Until Low Battery");
     },
     {{CMD_CONFIG_AUDIBLE, 1},
      {CMD_CONFIG_SENSITIVE, 2},
      {CMD_AUTO_START, 0},
      {CMD_CONFIG_BATT_LOW_TIME, 7},
      {CMD_CONFIG_LOW_POINT, 180},
      {CMD_CONFIG_HIGH_POINT, 280},
      {CMD_CONFIG_BATT_REPLACE_DATE, 19738},
      {CMD_ENABLE_BATTERY_WARRANTY_MSG, 1},
      {CMD_BATTERY_WARRANTY, 1},
      {CMD_SELF_SCHEDULE, 4},
      {CMD_SILENCE_ALARM, 3}},
     {MSG_SET_CONFIG_AUDIBLE, MSG_SET_CONFIG_SENSITIVE, MSG_SET_CONTROL_AUTO_START, MSG_SET_CONFIG_BATT_LOW_TIME,
      MSG_SET_CONFIG_LOW_POINT, MSG_SET_CONFIG_HIGH_POINT, MSG_SET_CONFIG_BATT_REPLACE_DATE,
      MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, MSG_SET_BATTERY_WARRANTY, MSG_SET_SELF_SCHEDULE, MSG_SET_SILENCE_ALARM},
     [](const UpsBuffer& r) {
         // Checks the record as well as the messages, since a value could be sent correctly and
         // still not be stored.
         return r.upsConfigAudibleStatus == 1 && r.vekConfigSensitive == 2 && r.upsConfigAutoStart == 0 &&
                r.upsConfigLowBattTime == 7 && r.upsConfigLowVoltageTransferPoint == 180 &&
                r.upsConfigHighVoltageTransferPoint == 280 && r.upsConfigBattReplaceDate == 19738 &&
                r.vekSetEnableBatteryWarrantyMsg == 1 && r.vekConfigBatteryWarranty == 1 &&
                r.vekConfigSelfSchedule == 4 && r.vekConfigSilenceAlarm == 3;
     }},
};

// Both TEST_P bodies of this suite run for each row, so a new row is tried in local and remote
// mode and needs its notices and its requests filled in.
INSTANTIATE_TEST_SUITE_P(Table, ConfigOkTable, ::testing::ValuesIn(kOks),
                         [](const auto& info) { return std::string(info.param.name); });

// What the rules withhold is not sent, whatever the record holds.
TEST_F(ConfigDialog, OkSendsNothingForChoicesTheModelDoesNotOffer) {
    StandInPort monitor(MONITOR_PORT);
    // The same pair as the NeitherFamilyNorFirmware row of kChoices, where sensitivity, self-test,
    // silence delay and transfer points are all withheld.
    SetModel(record(), "ZP 1500", "TRV-B2.10", 230);
    record().vekConfigSelfSchedule = 0;  // shown as "None" on an insensitive entry
    // Like the schedule above, this shows the first text, "No Delay". Read back, the two texts
    // would give the codes 0 and 1 instead of -1 and 0, which look like changes, so OK must skip
    // these entries because they are insensitive.
    record().vekConfigSilenceAlarm = -1;
    Open();
    ASSERT_EQ(GetTextString(cfg_selftest_sch_e), "None");
    // The test sets the widgets from code, which works on insensitive ones too. The record must
    // keep its sensitivity of 1 and its low point of 170 all the same.
    Set(sensitive_toggle[0], false);
    Set(sensitive_toggle[2], true);
    Type(low_transfer, "190");
    Ok();
    EXPECT_TRUE(monitor.Settle().empty());
    EXPECT_EQ(record().vekConfigSelfSchedule, 0);
    EXPECT_EQ(record().vekConfigSensitive, 1);
    EXPECT_EQ(record().upsConfigLowVoltageTransferPoint, 170);
    EXPECT_TRUE(ConfigWritten());
}

TEST_F(ConfigDialog, ListPopupCopiesTheChoiceOnOkOnly) {
    Open();
    popup_cfg_selftest_sch_shell_cb(nullptr, nullptr, nullptr);
    ui_.Drain();
    ASSERT_TRUE(ManagerUi::Managed(cfg_selftest_sch_shell));
    // A Motif selection box comes with a Help button; it must have been taken out of this pop-up.
    EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(cfg_selftest_sch_list, XmDIALOG_HELP_BUTTON)));
    EXPECT_EQ(ui_.ScreenshotOf(cfg_selftest_sch_shell, mgrtest::ArtifactPath("config_selftest_popup.png")), 0);
    // Cancel is raised with its own callback and reason. The pop-up closes and the entry keeps the
    // text that Open gave it.
    XmSelectionBoxCallbackStruct cancel{};
    cancel.reason = XmCR_CANCEL;
    XtCallCallbacks(cfg_selftest_sch_list, XmNcancelCallback, &cancel);
    EXPECT_FALSE(ManagerUi::Managed(cfg_selftest_sch_shell));
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "Every 7 Days");
    popup_cfg_selftest_sch_shell_cb(nullptr, nullptr, nullptr);
    Choose(cfg_selftest_sch_list, "Startup");
    // Choose runs the OK callbacks, and these must both copy the text and close the pop-up.
    EXPECT_FALSE(ManagerUi::Managed(cfg_selftest_sch_shell));
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "Startup");
    // An empty choice leaves the entry.
    popup_cfg_selftest_sch_shell_cb(nullptr, nullptr, nullptr);
    Choose(cfg_selftest_sch_list, "");
    EXPECT_EQ(GetTextString(cfg_selftest_sch_e), "Startup");
}

TEST_F(ConfigDialog, CancelIsTheGenericCloseAndTakesAnOpenPopupAlong) {
    Open();
    ASSERT_EQ(TimerCanRun, 0);
    // Opened on purpose and left open, so that Cancel finds a pop-up still on the screen.
    popup_low_transfer_shell_cb(nullptr, nullptr, nullptr);
    ui_.Drain();
    ASSERT_TRUE(ManagerUi::Managed(low_transfer_shell));
    ManagerUi::Press(ui_.Find("config_cancel"));
    ui_.Drain();
    EXPECT_FALSE(ManagerUi::Managed(config_shell));
    // The pop-up must go with the dialog: left behind, it would offer choices for an entry that is
    // no longer shown.
    EXPECT_FALSE(ManagerUi::Managed(low_transfer_shell));
    EXPECT_EQ(TimerCanRun, 1);
}

}  // namespace
