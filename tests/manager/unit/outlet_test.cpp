// The outlet-group dialog on the real widget tree: what it shows for each
// group count, the lamps and buttons read back pixel by pixel, the steppers,
// the switching with its question, and what OK sends: settings notices to the
// monitor's port locally, one outlet change text through segment "4" and the
// SNMP manager's port remotely; refused names and delays send nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "access.h"
#include "files.h"
#include "callback.h"
#include "do_shut.h"
#include "init.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "outlet.h"
#include "standin.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

// The tests remove and look for this very file, so its presence after OK tells whether the dialog
// saved.
constexpr const char* kConfig = "/etc/zoltplus/ZOLTPRO.CFG";
// Written as 0xRRGGBB and compared with the low 24 bits of a pixel.
constexpr unsigned long kGreen = 0x00FF00, kLightGrey = 0xBFBFBF, kGrey = 0x696969, kWhite = 0xFFFFFF,
                        kBlack = 0x000000, kBlue = 0x0000FF, kRightShadow = 0x7F7F7F;

// Row 0 is the main group and row n is group n. The dialog's widgets count from 1, so group n sits
// in widget row n + 1: group 3, "Web", is Outlet_text4. Many tests below depend on this shift.
struct Group {
    const char* name;
    // The first two are flags of 0 or 1. The on delay is one of 0 to 3 and the off delay one of 1,
    // 3, 6 and 9, except for the main group, whose delays are not shown.
    int on, dontCare, onDelay, offDelay;
};
// Five groups of seven present; group 3 ignores its delays.
const Group kGroups[OUTLET_DIALOG_ROWS] = {
    {"Main", 1, 0, 0, 0},     {"Disks", 1, 0, 1, 3}, {"Lab", 0, 0, 0, 1},    {"Web", 1, 1, 3, 9},
    {"Mail", 0, 0, 1, 1},     {"Printers", 0, 0, 0, 1}, {"Spare6", 0, 0, 0, 1}, {"Spare7", 1, 0, 2, 6},
};

// Fills all eight rows whatever the count is, so the rows past the count hold known values too.
// The greying tests rely on that, for instance on group 7 being on.
void Fill(UpsBuffer& r, int count = 5) {
    r.nOutletCount = count;
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) {
        OutletEntry& e = r.OutletTable[row];
        // Clears the whole field first and then copies at most its size less one, so the name is
        // always ended and no old bytes stay behind it.
        std::memset(e.szName, 0, sizeof e.szName);
        std::strncpy(e.szName, kGroups[row].name, sizeof e.szName - 1);
        e.nOnOff = kGroups[row].on;
        e.nDontCare = kGroups[row].dontCare;
        e.nOnDelay = kGroups[row].onDelay;
        e.nOffDelay = kGroups[row].offDelay;
    }
    // With an alarm for lost communication set, the switching tests would be refused.
    r.vekUpsAlarmDescr = 0;
}

bool ConfigWritten() {
    struct stat st {};
    // The size must be right as well, so a file that was merely created does not count as saved.
    return stat(kConfig, &st) == 0 && st.st_size == CONFIG_FILE_SIZE;
}

// Widgets of dialog row k (2..8).
Widget NameField(int k) {
    // The array is built at each call because the handles are globals that get their values when
    // the widgets are made. A static array would keep what they were at the first call.
    Widget all[] = {Outlet_text1, Outlet_text2, Outlet_text3, Outlet_text4,
                    Outlet_text5, Outlet_text6, Outlet_text7, Outlet_text8};
    return all[k - 1];
}
Widget Toggle(int k) {
    // Two empty places at the front let k be the index directly. The main group in row 1 has no
    // toggle.
    Widget all[] = {nullptr, nullptr, Outlet_toggle2, Outlet_toggle3, Outlet_toggle4,
                    Outlet_toggle5, Outlet_toggle6, Outlet_toggle7, Outlet_toggle8};
    return all[k];
}
// Gives the six delay widgets of a row, on delay first: field, bar, the _u widget, then the same
// for the off delay. The macro makes one case for each switchable row by pasting its number into
// the names.
std::vector<Widget> Delays(int k) {
    switch (k) {
#define ZL_CASE(n)                                                                                  \
    case n:                                                                                         \
        return {Outlet_ondelay##n, Outlet_ondelay##n##_s, Outlet_ondelay##n##_u, Outlet_offdelay##n, \
                Outlet_offdelay##n##_s, Outlet_offdelay##n##_u};
        ZL_OUTLET_EACH_SWITCHABLE(ZL_CASE)
#undef ZL_CASE
    }
    // Reached for a row that has no delay widgets.
    return {};
}
// These four pick from Delays by position, so they depend on its order. They need a row from 2 to
// 8, since the empty answer for other rows has no element to take.
Widget OnField(int k) { return Delays(k)[0]; }
Widget OnBar(int k) { return Delays(k)[1]; }
Widget OffField(int k) { return Delays(k)[3]; }
Widget OffBar(int k) { return Delays(k)[4]; }
Widget Pic(int k) {
    Widget all[] = {Outlet_pic1, Outlet_pic2, Outlet_pic3, Outlet_pic4,
                    Outlet_pic5, Outlet_pic6, Outlet_pic7, Outlet_pic8};
    return all[k - 1];
}
Widget Button(int k) {
    Widget all[] = {Outlet_button1, Outlet_button2, Outlet_button3, Outlet_button4,
                    Outlet_button5, Outlet_button6, Outlet_button7, Outlet_button8};
    return all[k - 1];
}
int LampState(int k) {
    // Copies the globals at the moment of the call, so a test sees the state after the last press.
    const int all[] = {Outlet_1, Outlet_2, Outlet_3, Outlet_4, Outlet_5, Outlet_6, Outlet_7, Outlet_8};
    return all[k - 1];
}
// 1 for a row that is in use, 0 for one past the group count.
int CanDraw(int k) {
    const int all[] = {Outlet_1_candraw, Outlet_2_candraw, Outlet_3_candraw, Outlet_4_candraw,
                       Outlet_5_candraw, Outlet_6_candraw, Outlet_7_candraw, Outlet_8_candraw};
    return all[k - 1];
}

// ---- Plain rules (no display) ----

TEST(OutletRules, StepperValueSets) {
    // The on delay cycles 0..3 both ways.
    const int on[][2] = {{-1, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}};
    // A step below 0 goes to 3 and anything above 3 goes to 0.
    for (const auto& c : on) EXPECT_EQ(OnDelayStepped(c[0]), c[1]) << c[0];
    // The off delay: raw value after a step from the shown value.
    struct Off {
        // The value of the bar after the step is not enough to tell the direction: 2 is reached
        // from 1 going up and from 3 going down. The text shown before the step decides, giving 3
        // in the first case and 1 in the second.
        int raw;
        const char* shown;
        int result;
    };
    // Steps of two are covered as well, and so are values equal to the one shown, which stay. The
    // last line holds texts that are not plain set members: from "03" the value 2 gives 3,
    // although from "3" it gives 1.
    const Off off[] = {
        {2, "1", 3},  {4, "3", 6},  {7, "6", 9},  {10, "9", 1},  // up: 1, 3, 6, 9, 1
        {8, "9", 6},  {5, "6", 3},  {2, "3", 1},  {0, "1", 9},   // down: 9, 6, 3, 1, 9
        {11, "9", 1}, {-1, "1", 9}, {1, "1", 1},  {3, "3", 3},  {6, "6", 6}, {9, "9", 9},
        {2, "", 3},   {2, "03", 3},
    };
    for (const Off& c : off) EXPECT_EQ(OffDelayStepped(c.raw, c.shown), c.result) << c.raw << " from " << c.shown;
}

// The main group is not counted, so eight dialog rows allow for seven groups. Negative counts
// become 0 and larger ones 7.
TEST(OutletRules, CountIsHeldToTheTable) {
    const int cases[][2] = {{-100, 0}, {-1, 0}, {0, 0}, {3, 3}, {7, 7}, {8, 7}, {1 << 30, 7}};
    for (const auto& c : cases) {
        UpsBuffer r{};
        r.nOutletCount = c[0];
        EXPECT_EQ(OutletRows(r), c[1]) << c[0];
    }
}

// The typed rows as the record holds them.
void Unchanged(const UpsBuffer& r, OutletTyped (&rows)[OUTLET_DIALOG_ROWS]) {
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) {
        const OutletEntry& e = r.OutletTable[row];
        // The name passes through OutletName and the delays become decimal text, which is the form
        // the dialog's fields have. A row made this way counts as untouched.
        rows[row] = {OutletName(e.szName), e.nDontCare, std::to_string(e.nOnDelay), std::to_string(e.nOffDelay)};
    }
}

struct TextCase {
    const char* name;
    // 0 for the main group, otherwise the group's number, which is also what the warnings print.
    int row;
    const char* field;  // "name", "on", "off"
    std::string text;
    bool refused;
    const char* warning;  // part of the warning
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class OutletTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(OutletTexts, AreCheckedBeforeTheyAreStoredOrSent) {
    const TextCase& c = GetParam();
    UpsBuffer r{};
    Fill(r);
    OutletTyped rows[OUTLET_DIALOG_ROWS];
    Unchanged(r, rows);
    // A reference into the array, so the change below reaches the rows that are checked. The other
    // fields stay as the record has them, and a refusal can come from the one changed text alone.
    OutletTyped& t = rows[c.row];
    // The name is cut before the check. A comma in sixteenth place is therefore gone and the name
    // passes.
    if (std::string(c.field) == "name") t.name = OutletName(c.text);
    if (std::string(c.field) == "on") t.onDelay = c.text;
    if (std::string(c.field) == "off") t.offDelay = c.text;
    std::string warning;
    EXPECT_EQ(CheckOutletRows(rows, r, &warning), c.refused ? -1 : 0) << warning;
    if (c.refused) {
        EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    }
}

// Comma and brackets are the separators of the change text, as in 2[,1,,,Lab], so a name holding
// one could not be read back. Delays must match in full: "2x", an empty text and a number too
// large for 32 bits are refused. Names longer than 15 characters are cut and accepted.
const TextCase kTexts[] = {
    {"PlainName", 3, "name", "Lab 2", false, ""},
    {"FifteenCharacters", 0, "name", "ABCDEFGHIJKLMNO", false, ""},
    {"LongNameIsCutNotRefused", 2, "name", "ABCDEFGHIJKLMNOPQRSTU", false, ""},
    {"CommaInName", 3, "name", "Lab,1", true, "The name of group 3 may not hold ','"},
    {"CommaInMainName", 0, "name", "A,B", true, "The name of the main group"},
    {"OpenBracket", 2, "name", "x[1", true, "group 2"},
    {"CloseBracket", 7, "name", "x]", true, "group 7"},
    {"Tab", 1, "name", "a\tb", true, "control characters"},
    {"Newline", 1, "name", "a\nb", true, "control characters"},
    {"Delete", 1, "name", "a\x7f", true, "control characters"},
    {"CommaAfterTheCut", 1, "name", "ABCDEFGHIJKLMNO,", false, ""},
    {"OnDelayEachAllowed0", 2, "on", "0", false, ""},
    {"OnDelayEachAllowed3", 2, "on", "3", false, ""},
    {"OnDelayFour", 2, "on", "4", true, "On delay of group 2"},
    {"OnDelayNegative", 2, "on", "-1", true, "On delay of group 2"},
    {"OnDelayEmpty", 2, "on", "", true, "On delay of group 2"},
    {"OnDelayTrailingText", 2, "on", "2x", true, "On delay of group 2"},
    {"OnDelayHuge", 2, "on", "99999999999", true, "On delay of group 2"},
    {"OffDelayOne", 1, "off", "1", false, ""},
    {"OffDelaySix", 1, "off", "6", false, ""},
    {"OffDelayNine", 5, "off", "9", false, ""},
    {"OffDelayTwo", 1, "off", "2", true, "Off delay of group 1 must be 1, 3, 6 or 9"},
    {"OffDelayFive", 1, "off", "5", true, "must be 1, 3, 6 or 9"},
    {"OffDelayZero", 1, "off", "0", true, "Off delay of group 1"},
    {"OffDelayTen", 1, "off", "10", true, "Off delay of group 1"},
    {"OffDelayEmpty", 4, "off", "", true, "Off delay of group 4"},
};

INSTANTIATE_TEST_SUITE_P(Table, OutletTexts, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutletRules, UnchangedRowsPassWhateverTheRecordHolds) {
    UpsBuffer r{};
    Fill(r);
    // An agent's values outside the sets and a name with a comma, untouched.
    r.OutletTable[6].nOnDelay = 120;
    r.OutletTable[6].nOffDelay = -4;
    // A name that would be refused if it were typed, next to two delays outside their sets.
    std::strcpy(r.OutletTable[6].szName, "a,b");
    OutletTyped rows[OUTLET_DIALOG_ROWS];
    Unchanged(r, rows);
    std::string warning;
    EXPECT_EQ(CheckOutletRows(rows, r, &warning), 0) << warning;
    // No row differs from the record, so there is nothing to put into the text.
    EXPECT_EQ(OutletChangeText(rows, &r), "");
    // Once the row changes, its name goes into the text and must be fit.
    rows[6].dontCare = 1;
    // The changed flag would pull the whole row into the text, and with it the name "a,b" that was
    // passed over before.
    EXPECT_EQ(CheckOutletRows(rows, r, &warning), -1);
    EXPECT_NE(warning.find("group 6"), std::string::npos);
}

TEST(OutletRules, LongestChangeTextFitsTheAgentsLimit) {
    UpsBuffer r{};
    Fill(r, 7);
    OutletTyped rows[OUTLET_DIALOG_ROWS];
    Unchanged(r, rows);
    // Every field of every group gets a new value, so none can be left out of the text. The new
    // delays are chosen by what the record holds: an on delay of 2 becomes 3 and others become 2,
    // an off delay of 9 becomes 6 and others become 9.
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) {
        rows[row].name = std::string(15, static_cast<char>('A' + row));
        // The main group has no flag and no delays to send, just its name.
        if (row == 0) continue;
        rows[row].dontCare = 1 - r.OutletTable[row].nDontCare;
        rows[row].onDelay = r.OutletTable[row].nOnDelay == 2 ? "3" : "2";
        rows[row].offDelay = r.OutletTable[row].nOffDelay == 9 ? "6" : "9";
    }
    std::string warning;
    ASSERT_EQ(CheckOutletRows(rows, r, &warning), 0) << warning;
    const std::string text = OutletChangeText(rows, &r);
    // The main group takes 22 characters: number, bracket, four commas, 15 letters, bracket. Each
    // of the seven groups takes three digits more, 25, so the sum is 22 + 7 * 25 = 197.
    EXPECT_EQ(text.size(), 197u) << text;
    EXPECT_LE(text.size(), static_cast<std::size_t>(OUTLET_PARAM_MAX));
    // The agent's parser reads the whole text back into the same table.
    OutletEntry table[OUTLET_ROWS] = {};
    // The table starts out as zeros, so what is compared below can come from the text alone. The
    // record serves for the comparison because OutletChangeText has stored the new values in it.
    ASSERT_EQ(ParseOutletParam(table, text.c_str()), 0);
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row) {
        EXPECT_STREQ(table[row].szName, rows[row].name.c_str()) << row;
        if (row == 0) continue;
        EXPECT_EQ(table[row].nDontCare, r.OutletTable[row].nDontCare) << row;
        EXPECT_EQ(table[row].nOnDelay, r.OutletTable[row].nOnDelay) << row;
        EXPECT_EQ(table[row].nOffDelay, r.OutletTable[row].nOffDelay) << row;
    }
}

// ---- The dialog ----

class OutletDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.bound());
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        Fill(ui_.record());
        ASSERT_TRUE(ui_.Start());
        // Comes last, so that a file found later was written by the test itself.
        unlink(kConfig);
    }
    // The globals may point into this fixture object, which ends with the test, so they are
    // cleared while its members still exist.
    void TearDown() override {
        CloseConnect();
        ResetAccessLayer();
        lpRemoteUpsBuffer = nullptr;
        shareHistory = nullptr;
    }
    // Switches to the remote record; call it before Open, which then asks for the outlet table.
    // Without history the pointer to segment "4" stays null, as when the segment is not there.
    void GoRemote(bool withHistory = true) {
        // Set before SetAccessParam, which makes lpUpsBuffer point to it. The ASSERT below checks
        // that.
        lpRemoteUpsBuffer = &remote_;
        shareHistory = withHistory ? &history_ : nullptr;
        SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
        ASSERT_EQ(lpUpsBuffer, &remote_);
        Fill(remote_);
    }
    void Open() {
        // Presses the menu entry instead of calling the callback, so the link from menu to dialog
        // is tested along the way.
        ManagerUi::Press(ui_.Find("outlet_button"));
        ui_.Drain();
        ASSERT_TRUE(ManagerUi::Managed(ui_.Find("Outlet_shell")));
    }
    void Reopen() {
        // Takes the dialog down without OK, so nothing is stored or sent, and then opens it again
        // to have it filled from the record.
        XtUnmanageChild(ui_.Find("Outlet_shell"));
        ui_.Drain();
        Open();
    }
    void Ok() {
        // The shell is the client data, as in the button's own call.
        Outlet_ok_cb(nullptr, ui_.Find("Outlet_shell"), nullptr);
        ui_.Drain();
    }
    // The bar moved by one step, as its arrow would.
    void Step(Widget bar, int step) {
        int value = 0;
        XtVaGetValues(bar, XmNvalue, &value, nullptr);
        // The final True makes the bar call its callbacks, which set the field. The value may
        // leave the set for a moment: from 3 a step up asks for 4, and OnDelayStepped turns that
        // into 0.
        XmScrollBarSetValues(bar, value + step, 1, 1, 1, True);
    }
    // The answer holds all messages since the port was opened, not just the new ones. A test that
    // has read one message and expects two more asks for 3.
    std::vector<IpcMessage> Monitor(std::size_t want = 0) { return ports_.monitor.Settle(want); }
    std::vector<IpcMessage> Agentpoll(std::size_t want = 0) { return ports_.agentpoll.Settle(want); }
    // Pixels of a button's face whose colour is `colour`, inside the outline
    // (read at once; the server is 24-bit TrueColor).
    int FacePixels(Widget button, int o, unsigned long colour) {
        // The outline is 71 by 21 pixels and starts at o, so the face inside it starts at o + 1
        // and measures 69 by 19.
        XImage* image = XGetImage(ui_.display(), XtWindow(button), o + 1, o + 1, 69, 19, AllPlanes, ZPixmap);
        // The -1 fails both kinds of check, "more than 20" as well as "equal to 0", so an
        // unreadable window cannot pass.
        if (!image) return -1;
        int n = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 69; ++x) n += (XGetPixel(image, x, y) & 0xFFFFFF) == colour;
        XDestroyImage(image);
        return n;
    }
    // The first column of the face holding a pixel of `colour`, -1 none.
    int FirstColumn(Widget button, int o, unsigned long colour) {
        XImage* image = XGetImage(ui_.display(), XtWindow(button), o + 1, o + 1, 69, 19, AllPlanes, ZPixmap);
        if (!image) return -1;
        int found = -1;
        // The break leaves the inner loop only; the test of found ends the outer one.
        for (int x = 0; x < 69 && found < 0; ++x)
            for (int y = 0; y < 19; ++y)
                if ((XGetPixel(image, x, y) & 0xFFFFFF) == colour) {
                    // Counted from the window's edge, so the place of the face is added to the
                    // column.
                    found = o + 1 + x;
                    break;
                }
        XDestroyImage(image);
        return found;
    }

    // Members are destroyed in reverse order, so the widget tree goes first, while the ports and
    // both remote buffers still exist.
    mgrtest::StandInPorts ports_;
    UpsBuffer remote_{};
    ShareHistory history_{};
    ManagerUi ui_;
};

TEST_F(OutletDialog, OpensFromTheUpsMenuWithTheRecordsGroups) {
    Open();
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(shutdown_shell, XtParent(ui_.Find("Outlet_shell")));
    for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) {
        const Group& g = kGroups[k - 1];
        // All eight names are shown although the count is five; rows past the count are greyed,
        // not emptied.
        EXPECT_EQ(ManagerUi::TextOf(NameField(k)), g.name) << k;
        // The main lamp is lit whatever row 0 holds.
        EXPECT_EQ(LampState(k), k == 1 ? 1 : g.on) << k;
        // The main group has neither toggle nor delays.
        if (k == 1) continue;
        EXPECT_EQ(ManagerUi::TextOf(OnField(k)), std::to_string(g.onDelay)) << k;
        EXPECT_EQ(ManagerUi::TextOf(OffField(k)), std::to_string(g.offDelay)) << k;
        // A value that no row has, so a bar that could not be read does not pass by chance.
        int value = -9;
        XtVaGetValues(OnBar(k), XmNvalue, &value, nullptr);
        EXPECT_EQ(value, g.onDelay) << k;
        XtVaGetValues(OffBar(k), XmNvalue, &value, nullptr);
        EXPECT_EQ(value, g.offDelay) << k;
        EXPECT_EQ(ToggleSet(Toggle(k)), g.dontCare == 1) << k;
    }
    EXPECT_EQ(Outlet_string1, 1);
    EXPECT_EQ(Outlet_string2, 3);
    EXPECT_EQ(Outlet_string8, 9);
    EXPECT_EQ(ui_.ScreenshotOf(Outlet_text1, mgrtest::ArtifactPath("outlet_groups.png")), 0);
    // Cancel is the generic close.
    unmap_popup_shell_cb(nullptr, ui_.Find("Outlet_shell"), nullptr);
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_TRUE(Monitor().empty());
    EXPECT_TRUE(Agentpoll().empty());
}

TEST_F(OutletDialog, RowsBeyondTheGroupCountAreGreyed) {
    Open();
    // The order makes rows go grey and come back again. It includes counts below zero and above
    // the table, and the last one is small after a large one.
    for (int count : {3, 0, 5, 7, -1, -100, 8, 1000, 2}) {
        ui_.record().nOutletCount = count;
        Reopen();
        // The same limits as in OutletRows, written out so that the test does not lean on the
        // function it checks.
        const int rows = count < 0 ? 0 : count > 7 ? 7 : count;
        EXPECT_TRUE(ManagerUi::Sensitive(Outlet_text1));
        EXPECT_TRUE(ManagerUi::Sensitive(Outlet_button1));
        EXPECT_EQ(CanDraw(1), 1);
        for (int k = 2; k <= OUTLET_DIALOG_ROWS; ++k) {
            // Row k shows group k - 1. With a count of 3, rows 2 to 4 are in use.
            const bool active = k - 1 <= rows;
            EXPECT_EQ(ManagerUi::Sensitive(NameField(k)), active) << count << " row " << k;
            EXPECT_EQ(ManagerUi::Sensitive(Toggle(k)), active) << count << " row " << k;
            EXPECT_EQ(ManagerUi::Sensitive(Button(k)), active) << count << " row " << k;
            EXPECT_EQ(CanDraw(k), active ? 1 : 0) << count << " row " << k;
            // Group 3 ignores its delays, so row 4 keeps them greyed even while it is in use.
            const bool delays = active && kGroups[k - 1].dontCare != 1;
            for (Widget w : Delays(k)) EXPECT_EQ(ManagerUi::Sensitive(w), delays) << count << " " << XtName(w);
        }
        if (count == 3) {
            EXPECT_EQ(ui_.ScreenshotOf(Outlet_text1, mgrtest::ArtifactPath("outlet_three.png")), 0);
        }
    }
}

TEST_F(OutletDialog, DontCareGreysTheRowsDelays) {
    Open();
    // Group 3 ignores its delays.
    for (Widget w : Delays(4)) EXPECT_FALSE(ManagerUi::Sensitive(w)) << XtName(w);
    // The toggle alone greys and wakes the six widgets, at once and in both directions, without OK
    // or a new opening.
    SetToggle(Toggle(4), false, true);
    for (Widget w : Delays(4)) EXPECT_TRUE(ManagerUi::Sensitive(w)) << XtName(w);
    SetToggle(Toggle(2), true, true);
    for (Widget w : Delays(2)) EXPECT_FALSE(ManagerUi::Sensitive(w)) << XtName(w);
    SetToggle(Toggle(2), false, true);
    for (Widget w : Delays(2)) EXPECT_TRUE(ManagerUi::Sensitive(w)) << XtName(w);
}

TEST_F(OutletDialog, LampsShowTheStateInTheirColours) {
    Open();
    for (int k = 1; k <= OUTLET_DIALOG_ROWS; ++k) {
        ASSERT_NE(Pic(k), nullptr) << k;
        // The main lamp has state 1 whatever the record says, so row 1 is expected to be green.
        const unsigned long inner = LampState(k) == 1 ? kGreen : kLightGrey;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 8, 8), inner) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 11, 12), inner) << k;
        // Grey around the lamp, the white ring, black outlines, the highlight.
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 0, 0), kGrey) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 17, 17), kGrey) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 8, 1), kWhite) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 8, 0), kBlack) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 8, 2), kBlack) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 4, 9), kWhite) << k;
        EXPECT_EQ(ui_.WindowPixel(Pic(k), 6, 5), kWhite) << k;
    }
    // Row 0's state does not matter for the main lamp.
    ui_.record().OutletTable[0].nOnOff = 0;
    // The picture is made again from the changed record. The lamp must stay green with row 0 off.
    Reopen();
    EXPECT_EQ(ui_.WindowPixel(Pic(1), 8, 8), kGreen);
}

TEST_F(OutletDialog, ButtonsArePressedRaisedOrDisabled) {
    // Three groups in use, so the buttons of groups 4 to 7 are the disabled ones.
    ui_.record().nOutletCount = 3;
    Open();
    struct Look {
        int row;
        // 4 for a pressed button and 1 for a raised one: the face moves three pixels right and
        // down when pressed.
        int origin;
        unsigned long label;
    };
    // Main Set pressed; group 1 on (pressed), group 2 off (raised), group 3 on
    // (pressed); group 7 on but beyond the count: raised with a black label.
    const Look looks[] = {{1, 4, kBlue}, {2, 4, kBlue}, {3, 1, kBlue}, {4, 4, kBlue}, {8, 1, kBlack}, {6, 1, kBlack}};
    for (const Look& l : looks) {
        Widget b = Button(l.row);
        ASSERT_NE(b, nullptr) << l.row;
        // d is the depth of the shadow. What the face moves the shadow loses, so o + d is 7 in
        // both states.
        const int o = l.origin, d = o == 4 ? 3 : 6;
        EXPECT_EQ(ui_.WindowPixel(b, o, o), kBlack) << l.row;
        EXPECT_EQ(ui_.WindowPixel(b, o + 70, o + 20), kBlack) << l.row;
        // A point in the middle of the lower shadow: y is 27 for a pressed button and 26 for a
        // raised one. The next line does the same on the right, with x at 77 and 76.
        EXPECT_EQ(ui_.WindowPixel(b, o + 35, o + 21 + d / 2 + 1), kGrey) << l.row;
        EXPECT_EQ(ui_.WindowPixel(b, o + 71 + d / 2 + 1, o + 10), kRightShadow) << l.row;
        // A pressed button has the corner of its outline at this point, so a pixel that is not
        // black proves the raised drawing.
        if (o == 1) {
            EXPECT_NE(ui_.WindowPixel(b, 4, 4), kBlack) << l.row;
        }
        // The label is the one thing drawn on the face in either colour. Asking for more than 20
        // pixels leaves room for the font in use.
        const int blue = FacePixels(b, o, kBlue), black = FacePixels(b, o, kBlack);
        if (l.label == kBlue) {
            EXPECT_GT(blue, 20) << l.row;
            EXPECT_EQ(black, 0) << l.row;
        } else {
            EXPECT_EQ(blue, 0) << l.row;
            EXPECT_GT(black, 20) << l.row;
        }
    }
    // "Main Set" begins at offset 12 from the face, "Set 3" at offset 22.
    EXPECT_EQ(FirstColumn(Button(2), 4, kBlue) - FirstColumn(Button(1), 4, kBlue), 10);
    EXPECT_EQ(ui_.ScreenshotOf(Outlet_text1, mgrtest::ArtifactPath("outlet_buttons.png")), 0);
}

TEST_F(OutletDialog, SteppersWrapThroughTheirValueSets) {
    Open();
    // Group 1: on delay 1, off delay 3.
    const char* onUp[] = {"2", "3", "0", "1"};
    // From 1 the steps run through the whole set and end where they began, so the steps down start
    // from 1 again.
    for (const char* want : onUp) {
        Step(OnBar(2), 1);
        EXPECT_EQ(ManagerUi::TextOf(OnField(2)), want);
    }
    const char* onDown[] = {"0", "3", "2"};
    for (const char* want : onDown) {
        Step(OnBar(2), -1);
        EXPECT_EQ(ManagerUi::TextOf(OnField(2)), want);
    }
    const char* offUp[] = {"6", "9", "1", "3"};
    for (const char* want : offUp) {
        Step(OffBar(2), 1);
        EXPECT_EQ(ManagerUi::TextOf(OffField(2)), want);
    }
    // Starts from 3, where the steps up ended. The wrap from 1 to 9 is in second place.
    const char* offDown[] = {"1", "9", "6", "3", "1"};
    for (const char* want : offDown) {
        Step(OffBar(2), -1);
        EXPECT_EQ(ManagerUi::TextOf(OffField(2)), want);
    }
    int value = 0;
    XtVaGetValues(OffBar(2), XmNvalue, &value, nullptr);
    // The bar itself must be set to the new value as well. The last step asked for 2, and if the
    // bar stayed there, the next one would start from the wrong place.
    EXPECT_EQ(value, 1);
    // Stepped values are sent as any other change.
    Ok();
    const auto got = Monitor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, CMD_OUTLET_ON_DELAY);
    // A notice holds the group in the low 16 bits and the new value in the high ones: 1 | (2 <<
    // 16) is 131073, group 1 with a delay of 2.
    EXPECT_EQ(got[0].value, 1 | (2 << 16));
    EXPECT_EQ(got[1].code, CMD_OUTLET_OFF_DELAY);
    EXPECT_EQ(got[1].value, 1 | (1 << 16));
}

TEST_F(OutletDialog, RecordValuesOutsideTheSetsAreShownAndSteppedBackIn) {
    // An agent's or a UPS's values the steppers cannot hold.
    ui_.record().OutletTable[1].nOnDelay = 120;
    ui_.record().OutletTable[1].nOffDelay = -4;
    Open();
    // The field shows the record's own number, although the bar beside it can reach no further
    // than 4.
    EXPECT_EQ(ManagerUi::TextOf(OnField(2)), "120");
    EXPECT_EQ(ManagerUi::TextOf(OffField(2)), "-4");
    int on = -9, off = -9;
    XtVaGetValues(OnBar(2), XmNvalue, &on, nullptr);
    XtVaGetValues(OffBar(2), XmNvalue, &off, nullptr);
    EXPECT_EQ(on, 4);  // held at the bar's ends
    EXPECT_EQ(off, 0);
    // Unchanged they pass OK untouched; stepped, they come back into the sets.
    Step(OnBar(2), -1);
    Step(OffBar(2), 1);
    // The bar went from 4 to 3, which is in the set. The off delay's bar went from 0 to 1.
    EXPECT_EQ(ManagerUi::TextOf(OnField(2)), "3");
    EXPECT_EQ(ManagerUi::TextOf(OffField(2)), "1");
    Ok();
    const auto got = Monitor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, CMD_OUTLET_ON_DELAY);
    EXPECT_EQ(got[0].value, 1 | (3 << 16));
    EXPECT_EQ(got[1].code, CMD_OUTLET_OFF_DELAY);
    EXPECT_EQ(got[1].value, 1 | (1 << 16));
}

// ---- Local mode: notices to the monitor ----

TEST_F(OutletDialog, LocalOkWithoutChangesSendsNothingAndSavesOnce) {
    Open();
    Ok();
    EXPECT_TRUE(Monitor().empty());
    EXPECT_TRUE(Agentpoll().empty());
    // The file is saved even when nothing has changed.
    EXPECT_TRUE(ConfigWritten());
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("Outlet_shell")));
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_F(OutletDialog, LocalOnDelayChangeIsOneNotice) {
    Open();
    ManagerUi::Type(OnField(5), "2");
    Ok();
    const auto got = Monitor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, CMD_OUTLET_ON_DELAY);
    EXPECT_EQ(got[0].value & 0xFFFF, 4);
    // The cast to an unsigned type keeps the shift from bringing in a sign.
    EXPECT_EQ(static_cast<uint32_t>(got[0].value) >> 16, 2u);
    EXPECT_EQ(ui_.record().OutletTable[4].nOnDelay, 2);
    EXPECT_TRUE(ConfigWritten());
}

// The edits are made in a mixed order, group 3 before group 1. The notices must still come by
// kind, and within one kind by group number.
TEST_F(OutletDialog, LocalNoticesGoOnDelaysThenOffDelaysThenFlags) {
    Open();
    ManagerUi::Type(OnField(4), "0");   // group 3
    ManagerUi::Type(OnField(2), "2");   // group 1
    ManagerUi::Type(OffField(3), "9");  // group 2
    SetToggle(Toggle(2), true, true);   // group 1
    SetToggle(Toggle(4), false, true);  // group 3
    // Twenty letters, of which 15 are kept. Neither this name nor the next one has a notice in the
    // list below.
    ManagerUi::Type(Outlet_text1, "ABCDEFGHIJKLMNOPQRST");
    ManagerUi::Type(Outlet_text6, "Copiers");
    Ok();
    const std::vector<IpcMessage> want = {{CMD_OUTLET_ON_DELAY, 1 | (2 << 16)}, {CMD_OUTLET_ON_DELAY, 3 | (0 << 16)},
                                          {CMD_OUTLET_OFF_DELAY, 2 | (9 << 16)}, {CMD_OUTLET_DONT_CARE, 1 | (1 << 16)},
                                          {CMD_OUTLET_DONT_CARE, 3}};
    const auto got = Monitor(want.size());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
    // Names act through the record alone, cut to 15 and NUL-filled.
    const UpsBuffer& r = ui_.record();
    // Compares all 16 bytes of the field, so bytes left over behind the name would be seen.
    EXPECT_EQ(std::string(r.OutletTable[0].szName, sizeof r.OutletTable[0].szName),
              std::string("ABCDEFGHIJKLMNO") + '\0');
    EXPECT_EQ(std::string(r.OutletTable[5].szName, 16), std::string("Copiers") + std::string(9, '\0'));
    EXPECT_EQ(r.OutletTable[1].nDontCare, 1);
    EXPECT_EQ(r.OutletTable[3].nDontCare, 0);
    EXPECT_TRUE(ConfigWritten());
    EXPECT_TRUE(Agentpoll().empty());
}

TEST_F(OutletDialog, RefusedNamesAndDelaysKeepTheDialogOpenAndSendNothing) {
    Open();
    struct Refusal {
        Widget field;
        const char* text;
        const char* warning;
    };
    // Built after Open, since the table holds widget handles. Each line is wrong in one field, and
    // the last one shows that even a blank after the digit is refused.
    const Refusal refusals[] = {
        {Outlet_text3, "Lab,1", "The name of group 2 may not hold ','"},
        {Outlet_text1, "Main]", "The name of the main group"},
        {Outlet_text8, "x[y", "group 7"},
        {OffField(3), "2", "Off delay of group 2 must be 1, 3, 6 or 9"},
        {OffField(6), "", "Off delay of group 5 must be 1, 3, 6 or 9"},
        {OnField(2), "x", "On delay of group 1 must be 0, 1, 2 or 3"},
        {OnField(8), "-1", "On delay of group 7"},
        {OnField(3), "1 ", "On delay of group 2"},
    };
    for (const Refusal& f : refusals) {
        // Kept so that the field can be put right after the refusal. Otherwise the next warning
        // might be about this field instead of its own.
        const std::string before = ManagerUi::TextOf(f.field);
        ManagerUi::Type(f.field, f.text);
        Ok();
        EXPECT_TRUE(WarningShown()) << f.text;
        EXPECT_NE(WarningText().find(f.warning), std::string::npos) << WarningText();
        EXPECT_TRUE(ManagerUi::Managed(ui_.Find("Outlet_shell"))) << f.text;
        // The dialog still counts as open; after a successful OK the level would be 1.
        EXPECT_EQ(TimerCanRun, 0);
        XtUnmanageChild(warn_shell);
        ManagerUi::Type(f.field, before);
    }
    EXPECT_TRUE(Monitor().empty());
    // Nothing of a refused dialog may reach the record, not even the rows that were in order.
    EXPECT_STREQ(ui_.record().OutletTable[2].szName, "Lab");
    EXPECT_FALSE(ConfigWritten());
    // Put right, it goes.
    Ok();
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("Outlet_shell")));
}

// ---- Switching ----

TEST_F(OutletDialog, AGroupThatIsOffSwitchesOnAtOnce) {
    Open();
    // Row 3 is group 2, "Lab", which starts out off. The test means nothing if it does not.
    ASSERT_EQ(LampState(3), 0);
    ManagerUi::Press(Button(3));
    ui_.Drain();
    const auto got = Monitor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, CMD_SWITCH_OUTLET);
    // Group 2 in the low half and the new state, on, in the high half.
    EXPECT_EQ(got[0].value, 2 | (1 << 16));
    EXPECT_EQ(LampState(3), 1);
    // Switching acts at once: record, lamp and button all change without the dialog's OK.
    EXPECT_EQ(ui_.record().OutletTable[2].nOnOff, 1);
    EXPECT_EQ(ui_.WindowPixel(Pic(3), 8, 8), kGreen);
    EXPECT_EQ(ui_.WindowPixel(Button(3), 4, 4), kBlack);  // drawn pressed now
    EXPECT_EQ(OutletQuestion(3), nullptr);
    EXPECT_FALSE(WarningShown());
}

TEST_F(OutletDialog, AGroupThatIsOnAsksFirst) {
    Open();
    ASSERT_EQ(LampState(2), 1);
    ManagerUi::Press(Button(2));
    ui_.Drain();
    Widget question = OutletQuestion(2);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(question));
    EXPECT_STREQ(XtName(question), "Warn");
    EXPECT_EQ(GetLabelText(XmMessageBoxGetChild(question, XmDIALOG_MESSAGE_LABEL)), OUTLET_QUESTION_TEXT);
    char* title = nullptr;
    XtVaGetValues(XtParent(question), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Outlet Shutoff");
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(question, XmDIALOG_HELP_BUTTON)));
    // Nothing may be sent before the question is answered.
    EXPECT_TRUE(Monitor().empty());
    EXPECT_EQ(ui_.ScreenshotOf(question, mgrtest::ArtifactPath("outlet_question.png")), 0);
    // OK switches it off.
    ManagerUi::Press(XmMessageBoxGetChild(question, XmDIALOG_OK_BUTTON));
    ui_.Drain();
    auto got = Monitor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, CMD_SWITCH_OUTLET);
    // Group 1 with state 0 in the high half, which leaves just the 1.
    EXPECT_EQ(got[0].value, 1);
    EXPECT_EQ(LampState(2), 0);
    EXPECT_EQ(ui_.record().OutletTable[1].nOnOff, 0);
    EXPECT_EQ(ui_.WindowPixel(Pic(2), 8, 8), kLightGrey);
    EXPECT_FALSE(ManagerUi::Managed(question));
    // Off now: on again without a question; then Cancel keeps it on and says so.
    ManagerUi::Press(Button(2));
    // The first of the two presses switches the group on, the second finds it on and asks again.
    ManagerUi::Press(Button(2));
    ui_.Drain();
    EXPECT_EQ(OutletQuestion(2), question);  // kept for the next use
    EXPECT_TRUE(ManagerUi::Managed(question));
    ManagerUi::Press(XmMessageBoxGetChild(question, XmDIALOG_CANCEL_BUTTON));
    ui_.Drain();
    // One message from the earlier OK, one from switching on again, and one that Cancel sends to
    // state that the group is on.
    got = Monitor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].value, 1 | (1 << 16));
    EXPECT_EQ(got[2].code, CMD_SWITCH_OUTLET);
    EXPECT_EQ(got[2].value, 1 | (1 << 16));
    EXPECT_EQ(LampState(2), 1);
}

TEST_F(OutletDialog, AnswersOutsideTheRowsOrReasonsDoNothing) {
    Open();
    // The reason and the event. Only the reason is of use here, and it must be XmCR_OK for a group
    // to be switched off.
    XmAnyCallbackStruct ok{XmCR_OK, nullptr}, other{XmCR_HELP, nullptr};
    // The callback gets the dialog row as text. "1" is the main group and "9" is past the last
    // row; the others are no plain row numbers.
    for (const char* text : {"1", "9", "0", "", "2x", "-2"}) callback(nullptr, const_cast<char*>(text), &ok);
    // Here the row is a good one and the reason is wrong; the next call has the right reason and
    // no text at all.
    callback(nullptr, const_cast<char*>("2"), &other);
    callback(nullptr, nullptr, &ok);
    EXPECT_TRUE(Monitor().empty());
    EXPECT_EQ(LampState(2), 1);
}

TEST_F(OutletDialog, GroupsBeyondTheCountAreNeverSwitched) {
    ui_.record().nOutletCount = -5;
    Open();
    // The presses go to greyed buttons and must have no effect.
    for (int k = 2; k <= OUTLET_DIALOG_ROWS; ++k) ManagerUi::Press(Button(k));
    ui_.Drain();
    EXPECT_TRUE(Monitor().empty());
    // A count above the table reaches row 7 and no further.
    ui_.record().nOutletCount = 1000;
    Reopen();
    ManagerUi::Press(Button(7));  // group 6, off
    ui_.Drain();
    const auto got = Monitor(1);
    ASSERT_EQ(got.size(), 1u);
    // Row 7 is group 6, which is off, so it is switched on without a question.
    EXPECT_EQ(got[0].value, 6 | (1 << 16));
}

TEST_F(OutletDialog, SwitchingKeepsTheCommunicationCheck) {
    Open();
    // Set after the dialog was opened, so the check has to be made at the press.
    ui_.record().vekUpsAlarmDescr = ALARM_COMM_LOST;
    // One group that is off and one that is on: the check must stop the switch in the first case
    // and the question in the second.
    ManagerUi::Press(Button(3));
    ManagerUi::Press(Button(2));
    ui_.Drain();
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), OUTLET_COMM_LOST_TEXT);
    EXPECT_EQ(OutletQuestion(2), nullptr);
    EXPECT_TRUE(Monitor().empty());
    EXPECT_EQ(LampState(3), 0);
}

TEST_F(OutletDialog, SwitchingNeedsTheRealUidOfRoot) {
    Open();
    // The real uid alone changes; the effective one stays root.
    if (setresuid(65534, 0, 0) != 0) GTEST_SKIP() << "no second uid in this namespace";
    ManagerUi::Press(Button(3));
    ui_.Drain();
    // Read while the uid is still changed but judged after it has been put back, so that no
    // failure ends the test before then.
    const bool shown = WarningShown();
    const std::string text = WarningText();
    // The later tests of this process need the real uid of root again. The way back is open
    // because the effective uid stayed 0.
    ASSERT_EQ(setresuid(0, 0, 0), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, "You must login as root.\n");
    EXPECT_TRUE(Monitor().empty());
}

TEST_F(OutletDialog, MainSetIsShutdownNowOverTheDialog) {
    Open();
    ui_.record().vekUpsAlarmDescr = ALARM_COMM_LOST;
    ManagerUi::Press(Outlet_button1);
    ui_.Drain();
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), "Communication is lost now.\nCan not shutdown the UPS.");
    // With communication lost the question is not even created, and not merely hidden.
    EXPECT_EQ(shutdown_now_shell, nullptr);
    XtUnmanageChild(warn_shell);
    ui_.record().vekUpsAlarmDescr = 0;
    ManagerUi::Press(Outlet_button1);
    ui_.Drain();
    ASSERT_NE(shutdown_now_shell, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(shutdown_now_shell));
    // shutdown_shell is also the parent of the outlet dialog, so the question belongs to the same
    // window and lies over it.
    EXPECT_EQ(XtParent(XtParent(shutdown_now_shell)), shutdown_shell);
    EXPECT_EQ(ui_.ScreenshotOf(shutdown_now_shell, mgrtest::ArtifactPath("outlet_main_set.png")), 0);
    // The question itself switches no group.
    EXPECT_TRUE(Monitor().empty());
}

// ---- Remote mode: one change text through segment "4" ----

TEST_F(OutletDialog, RemoteOpenRefreshesTheTableFirst) {
    GoRemote();
    Open();
    const auto got = Agentpoll(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, MSG_GET_OUTLET_DATA);
    EXPECT_EQ(ManagerUi::TextOf(Outlet_text6), "Printers");
    // OK without changes sends nothing more.
    Ok();
    // Still the one request from opening; the count is of all messages since the start.
    EXPECT_EQ(Agentpoll().size(), 1u);
    EXPECT_TRUE(Monitor().empty());
    // Remote mode leaves the local configuration file alone.
    EXPECT_FALSE(ConfigWritten());
    EXPECT_EQ(TimerCanRun, 1);
}

struct RemoteCase {
    const char* name;
    // Run after the dialog has opened. The lambdas capture nothing and read the global handles
    // when called, so the table can be built before any widget exists.
    std::function<void()> edit;
    const char* text;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

// OutletDialog is already a fixture, so just the parameter interface is added to it.
class OutletRemote : public OutletDialog, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(OutletRemote, SendsOneChangeText) {
    GoRemote();
    Open();
    GetParam().edit();
    Ok();
    const auto got = Agentpoll(2);
    // The request from opening comes first, and however many rows were edited, one more message
    // follows.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, MSG_GET_OUTLET_DATA);
    EXPECT_EQ(got[1].code, MSG_SET_OUTLET_DATA);
    // The text itself travels in the shared segment; the message merely announces it.
    EXPECT_STREQ(history_.szData, GetParam().text);
    EXPECT_TRUE(Monitor().empty());
    EXPECT_FALSE(ConfigWritten());
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("Outlet_shell")));
    // The remote record holds what was sent.
    OutletEntry table[OUTLET_ROWS] = {};
    std::memcpy(table, remote_.OutletTable, sizeof table);
    // Names are compared as cut, because the field may still show the longer text that was typed.
    for (int row = 0; row < OUTLET_DIALOG_ROWS; ++row)
        EXPECT_EQ(std::string(table[row].szName), OutletName(ManagerUi::TextOf(NameField(row + 1)))) << row;
}

// A changed row is its number and five fields in brackets: an empty one, flag, on delay, off delay
// and name. Unchanged fields stay empty, but the name is there each time: 5[,,2,6,Printers]
// changes both delays of group 5. The stepped case moves the bar from 3 to 4, which becomes 6.
const RemoteCase kRemote[] = {
    {"MainNameFlagAndDelays",
     [] {
         ManagerUi::Type(Outlet_text1, "Servers");
         SetToggle(Outlet_toggle3, true, true);
         ManagerUi::Type(Outlet_ondelay6, "2");
         ManagerUi::Type(Outlet_offdelay6, "6");
     },
     "0[,,,,Servers]2[,1,,,Lab]5[,,2,6,Printers]"},
    {"OnlyAName", [] { ManagerUi::Type(Outlet_text4, "Lab"); }, "3[,,,,Lab]"},
    {"OnlyAFlag", [] { SetToggle(Outlet_toggle3, true, true); }, "2[,1,,,Lab]"},
    {"FlagOff", [] { SetToggle(Outlet_toggle4, false, true); }, "3[,0,,,Web]"},
    {"LongNameCut", [] { ManagerUi::Type(Outlet_text2, "ABCDEFGHIJKLMNOPQ"); }, "1[,,,,ABCDEFGHIJKLMNO]"},
    {"SteppedOffDelay", [] { XmScrollBarSetValues(Outlet_offdelay2_s, 4, 1, 1, 1, True); }, "1[,,,6,Disks]"},
    {"RowsInOrder",
     [] {
         // Group 7 is edited before group 1, but the text follows the row numbers.
         ManagerUi::Type(Outlet_offdelay8, "9");
         ManagerUi::Type(Outlet_ondelay2, "0");
     },
     "1[,,0,,Disks]7[,,,9,Spare7]"},
};

INSTANTIATE_TEST_SUITE_P(Table, OutletRemote, ::testing::ValuesIn(kRemote),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutletDialog, RemoteWithoutSegmentFourKeepsTheValuesInTheRecord) {
    // Without the segment there is no place for the text, so no request to set it may go out. The
    // name is still stored and the dialog closes as usual.
    GoRemote(false);
    Open();
    ManagerUi::Type(Outlet_text4, "Lab");
    Ok();
    const auto got = Agentpoll(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, MSG_GET_OUTLET_DATA);
    EXPECT_STREQ(remote_.OutletTable[3].szName, "Lab");
    EXPECT_FALSE(ManagerUi::Managed(ui_.Find("Outlet_shell")));
}

TEST_F(OutletDialog, RemoteRefusedNameSendsNoText) {
    GoRemote();
    Open();
    // Sent as it is, this would end the entry of group 3 early and look like the start of one for
    // group 1.
    ManagerUi::Type(Outlet_text4, "a,b]1[1");
    Ok();
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(Agentpoll(1).size(), 1u);
    EXPECT_STREQ(remote_.OutletTable[3].szName, "Web");
    // The segment began as zeros, so an empty text shows that nothing was written into it.
    EXPECT_STREQ(history_.szData, "");
}

TEST_F(OutletDialog, RemoteSwitchGoesToTheSnmpManager) {
    GoRemote();
    Open();
    ManagerUi::Press(Button(5));  // group 4, off
    ui_.Drain();
    const auto got = Agentpoll(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].code, MSG_SWITCH_OUTLET);
    // Packed as in local mode, group 4 and state on, but under another message code and to the
    // other port.
    EXPECT_EQ(got[1].value, 4 | (1 << 16));
    EXPECT_EQ(remote_.OutletTable[4].nOnOff, 1);
    EXPECT_TRUE(Monitor().empty());
    EXPECT_EQ(ui_.ScreenshotOf(Outlet_text1, mgrtest::ArtifactPath("outlet_remote.png")), 0);
}

TEST_F(OutletDialog, DrawingIsGivenBackBeforeTheDisplayCloses) {
    Open();
    // None is a plain number in the X headers, so it is cast to the type of the field it is
    // compared with.
    EXPECT_NE(Outlet_pic1_ma.face, static_cast<Pixmap>(None));
    EXPECT_NE(Outlet_button8_ma.face, static_cast<Pixmap>(None));
    ReleaseOutletDrawing();
    EXPECT_EQ(Outlet_pic1_ma.face, static_cast<Pixmap>(None));
    EXPECT_EQ(Outlet_button8_ma.face, static_cast<Pixmap>(None));
    // Drawn again afresh after the release.
    Reopen();
    // The green lamp proves that the pictures are made again when they are needed after the
    // release.
    EXPECT_EQ(ui_.WindowPixel(Pic(2), 8, 8), kGreen);
}

}  // namespace
