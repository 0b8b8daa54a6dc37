// The SNMP access tables through the test driver: the real widget tree on a
// private Xvfb, the callbacks called as the toolkit calls them, what the
// lists show, what OK leaves in the record and what reaches the monitor's
// and agentpoll's ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>
#include <Xm/List.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "files.h"
#include "init.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "network.h"
#include "util.h"
#include "standin.h"

using mgrtest::ManagerUi;

namespace {

// Puts each warning on a line of its own, so that a failed start in SetUp prints them all with the
// assertion. No warnings give an empty text.
std::string Warnings(const std::vector<std::string>& warnings) {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
}

// Selected rows counted from 0.
std::vector<int> SelectedRows(Widget list) {
    std::vector<int> rows;
    // Motif counts list positions from 1 and the tests count rows from 0, so position 1 becomes
    // row 0.
    for (int position : ListSelected(list)) rows.push_back(position - 1);
    return rows;
}

// Picks a text in a selection box's list and presses its OK.
void ChooseInSelectionBox(Widget box, const std::string& text) {
    // The selection box makes its list and buttons itself, so they are reached through the box and
    // have no handle of their own in the tests.
    Widget list = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    const std::vector<std::string> rows = ListRows(list);
    // Index i is list position i + 1. A text that matches no row selects nothing, and OK is
    // pressed all the same, so the caller has to check what arrived.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) ListSelect(list, static_cast<int>(i) + 1, true);
    ManagerUi::Press(XmSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
}

// An absolute path on the machine that runs the tests. SetUp removes the file, the local test
// loads it after OK, and the remote test expects it to be still absent.
constexpr const char* kConfig = "/etc/zoltplus/ZOLTPRO.CFG";

// ---- Row texts (no display needed) ----

struct AccessCase {
    // The number as a manager's nAccess holds it.
    int code;
    const char* text;
};
// Codes 1 and 2 have texts of their own. The second line holds codes outside 1 to 3, which must
// give the same text as 3.
const AccessCase kAccessTexts[] = {
    {1, "Read Community"}, {2, "Write Community"}, {3, "Read/Write"},
    {0, "Read/Write"},     {7, "Read/Write"},      {-1, "Read/Write"},
};

// The two directions are not exact opposites: code 7 gives "Read/Write", and that text gives 3. An
// unknown access therefore comes back as 3 once it has passed through a row text.
TEST(AccessRows, AccessTextsForEveryKind) {
    for (const AccessCase& c : kAccessTexts) EXPECT_STREQ(AccessText(c.code), c.text) << c.code;
    EXPECT_EQ(AccessCode("Read Community"), 1);
    EXPECT_EQ(AccessCode("Write Community"), 2);
    EXPECT_EQ(AccessCode("Read/Write"), 3);
    // The comparison minds upper and lower case, and 0 is the answer for a text that is none of
    // the three.
    EXPECT_EQ(AccessCode("read/write"), 0);
}

// Both columns are filled with blanks to 16 characters. "public" has 6 and gets 10 blanks, while
// an address of 15 characters keeps one blank before the second column. The exact blanks matter,
// because the dialog tests compare whole rows.
TEST(AccessRows, RowAndHeaderColumns) {
    EXPECT_EQ(AccessRowText("public", "Read Community"), "public          Read Community  ");
    EXPECT_EQ(AccessRowText("192.168.100.200", "public"), "192.168.100.200 public          ");
    // Longer second columns are not cut.
    EXPECT_EQ(AccessRowText("a", std::string(20, 'c')), "a               " + std::string(20, 'c'));
    EXPECT_EQ(AccessHeadText(ACCESS_MANAGERS), "Community       Access");
    EXPECT_EQ(AccessHeadText(ACCESS_TRAP_RECEIVERS), "IP Address      Community");
    EXPECT_EQ(AccessHeadText(ACCESS_DEPENDENT_AGENTS), "IP Address      Community");
    // The three blanks at the end go. The empty text below checks the case in which there is no
    // last character to look at.
    char text[] = "public   ";
    EXPECT_STREQ(TruncateSpace(text), "public");
    char empty[] = "";
    EXPECT_STREQ(TruncateSpace(empty), "");
}

// One text for one column. AccessColumnProblem answers with a message, so refused stands for a
// message that is not empty.
struct ColumnCase {
    const char* name;
    std::string text;
    // The longest text the column takes: 15 characters still fit ACCESS_FIRST_WIDTH and 63 still
    // fit ACCESS_SECOND_WIDTH.
    int width;
    bool refused;
};
// The first four cases lie on both sides of the two limits. An empty text and a blank inside a
// text are accepted. In the Delete case the escape ends before the l, which is no hexadecimal
// digit, so the text is pub, character 0x7f, lic.
const ColumnCase kColumns[] = {
    {"Fifteen", std::string(15, 'a'), ACCESS_FIRST_WIDTH, false},
    {"Sixteen", std::string(16, 'a'), ACCESS_FIRST_WIDTH, true},
    {"SixtyThree", std::string(63, 'c'), ACCESS_SECOND_WIDTH, false},
    {"SixtyFour", std::string(64, 'c'), ACCESS_SECOND_WIDTH, true},
    {"Comma", "pub,lic", ACCESS_SECOND_WIDTH, true},
    {"Newline", "pub\nlic", ACCESS_SECOND_WIDTH, true},
    {"Tab", "pub\tlic", ACCESS_SECOND_WIDTH, true},
    {"Delete", "pub\x7flic", ACCESS_SECOND_WIDTH, true},
    {"Empty", "", ACCESS_FIRST_WIDTH, false},
    {"Blank", "my community", ACCESS_SECOND_WIDTH, false},
};

// The case name is printed with a failure, since the comparison by itself would show no more than
// two truth values.
TEST(AccessRows, ColumnTextsAreRefusedWhenTooLongOrHoldingCommasOrControls) {
    for (const ColumnCase& c : kColumns)
        EXPECT_EQ(!AccessColumnProblem("Community", c.text, c.width).empty(), c.refused) << c.name;
}

// ---- The dialog on Xvfb ----

class Network : public ::testing::Test {
protected:
    // The record is filled before the widget tree starts. A failed ASSERT here keeps the test body
    // from running, but TearDown still runs.
    void SetUp() override {
        // A file left by an earlier test would spoil the check that remote mode writes none. The
        // result is ignored because the file may not be there.
        unlink(kConfig);
        // The monitor's default managers.
        const char* communities[] = {"public", "qjw", "public", "mav_kopple"};
        // "public" stands in the table twice, once to read and once to write, so a community alone
        // does not tell which row is meant.
        record().nManagerCount = 4;
        for (int i = 0; i < 4; ++i) {
            CopyField(record().ManagerTable[i].szIp, "0.0.0.0");
            CopyField(record().ManagerTable[i].szCommunity, communities[i]);
            // Rows 0 and 1 may read (1), rows 2 and 3 may write (2).
            record().ManagerTable[i].nAccess = i < 2 ? 1 : 2;
        }
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        ASSERT_TRUE(ui_.Start()) << Warnings(ui_.warnings());
        shell_ = ui_.Find("set_network_shell");
        ASSERT_NE(shell_, nullptr);
    }
    void TearDown() override {
        // The remote test points lpRemoteUpsBuffer at a variable of its own body, which is gone
        // when this runs. Without the reset the pointer would carry over into the next test of the
        // same process.
        CloseConnect();
        lpRemoteUpsBuffer = nullptr;
    }
    UpsBuffer& record() { return ui_.record(); }
    void Open() {
        // The shell is the client data, the second argument of an Xt callback. The calling widget
        // is left null here.
        popup_set_network_shell_cb(nullptr, shell_, nullptr);
        ui_.Drain();
    }
    // Stands in for a click in the radio box: one toggle is set and the other two are cleared
    // without notification, then the callback is called once by hand. With notification on, it
    // could run more than once.
    void Choose(int table) {
        for (int t = 0; t < 3; ++t) XmToggleButtonSetState(access_control[t], t == table, False);
        // The callback takes its client data as a pointer to the table number, not as the number
        // itself. The variable lives just as long as the call.
        int slot = table;
        switch_access_control_cb(access_control[table], &slot, nullptr);
    }
    static void Type(Widget entry, const std::string& text) {
        // Motif's prototype takes a plain char pointer, hence the cast.
        XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
    }
    // Position 0 means the last item to Motif, so without the + 1 a request for row 0 would select
    // the last row. False keeps the list's selection callback from running.
    static void Select(int row) { XmListSelectPos(view_list, row + 1, False); }
    // Add a row through the row dialog of the table shown.
    void AddRow(const std::string& first, const std::string& second) {
        // Add has to come before the typing, because it opens the dialog and puts its defaults
        // into the entries.
        network_add_cb(nullptr, nullptr, nullptr);
        // Managers have a dialog of their own, with community and access. The other two tables
        // share the one with address and community.
        if (access_type == ACCESS_MANAGERS) {
            Type(auth_community_e, first);
            Type(auth_access_e, second);
            auth_ok_cb(nullptr, nullptr, nullptr);
        } else {
            Type(ip_address_e, first);
            Type(community_e, second);
            ip_community_ok_cb(nullptr, nullptr, nullptr);
        }
    }
    void Shot(Widget dialog, const std::string& name) {
        ui_.Drain();
        // An EXPECT, so a failed screenshot is reported while the rest of the test still runs.
        EXPECT_EQ(ui_.ScreenshotOf(dialog, mgrtest::ArtifactPath(name)), 0) << name;
    }

    ManagerUi ui_;
    // Null until SetUp has found the shell. The tests hand it to the OK and close callbacks as
    // their client data.
    Widget shell_ = nullptr;
};

TEST_F(Network, OpeningShowsTheManagersWithTheirHeader) {
    Open();
    EXPECT_TRUE(ManagerUi::Managed(shell_));
    EXPECT_EQ(TimerCanRun, 0);  // opened from the main window
    EXPECT_EQ(ManagerUi::Text(network_head), "Community       Access");
    const std::vector<std::string> want = {
        "public          Read Community  ", "qjw             Read Community  ",
        "public          Write Community ", "mav_kopple      Write Community "};
    EXPECT_EQ(ListRows(view_list), want);
    // The rows are held twice: in a list for each table, which stays unmanaged, and in view_list,
    // which shows the table chosen.
    EXPECT_EQ(ListRows(authorized_manager_list), want);
    EXPECT_FALSE(ManagerUi::Managed(authorized_manager_list));
    EXPECT_TRUE(XmToggleButtonGetState(access_control[0]));
    EXPECT_FALSE(XmToggleButtonGetState(access_control[1]));
    Shot(shell_, "network_managers.png");
}

TEST_F(Network, OpenedFromAFirstLevelDialogItIsSecondLevel) {
    // Sets the level as if a first-level dialog were already open. Opening then gives 2, the row
    // dialog 3, closing that one 2 again, and OK returns to 0.
    TimerCanRun = 0;
    Open();
    EXPECT_EQ(TimerCanRun, 2);
    network_add_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(TimerCanRun, 3);
    unmap_popup_shell_cb(nullptr, authorize_shell, nullptr);
    EXPECT_EQ(TimerCanRun, 2);
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(TimerCanRun, 0);
}

// With no dialog open the level is 1. This dialog makes it 0 and the row dialog over it 2; the
// row's OK brings back 0 and the dialog's OK 1.
TEST_F(Network, LevelsFromTheMainWindow) {
    Open();
    network_add_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(TimerCanRun, 2);
    Type(auth_community_e, "x");
    auth_ok_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(TimerCanRun, 0);
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_FALSE(ManagerUi::Managed(shell_));
    Open();
    // Closing without OK must restore the same level as OK does, or the levels would drift with
    // each cancelled dialog.
    unmap_popup_shell_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_F(Network, NoManagersStillShowsTheManagerHeader) {
    // With no rows to show there is still a header to set, and it must be the managers' one
    // although another table was chosen last.
    record().nManagerCount = 0;
    Choose(ACCESS_TRAP_RECEIVERS);  // left on another table before
    Open();
    EXPECT_EQ(ManagerUi::Text(network_head), "Community       Access");
    EXPECT_TRUE(ListRows(view_list).empty());
}

TEST_F(Network, EachTableShowsItsRowsAndHeader) {
    record().nTrapReceiverCount = 2;
    CopyField(record().TrapReceiverTable[0].szIp, "192.168.100.200");
    CopyField(record().TrapReceiverTable[0].szCommunity, "traps");
    CopyField(record().TrapReceiverTable[1].szIp, "10.0.0.2");
    // 63 characters run far past the 16 of the column. The row must carry them whole.
    CopyField(record().TrapReceiverTable[1].szCommunity, std::string(63, 'c').c_str());
    record().nDependentAgentCount = 1;
    CopyField(record().DependentAgentTable[0].szIp, "10.0.0.9");
    CopyField(record().DependentAgentTable[0].szCommunity, "public");
    Open();
    Choose(ACCESS_TRAP_RECEIVERS);
    EXPECT_EQ(ManagerUi::Text(network_head), "IP Address      Community");
    EXPECT_EQ(ListRows(view_list),
              (std::vector<std::string>{"192.168.100.200 traps           ", "10.0.0.2        " + std::string(63, 'c')}));
    Shot(shell_, "network_trap_receivers.png");
    Choose(ACCESS_DEPENDENT_AGENTS);
    EXPECT_EQ(ListRows(view_list), std::vector<std::string>{"10.0.0.9        public          "});
    // The hidden list of the table and the list on view must agree after each switch.
    EXPECT_EQ(ListRows(dependency_shutdown_list), ListRows(view_list));
    Choose(ACCESS_MANAGERS);
    EXPECT_EQ(ListRows(view_list).size(), 4u);
}

TEST_F(Network, ACountPastItsTableShowsOnlyTheTable) {
    // The record's counts are not taken at their word: 99 shows MAX_MANAGER rows and -5 shows
    // none. A loop that ran to 99 would read past the end of ManagerTable.
    record().nManagerCount = 99;
    record().nTrapReceiverCount = -5;
    Open();
    EXPECT_EQ(ListRows(view_list).size(), static_cast<std::size_t>(MAX_MANAGER));
    EXPECT_TRUE(ListRows(trap_receiver_list).empty());
}

TEST_F(Network, AddDefaultsAndTheManagerRoundTrip) {
    // One manager with community "public" and code 1 makes the rows short enough to follow, and
    // the row added later must land at index 1.
    record().nManagerCount = 1;
    CopyField(record().ManagerTable[0].szCommunity, "public");
    record().ManagerTable[0].nAccess = 1;
    Open();
    network_add_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(authorize_shell));
    EXPECT_EQ(ManagerUi::TextOf(auth_community_e), "public");
    EXPECT_EQ(ManagerUi::TextOf(auth_access_e), "Read Community");
    Shot(authorize_shell, "network_authorize.png");
    // The access list offers the three texts; its OK copies the choice.
    popup_auth_access_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(auth_access_shell));
    EXPECT_EQ(ListRows(XmSelectionBoxGetChild(auth_access_list, XmDIALOG_LIST)),
              (std::vector<std::string>{"Read Community", "Write Community", "Read/Write"}));
    EXPECT_FALSE(ManagerUi::Managed(XmSelectionBoxGetChild(auth_access_list, XmDIALOG_HELP_BUTTON)));
    Shot(auth_access_shell, "network_access_list.png");
    ChooseInSelectionBox(auth_access_list, "Read/Write");
    EXPECT_FALSE(ManagerUi::Managed(auth_access_shell));
    EXPECT_EQ(ManagerUi::TextOf(auth_access_e), "Read/Write");
    Type(auth_community_e, "admin");
    auth_ok_cb(nullptr, nullptr, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(authorize_shell));
    // A new row goes to the end of the list, behind the one that came from the record.
    EXPECT_EQ(ListRows(view_list).back(), "admin           Read/Write      ");
    network_ok_cb(nullptr, shell_, nullptr);
    ASSERT_EQ(record().nManagerCount, 2);
    EXPECT_STREQ(record().ManagerTable[0].szCommunity, "public");
    EXPECT_EQ(record().ManagerTable[0].nAccess, 1);
    EXPECT_STREQ(record().ManagerTable[1].szCommunity, "admin");
    EXPECT_EQ(record().ManagerTable[1].nAccess, 3);
    // The dialog has no entry for a manager's address, so an added manager gets 0.0.0.0. The text
    // "Read/Write" was stored as code 3.
    EXPECT_STREQ(record().ManagerTable[1].szIp, "0.0.0.0");
}

TEST_F(Network, AManagerOfAnyOtherAccessShowsReadWrite) {
    record().nManagerCount = 1;
    CopyField(record().ManagerTable[0].szCommunity, "odd");
    // No code the dialog writes; such a value can come with the record.
    record().ManagerTable[0].nAccess = 7;
    Open();
    EXPECT_EQ(ListRows(view_list), std::vector<std::string>{"odd             Read/Write      "});
}

TEST_F(Network, EditFillsTheEntriesAndReplacesTheRow) {
    record().nTrapReceiverCount = 1;
    CopyField(record().TrapReceiverTable[0].szIp, "10.0.0.1");
    CopyField(record().TrapReceiverTable[0].szCommunity, "public");
    Open();
    Choose(ACCESS_TRAP_RECEIVERS);
    // Without a selected row nothing opens.
    network_edit_cb(nullptr, nullptr, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(ip_community_shell));
    // The level is still that of the table dialog, so the refused Edit left no trace.
    EXPECT_EQ(TimerCanRun, 0);
    Select(0);
    network_edit_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(ip_community_shell));
    EXPECT_EQ(ManagerUi::TextOf(ip_address_e), "10.0.0.1");
    EXPECT_EQ(ManagerUi::TextOf(community_e), "public");
    Shot(ip_community_shell, "network_ip_community.png");
    // A whole 15-character address.
    Type(ip_address_e, "192.168.100.200");
    // The blanks at the end must not reach the record: it holds "traps" below, though the list row
    // is filled up with blanks again.
    Type(community_e, "traps   ");
    ip_community_ok_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ListRows(view_list), std::vector<std::string>{"192.168.100.200 traps           "});
    // The replaced row stays selected, so it can be edited or deleted next without a new click.
    EXPECT_EQ(SelectedRows(view_list), std::vector<int>{0});
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(record().nTrapReceiverCount, 1);
    EXPECT_STREQ(record().TrapReceiverTable[0].szIp, "192.168.100.200");
    EXPECT_STREQ(record().TrapReceiverTable[0].szCommunity, "traps");
}

TEST_F(Network, EditOkWithoutASelectedRowChangesNoRow) {
    Open();
    Select(1);
    network_edit_cb(nullptr, nullptr, nullptr);
    // The selection goes while the row dialog is open, so its OK finds no row to replace. It must
    // neither change row 1 nor add a fifth row.
    XmListDeselectAllItems(view_list);
    Type(auth_community_e, "changed");
    auth_ok_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ListRows(view_list)[1], "qjw             Read Community  ");
    EXPECT_EQ(ListRows(view_list).size(), 4u);
}

TEST_F(Network, DeleteSelectsTheRowThatMovedUp) {
    Open();
    Select(1);
    network_delete_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ListRows(view_list),
              (std::vector<std::string>{"public          Read Community  ", "public          Write Community ",
                                        "mav_kopple      Write Community "}));
    // Row 1 is selected again, now holding the second "public" that was row 2 before.
    EXPECT_EQ(SelectedRows(view_list), std::vector<int>{1});
    // The last row deleted leaves nothing selected.
    Select(2);
    network_delete_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ListRows(view_list).size(), 2u);
    EXPECT_TRUE(SelectedRows(view_list).empty());
    // Two rows are left, numbered 0 and 1, so 2 lies past the last one and points at no row.
    EXPECT_EQ(active_type, 2);
}

// The address of a manager stays with its community and access, whatever
// rows are deleted before it.
TEST_F(Network, ManagerAddressesStayWithTheirRows) {
    record().nManagerCount = 3;
    const char* ips[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    const char* communities[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        CopyField(record().ManagerTable[i].szIp, ips[i]);
        CopyField(record().ManagerTable[i].szCommunity, communities[i]);
        // The codes 1, 2 and 3 differ, as do the addresses and communities, so any column that
        // moved without the others shows up. The row texts do not contain the address, so it has
        // to be carried along separately.
        record().ManagerTable[i].nAccess = i + 1;
    }
    Open();
    Select(0);
    network_delete_cb(nullptr, nullptr, nullptr);
    network_ok_cb(nullptr, shell_, nullptr);
    ASSERT_EQ(record().nManagerCount, 2);
    EXPECT_STREQ(record().ManagerTable[0].szIp, "10.0.0.2");
    EXPECT_STREQ(record().ManagerTable[0].szCommunity, "two");
    EXPECT_EQ(record().ManagerTable[0].nAccess, 2);
    EXPECT_STREQ(record().ManagerTable[1].szIp, "10.0.0.3");
    EXPECT_STREQ(record().ManagerTable[1].szCommunity, "three");
    EXPECT_EQ(record().ManagerTable[1].nAccess, 3);
    // The row past the count holds no community any more.
    EXPECT_STREQ(record().ManagerTable[2].szCommunity, "");
    EXPECT_STREQ(record().ManagerTable[2].szIp, "");
}

// Edits to all three tables are mixed with switches between them. Each table has to keep its own
// edits until the one OK stores them together.
TEST_F(Network, SwitchingTablesKeepsTheEdits) {
    Open();
    Choose(ACCESS_TRAP_RECEIVERS);
    AddRow("10.1.1.1", "traps");
    Choose(ACCESS_MANAGERS);
    Select(0);
    network_delete_cb(nullptr, nullptr, nullptr);
    Choose(ACCESS_DEPENDENT_AGENTS);
    AddRow("10.2.2.2", "dep");
    Choose(ACCESS_TRAP_RECEIVERS);
    EXPECT_EQ(ListRows(view_list), std::vector<std::string>{"10.1.1.1        traps           "});
    Choose(ACCESS_MANAGERS);
    EXPECT_EQ(ListRows(view_list).size(), 3u);
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(record().nManagerCount, 3);
    // "public" was row 0 and is deleted, so "qjw" has moved up.
    EXPECT_STREQ(record().ManagerTable[0].szCommunity, "qjw");
    ASSERT_EQ(record().nTrapReceiverCount, 1);
    EXPECT_STREQ(record().TrapReceiverTable[0].szIp, "10.1.1.1");
    EXPECT_STREQ(record().TrapReceiverTable[0].szCommunity, "traps");
    ASSERT_EQ(record().nDependentAgentCount, 1);
    EXPECT_STREQ(record().DependentAgentTable[0].szIp, "10.2.2.2");
}

TEST_F(Network, CancelLeavesTheRecordAlone) {
    // A copy of the whole record, so the comparison after cancelling covers every byte of it and
    // not just the three tables.
    const UpsBuffer before = record();
    Open();
    Select(0);
    network_delete_cb(nullptr, nullptr, nullptr);
    // The managers are still the table shown, so the second text is an access and not a community.
    AddRow("new", "Write Community");
    unmap_popup_shell_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(std::memcmp(&before, &record(), sizeof before), 0);
    // Opened again, the record's rows come back.
    Open();
    EXPECT_EQ(ListRows(view_list).size(), 4u);
    EXPECT_EQ(ListRows(view_list)[0], "public          Read Community  ");
}

TEST_F(Network, EmptyDependentAgentsStoreACountOfZero) {
    record().nDependentAgentCount = 1;
    CopyField(record().DependentAgentTable[0].szIp, "10.0.0.9");
    Open();
    Choose(ACCESS_DEPENDENT_AGENTS);
    Select(0);
    network_delete_cb(nullptr, nullptr, nullptr);
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(record().nDependentAgentCount, 0);
    // A count of zero is not enough; the old address must be cleared from the row as well.
    EXPECT_STREQ(record().DependentAgentTable[0].szIp, "");
}

// Every table stops at its size: Add past it warns and opens nothing.
TEST_F(Network, EveryTableStopsAtItsSize) {
    Open();
    for (int table : {ACCESS_MANAGERS, ACCESS_TRAP_RECEIVERS, ACCESS_DEPENDENT_AGENTS}) {
        Choose(table);
        const int limit = AccessTableLimit(table);
        // The managers start with four rows, so their first new one is h4. The other tables start
        // empty, and their row number n is hn.
        while (static_cast<int>(ListRows(view_list).size()) < limit)
            AddRow("h" + std::to_string(ListRows(view_list).size()),
                   table == ACCESS_MANAGERS ? "Read Community" : "public");
        ASSERT_EQ(static_cast<int>(ListRows(view_list).size()), limit) << table;
        ASSERT_FALSE(WarningShown()) << WarningText();
        // Taken before the refused Add, so that the level can be shown to be unchanged by it.
        const int level = TimerCanRun;
        network_add_cb(nullptr, nullptr, nullptr);
        EXPECT_TRUE(WarningShown()) << table;
        EXPECT_NE(WarningText().find(std::to_string(limit)), std::string::npos) << WarningText();
        EXPECT_FALSE(ManagerUi::Managed(authorize_shell));
        EXPECT_FALSE(ManagerUi::Managed(ip_community_shell));
        EXPECT_EQ(TimerCanRun, level);
        // The warning has to be put away, or the next round would take it for a new one.
        XtUnmanageChild(warn_shell);
    }
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(record().nManagerCount, MAX_MANAGER);
    EXPECT_EQ(record().nTrapReceiverCount, MAX_TRAP_RECEIVER);
    EXPECT_EQ(record().nDependentAgentCount, MAX_DEPENDENT_AGENT);
    // Row 29 is the thirtieth. The table began empty, so it must hold the thirtieth name, which
    // shows that no row was lost or moved.
    EXPECT_STREQ(record().TrapReceiverTable[29].szIp, "h29");
}

struct RefusedCase {
    const char* name;
    int table;
    // The two entries of the row dialog from top to bottom: community and access for managers,
    // address and community for the other tables.
    std::string first, second;
};
// GoogleTest finds this function through the type's namespace and prints the case name with it.
// Without it the bytes of the struct would be printed.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Network is already a test fixture, so just the parameter interface is added. TestWithParam would
// bring in a second base class Test.
class NetworkRefused : public Network, public ::testing::WithParamInterface<RefusedCase> {};

// A refused row: a warning, the row dialog stays open and no row changes.
TEST_P(NetworkRefused, AtTheRowDialogsOk) {
    const RefusedCase& c = GetParam();
    Open();
    Choose(c.table);
    const std::vector<std::string> before = ListRows(view_list);
    network_add_cb(nullptr, nullptr, nullptr);
    Widget dialog = c.table == ACCESS_MANAGERS ? authorize_shell : ip_community_shell;
    // Read after the dialog has opened, so equality after OK means that the dialog still counts as
    // open.
    const int level = TimerCanRun;
    if (c.table == ACCESS_MANAGERS) {
        Type(auth_community_e, c.first);
        Type(auth_access_e, c.second);
        auth_ok_cb(nullptr, nullptr, nullptr);
    } else {
        Type(ip_address_e, c.first);
        Type(community_e, c.second);
        ip_community_ok_cb(nullptr, nullptr, nullptr);
    }
    EXPECT_TRUE(WarningShown());
    EXPECT_TRUE(ManagerUi::Managed(dialog));
    EXPECT_EQ(TimerCanRun, level);
    EXPECT_EQ(ListRows(view_list), before);
}

// The same kind of text has different limits by table: a manager's community stands in the first
// column and ends at 15 characters, a trap receiver's stands in the second and may have 63.
const RefusedCase kRefused[] = {
    {"CommunityOfSixteen", ACCESS_MANAGERS, std::string(16, 'c'), "Read Community"},
    {"CommunityWithComma", ACCESS_MANAGERS, "pub,lic", "Read Community"},
    {"CommunityWithNewline", ACCESS_MANAGERS, "pub\nlic", "Read Community"},
    {"UnknownAccess", ACCESS_MANAGERS, "public", "Everything"},
    {"AddressOfSixteen", ACCESS_TRAP_RECEIVERS, "192.168.100.2000", "public"},
    {"AddressWithComma", ACCESS_TRAP_RECEIVERS, "10.0.0.1,10.0.0.2", "public"},
    {"CommunityOfSixtyFour", ACCESS_TRAP_RECEIVERS, "10.0.0.1", std::string(64, 'c')},
    {"CommunityWithTab", ACCESS_DEPENDENT_AGENTS, "10.0.0.1", "pub\tlic"},
    {"AgentCommunityWithComma", ACCESS_DEPENDENT_AGENTS, "10.0.0.1", "a,b"},
};
// GoogleTest builds the test names from these, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, NetworkRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Network, TheLongestTextsThatFitAreStoredWhole) {
    Open();
    Choose(ACCESS_DEPENDENT_AGENTS);
    // Exactly the longest text for each column: 15 and 63 characters. One more in either is
    // refused by the cases above.
    AddRow(std::string(15, '1'), std::string(63, 'c'));
    EXPECT_FALSE(WarningShown()) << WarningText();
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_EQ(std::string(record().DependentAgentTable[0].szIp), std::string(15, '1'));
    EXPECT_EQ(std::string(record().DependentAgentTable[0].szCommunity), std::string(63, 'c'));
}

// Local: OK saves the configuration file (no notice for the tables).
TEST_F(Network, LocalOkWritesTheConfigurationFile) {
    // Both ports are taken before the dialog opens, so that nothing sent on opening could be
    // missed.
    mgrtest::StandInPort monitor(MONITOR_PORT);
    mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true);
    Open();
    Choose(ACCESS_TRAP_RECEIVERS);
    AddRow("10.9.9.9", "traps");
    Choose(ACCESS_MANAGERS);
    // Row 3 is "mav_kopple". The second "public", with access 2, becomes the last manager, as the
    // check of the saved row 2 shows.
    Select(3);
    network_delete_cb(nullptr, nullptr, nullptr);
    network_ok_cb(nullptr, shell_, nullptr);
    UpsBuffer saved{};
    // The file is read back into a fresh record, so the values below come from the disk and not
    // from the dialog's memory.
    ASSERT_EQ(LoadConfigChunks(saved, kConfig), CONFIG_LOADED);
    EXPECT_EQ(saved.nManagerCount, 3);
    EXPECT_STREQ(saved.ManagerTable[2].szCommunity, "public");
    EXPECT_EQ(saved.ManagerTable[2].nAccess, 2);
    EXPECT_STREQ(saved.ManagerTable[3].szCommunity, "");
    ASSERT_EQ(saved.nTrapReceiverCount, 1);
    EXPECT_STREQ(saved.TrapReceiverTable[0].szIp, "10.9.9.9");
    EXPECT_STREQ(saved.TrapReceiverTable[0].szCommunity, "traps");
    EXPECT_EQ(saved.nDependentAgentCount, 0);
    EXPECT_TRUE(monitor.Settle().empty());
    EXPECT_TRUE(agentpoll.Settle().empty());
}

// Remote: opening asks agentpoll for the three tables, OK has it write them,
// each request waited for, in order; nothing reaches the monitor.
TEST_F(Network, RemoteOpenAndOkAreRequestsToAgentpoll) {
    UpsBuffer remote{};
    InitialUpsInfo(&remote);
    // The remote record must be in place before the access is switched, because the switch makes
    // lpUpsBuffer point to it.
    lpRemoteUpsBuffer = &remote;
    SetAccessParam("10.0.0.7", "public", "private", ACCESS_REMOTE);
    ASSERT_EQ(lpUpsBuffer, &remote);
    remote.nTrapReceiverCount = 1;
    CopyField(remote.TrapReceiverTable[0].szIp, "10.0.0.50");
    CopyField(remote.TrapReceiverTable[0].szCommunity, "public");
    mgrtest::StandInPort monitor(MONITOR_PORT);
    mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true);
    Open();
    Choose(ACCESS_TRAP_RECEIVERS);
    EXPECT_EQ(ListRows(view_list), std::vector<std::string>{"10.0.0.50       public          "});
    Select(0);
    network_edit_cb(nullptr, nullptr, nullptr);
    Type(community_e, "remote");
    ip_community_ok_cb(nullptr, nullptr, nullptr);
    network_ok_cb(nullptr, shell_, nullptr);
    EXPECT_STREQ(remote.TrapReceiverTable[0].szCommunity, "remote");
    std::vector<int> codes;
    // Six messages are waited for: three reads from opening and three writes from OK. All three
    // tables are written although one row of one table changed.
    for (const IpcMessage& m : agentpoll.Settle(6)) codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<int>{MSG_GET_AUTHORIZED_MANAGER, MSG_GET_TRAP_RECEIVER, MSG_GET_DEPENDENT_AGENT,
                                       MSG_ADD_AUTHORIZED_MANAGER, MSG_ADD_TRAP_RECEIVER, MSG_ADD_DEPENDENT_AGENT}));
    EXPECT_TRUE(monitor.Settle().empty());
    // The local record and file are untouched.
    EXPECT_EQ(lpLocalUpsBuffer->nTrapReceiverCount, 0);
    struct stat st {};
    // SetUp removed the file, so finding it now would mean that the remote OK had saved it.
    EXPECT_NE(stat(kConfig, &st), 0);
}

TEST_F(Network, LoadsWithEveryHandleStored) {
#define ZL_CHECK(cb, global) EXPECT_NE(global, nullptr) << #cb;
#define ZL_CHECK_ARRAY(cb, global, count) \
    for (int i = 0; i < (count); ++i) EXPECT_NE(global[i], nullptr) << #cb << i;
    // The widget list is expanded with the two checks above, one for single handles and one for
    // arrays. A handle added to the list is thereby tested without a change here, and the
    // callback's name is printed for a missing one.
    ZL_NETWORK_WIDGETS(ZL_CHECK, ZL_CHECK_ARRAY)
#undef ZL_CHECK
#undef ZL_CHECK_ARRAY
    EXPECT_NE(auth_access_list, nullptr);
}

}  // namespace
