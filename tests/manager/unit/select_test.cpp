// The UPS list and the about box through the test driver: remote.dat after
// every change (byte for byte, its mode and group), the entry dialog's
// limits, the switch to a remote UPS and back with the window title, and the
// target written again into a segment "3" made anew.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "about.h"
#include "access.h"
#include "callback.h"
#include "init.h"
#include "main_scr.h"
#include "mgrdriver.h"
#include "segments.h"
#include "select.h"
#include "sharemem.h"
#include "util.h"
#include "standin.h"

using mgrtest::ManagerUi;

namespace {

std::string Warnings(const std::vector<std::string>& warnings) {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
}

// Selected rows counted from 0.
std::vector<int> SelectedRows(Widget list) {
    std::vector<int> rows;
    // Motif counts list positions from 1, so position 1 becomes row 0; Select() below adds the 1
    // back.
    for (int position : ListSelected(list)) rows.push_back(position - 1);
    return rows;
}

// SetUp gives this group to KEY_FILE, and the test of the file's mode and group expects the same
// number on remote.dat. It differs from root's group 0, so a file merely created by a root process
// would not match it.
constexpr gid_t kOperatorGroup = 4242;

// A file that cannot be opened reads as an empty string, just like an empty file. A test that must
// tell the two apart needs a stat() or access() besides.
std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream closes on return, so the bytes are on their way to the file
// before a callback reads it; binary mode keeps a "\r" or control byte as given.
void WriteAll(const char* path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// The string got from the shell still belongs to it, so it is copied and not freed. A null title
// becomes an empty string, which constructing std::string from null would not allow.
std::string Title(Widget shell) {
    String title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title ? title : "";
}

// ---- Rows (no display needed) ----

TEST(RemoteAgentRows, FieldsStandAtTheirColumns) {
    const std::string row = RemoteAgentRowText({"10.0.0.7", "public", "private", "Server room"});
    EXPECT_EQ(row, "10.0.0.7             public               private              Server room");
    EXPECT_EQ(row.substr(21, 6), "public");
    EXPECT_EQ(row.substr(42, 7), "private");
    EXPECT_EQ(row.substr(63), "Server room");
    const RemoteAgentEntry back = RemoteAgentFields(row);
    EXPECT_EQ(back.host, "10.0.0.7");
    EXPECT_EQ(back.readCommunity, "public");
    EXPECT_EQ(back.writeCommunity, "private");
    EXPECT_EQ(back.description, "Server room");
    // The widest row there is.
    const RemoteAgentEntry widest{std::string(20, 'h'), std::string(20, 'r'), std::string(20, 'w'),
                                  std::string(14, 'd')};
    // Three columns of 21 and a description of 14 make 63 + 14 = 77 characters. At full width a
    // single blank parts the fields, so this row also shows that splitting goes by column.
    EXPECT_EQ(RemoteAgentRowText(widest).size(), static_cast<std::size_t>(REMOTE_ROW_MAX));
    const RemoteAgentEntry again = RemoteAgentFields(RemoteAgentRowText(widest));
    EXPECT_EQ(again.host, widest.host);
    EXPECT_EQ(again.writeCommunity, widest.writeCommunity);
    EXPECT_EQ(again.description, widest.description);
}

// One entry and whether it must be refused. The table serves twice: directly against
// RemoteAgentProblem, and through the dialog for the refused rows, so both must agree on the
// limits.
struct ProblemCase {
    const char* name;
    RemoteAgentEntry entry;
    bool refused;
};
// Each length limit is tried one past its end: 21 characters for host and communities, 15 for the
// description, with "Widest" exactly on all four limits. Newline, tab and escape stand in
// different fields, since the ban on controls is not the description's alone. Four empty fields
// are no problem to this check.
const ProblemCase kProblems[] = {
    {"Widest", {std::string(20, 'h'), std::string(20, 'r'), std::string(20, 'w'), std::string(14, 'd')}, false},
    {"HostOf21", {std::string(21, 'h'), "public", "public", ""}, true},
    {"ReadOf21", {"h", std::string(21, 'r'), "public", ""}, true},
    {"WriteOf21", {"h", "public", std::string(21, 'w'), ""}, true},
    {"DescriptionOf15", {"h", "public", "public", std::string(15, 'd')}, true},
    {"NewlineInDescription", {"h", "public", "public", "a\nb"}, true},
    {"TabInHost", {"h\tx", "public", "public", ""}, true},
    {"EscapeInCommunity", {"h", "pub\x1b", "public", ""}, true},
    {"Empty", {"", "", "", ""}, false},
};

TEST(RemoteAgentRows, FieldsTooLongOrHoldingControlsAreRefused) {
    // RemoteAgentProblem answers with a text, and an empty one means the entry is accepted, hence
    // the negation.
    for (const ProblemCase& c : kProblems) EXPECT_EQ(!RemoteAgentProblem(c.entry).empty(), c.refused) << c.name;
}

// ---- The dialog on Xvfb ----

class SelectUps : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts without a list, whatever the one before it left; the result is ignored
        // because the file may not exist.
        unlink(REMOTE_AGENT_FILE);
        // KEY_FILE must exist and the test normally has to run as root, otherwise the change of
        // owner fails and the test ends before the manager starts.
        ASSERT_EQ(chown(KEY_FILE, 0, kOperatorGroup), 0);
        ASSERT_TRUE(ui_.Start()) << Warnings(ui_.warnings());
        list_ = ui_.Find("ups_shell");
        entry_ = ui_.Find("host_name_shell");
        ASSERT_NE(list_, nullptr);
        ASSERT_NE(entry_, nullptr);
    }
    // A test may have pointed this global at a record on its own stack, which is gone by now.
    // Clearing it keeps the next test from starting with a dangling pointer.
    void TearDown() override { lpRemoteUpsBuffer = nullptr; }
    // Opening reads remote.dat into the list, so a test writes the file first and opens again
    // after changing it.
    void Open() {
        popup_ups_shell_cb(nullptr, list_, nullptr);
        ui_.Drain();
    }
    static void Type(Widget entry, const std::string& text) {
        XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
    }
    // All four fields are overwritten, the empty ones too: the dialog opens with "public" in both
    // communities, and that would otherwise stay in an entry meant to have none.
    void Fill(const RemoteAgentEntry& e) {
        Type(host_name_e, e.host);
        Type(read_community_e, e.readCommunity);
        Type(write_community_e, e.writeCommunity);
        Type(description_e, e.description);
    }
    // Takes the operator's whole path: Add, typing, OK. It checks nothing itself; when OK refuses
    // the entry the dialog stays open and the caller has to close it.
    void Add(const RemoteAgentEntry& e) {
        ups_add_cb(nullptr, entry_, nullptr);
        Fill(e);
        host_name_ok_cb(nullptr, entry_, nullptr);
    }
    // Takes a row counted from 0. Without the + 1 row 0 would become position 0, which Motif takes
    // as the last item. False means that no selection callback runs.
    static void Select(int row) { XmListSelectPos(ups_view, row + 1, False); }
    void Shot(Widget dialog, const std::string& name) {
        ui_.Drain();
        EXPECT_EQ(ui_.ScreenshotOf(dialog, mgrtest::ArtifactPath(name)), 0) << name;
    }
    static std::string Row(const char* host, const char* read, const char* write, const char* description) {
        return RemoteAgentRowText({host, read, write, description});
    }

    ManagerUi ui_;
    Widget list_ = nullptr;
    Widget entry_ = nullptr;
};

TEST_F(SelectUps, OpeningShowsTheHeadAndAnEmptyListWithoutAFile) {
    Open();
    EXPECT_TRUE(ManagerUi::Managed(list_));
    // TimerCanRun follows the depth of dialogs in these tests: 0 with the list or the about box
    // open, 2 with the entry dialog over the list, and 1 once the first dialog is closed.
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(ManagerUi::Text(ups_head),
              "IP Address           Read Community       Write Community      Description");
    EXPECT_TRUE(ListRows(ups_view).empty());
    EXPECT_EQ(access(REMOTE_AGENT_FILE, F_OK), -1) << "opening writes nothing";
}

TEST_F(SelectUps, AddEditAndDeleteRewriteTheFileByteForByte) {
    Open();
    ups_add_cb(nullptr, entry_, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(entry_));
    EXPECT_EQ(TimerCanRun, 2);
    EXPECT_EQ(ManagerUi::TextOf(host_name_e), "");
    EXPECT_EQ(ManagerUi::TextOf(read_community_e), "public");
    EXPECT_EQ(ManagerUi::TextOf(write_community_e), "public");
    EXPECT_EQ(ManagerUi::TextOf(description_e), "");
    Type(host_name_e, "ups1");
    Type(description_e, "Rack 4");
    Shot(entry_, "select_entry.png");
    host_name_ok_cb(nullptr, entry_, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(entry_));
    EXPECT_EQ(TimerCanRun, 0);
    // The expected rows are spelled out here and not built with Row(), so a change of the columns
    // in RemoteAgentRowText shows up as a difference. "ups1" is followed by 17 blanks to reach
    // column 21.
    const std::string first = "ups1                 public               public               Rack 4";
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), first + "\n");
    Add({"10.0.0.7", "public", "secret", std::string(14, 'D')});
    const std::string second = "10.0.0.7             public               secret               " + std::string(14, 'D');
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), first + "\n" + second + "\n");
    EXPECT_EQ(ListRows(ups_view), (std::vector<std::string>{first, second}));
    Shot(list_, "select_list.png");

    // Edit fills the four fields without the blanks of the columns.
    Select(0);
    ups_edit_cb(nullptr, entry_, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(entry_));
    EXPECT_EQ(TimerCanRun, 2);
    EXPECT_EQ(ManagerUi::TextOf(host_name_e), "ups1");
    EXPECT_EQ(ManagerUi::TextOf(read_community_e), "public");
    EXPECT_EQ(ManagerUi::TextOf(write_community_e), "public");
    EXPECT_EQ(ManagerUi::TextOf(description_e), "Rack 4");
    Type(write_community_e, "private");
    host_name_ok_cb(nullptr, entry_, nullptr);
    const std::string edited = "ups1                 public               private              Rack 4";
    // An edited row is replaced in its place: it stays first and the second row is untouched,
    // where an Add would have put it at the end.
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), edited + "\n" + second + "\n");
    EXPECT_EQ(SelectedRows(ups_view), std::vector<int>{0});

    // Delete selects the row that moved up.
    ups_delete_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), second + "\n");
    EXPECT_EQ(SelectedRows(ups_view), std::vector<int>{0});
    // The only row deleted leaves an empty file.
    ups_delete_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), "");
    struct stat st {};
    // ReadAll gives "" for a missing file as well, so only stat() shows that the file is still
    // there with size 0.
    ASSERT_EQ(stat(REMOTE_AGENT_FILE, &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(SelectUps, TheFileIsTheSuitesGroupsOnly) {
    WriteAll(REMOTE_AGENT_FILE, "old\n");
    // The mode is set with chmod because a mode given at creation is cut by the umask. Starting
    // from 0666 shows that saving narrows an existing file to 0640 and does not keep its old mode.
    ASSERT_EQ(chmod(REMOTE_AGENT_FILE, 0666), 0);
    Open();
    Add({"10.0.0.7", "public", "secret", ""});
    struct stat st {};
    ASSERT_EQ(stat(REMOTE_AGENT_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, kOperatorGroup);
    // No temporary file stays behind.
    int others = 0;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir)) others += std::strncmp(e->d_name, "remote.dat.", 11) == 0;
        closedir(dir);
    }
    EXPECT_EQ(others, 0);
    const std::string listing = ReadAll("/proc/self/cwd/remote.dat");
    // The line "old" ends within the first column, so it is read as a host with three empty
    // fields. Adding a row writes the entire list again, and the old line comes back in column
    // form.
    EXPECT_EQ(listing, Row("old", "", "", "") + "\n" + Row("10.0.0.7", "public", "secret", "") + "\n");
}

TEST_F(SelectUps, ATooLongOrControlFieldIsRefusedAtOk) {
    Open();
    Add({"ups1", "public", "public", ""});
    const std::string before = ReadAll(REMOTE_AGENT_FILE);
    for (const ProblemCase& c : kProblems) {
        // Accepted entries are left out because OK would add them, and the file would no longer
        // equal the copy taken before the loop.
        if (!c.refused) continue;
        ups_add_cb(nullptr, entry_, nullptr);
        Fill(c.entry);
        host_name_ok_cb(nullptr, entry_, nullptr);
        EXPECT_TRUE(WarningShown()) << c.name;
        EXPECT_TRUE(ManagerUi::Managed(entry_)) << c.name;
        // A refused OK keeps the entry dialog up with the timer still at 2, so the operator can
        // correct the field.
        EXPECT_EQ(TimerCanRun, 2) << c.name;
        EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), before) << c.name;
        // The warning and the entry dialog are both closed before the next case; a warning left
        // over would make the next WarningShown() true without a new refusal.
        XtUnmanageChild(warn_shell);
        unmap_popup_shell_cb(nullptr, entry_, nullptr);
    }
    EXPECT_EQ(ListRows(ups_view).size(), 1u);
}

TEST_F(SelectUps, EditWithoutASelectedRowOpensNothing) {
    WriteAll(REMOTE_AGENT_FILE, Row("ups1", "public", "public", "") + "\n");
    Open();
    ups_edit_cb(nullptr, entry_, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(entry_));
    EXPECT_EQ(TimerCanRun, 0);
    // Delete also needs a selected row; without one the list keeps its single row.
    ups_delete_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(ListRows(ups_view).size(), 1u);
    // Cancel of the entry dialog changes nothing.
    ups_add_cb(nullptr, entry_, nullptr);
    Type(host_name_e, "never");
    unmap_popup_shell_cb(nullptr, entry_, nullptr);
    // Closing the entry dialog brings the timer back to 0 and not 1, because the list underneath
    // is still open.
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(ReadAll(REMOTE_AGENT_FILE), Row("ups1", "public", "public", "") + "\n");
}

TEST_F(SelectUps, ReadingTakesWholeRowsBoundedToTheirColumns) {
    const std::string fourteen = Row("ups1", "public", "public", "Fourteen chars");
    ASSERT_EQ(fourteen.size(), 77u);
    const std::string longLine = std::string(200, 'x');
    // A line ending in "\r\n" leaves the "\r" on the row; the expected list holds this row without
    // it.
    const std::string dos = Row("ups2", "r", "w", "dos") + "\r";
    // Of six lines three survive: the one of 77 characters, the one with "\r", and the last, which
    // has no newline. The 200 characters, the blank line and the one with a control byte are
    // skipped. The escape \x01 ends at the "r", which is no hex digit.
    WriteAll(REMOTE_AGENT_FILE, fourteen + "\n" + longLine + "\n" + "\n" + dos + "\n" + "bad\x01row\n" +
                                    Row("ups3", "r", "w", "last"));
    Open();
    EXPECT_EQ(ListRows(ups_view),
              (std::vector<std::string>{fourteen, Row("ups2", "r", "w", "dos"), Row("ups3", "r", "w", "last")}));
    Select(0);
    ups_edit_cb(nullptr, entry_, nullptr);
    EXPECT_EQ(ManagerUi::TextOf(description_e), "Fourteen chars");
    // A row of 78 characters (a description of 15) is not one of ours: it
    // is skipped whole, its tail never becomes a row of its own.
    unmap_popup_shell_cb(nullptr, entry_, nullptr);
    WriteAll(REMOTE_AGENT_FILE, Row("ups4", "r", "w", "Fifteen chars!!") + "\n" + Row("ups5", "r", "w", "") + "\n");
    Open();
    EXPECT_EQ(ListRows(ups_view), std::vector<std::string>{Row("ups5", "r", "w", "")});
}

TEST_F(SelectUps, GetSelectUpsCopiesTheSelectedRow) {
    WriteAll(REMOTE_AGENT_FILE, Row("ups1", "public", "public", "a") + "\n" + Row("ups2", "r", "w", "b") + "\n");
    Open();
    // The longest row takes 77 characters and its terminating null, 78 bytes in all.
    char buffer[80];
    // The result tells whether a row was copied: 0 with none selected, 1 with the row in the
    // buffer.
    EXPECT_EQ(GetSelectUPS(buffer), 0);
    Select(1);
    ASSERT_EQ(GetSelectUPS(buffer), 1);
    EXPECT_EQ(std::string(buffer), Row("ups2", "r", "w", "b"));
}

// Choosing a remote UPS: segment "3" gets the target and becomes the record
// shown, the title names the host; the local UPS brings " - Local" back.
TEST_F(SelectUps, RemoteAndLocalChoiceSetTheTitle) {
    UpsBuffer remote{};
    InitialUpsInfo(&remote);
    // A mark in a field that is not part of the target. It must still be 77 after the choice,
    // which shows that the record is not cleared or copied over as a whole.
    remote.nAgentpollPid = 77;
    lpRemoteUpsBuffer = &remote;
    WriteAll(REMOTE_AGENT_FILE, Row("10.0.0.7", "public", "secret", "Rack") + "\n");
    Open();
    Select(0);
    ups_select_cb(nullptr, list_, nullptr);
    EXPECT_EQ(GetAccessType(), ACCESS_REMOTE);
    EXPECT_EQ(lpUpsBuffer, &remote);
    EXPECT_STREQ(remote.szRemoteHost, "10.0.0.7");
    EXPECT_STREQ(remote.szReadCommunity, "public");
    EXPECT_STREQ(remote.szWriteCommunity, "secret");
    EXPECT_EQ(remote.nAgentpollPid, 77);
    EXPECT_EQ(Title(ui_.shell()), "KWEN-ZOLT+ v4.0 Manager - 10.0.0.7");
    EXPECT_FALSE(ManagerUi::Managed(list_));
    EXPECT_EQ(TimerCanRun, 1);

    Open();
    ups_local_cb(nullptr, list_, nullptr);
    EXPECT_EQ(GetAccessType(), ACCESS_LOCAL);
    EXPECT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    // Going back to the local UPS also wipes the target out of the remote record, so the host and
    // the write community do not linger there.
    EXPECT_STREQ(remote.szRemoteHost, "");
    EXPECT_STREQ(remote.szWriteCommunity, "");
    EXPECT_EQ(Title(ui_.shell()), "KWEN-ZOLT+ v4.0 Manager - Local");
    EXPECT_FALSE(ManagerUi::Managed(list_));
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_F(SelectUps, WithoutSegmentThreeChoosingARemoteUpsDoesNothing) {
    WriteAll(REMOTE_AGENT_FILE, Row("10.0.0.7", "public", "secret", "") + "\n");
    Open();
    // No row selected: nothing.
    ups_select_cb(nullptr, list_, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(list_));
    // With a row now selected, the missing remote record is all that stops the choice: access
    // stays local, the list stays open and the timer stays at 0.
    Select(0);
    ups_select_cb(nullptr, list_, nullptr);
    EXPECT_EQ(GetAccessType(), ACCESS_LOCAL);
    EXPECT_TRUE(ManagerUi::Managed(list_));
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(Title(ui_.shell()), "KWEN-ZOLT+ v4.0 Manager - Local");
}

TEST_F(SelectUps, AboutBoxShowsTheProductAndTheMaker) {
    Widget about = ui_.Find("about_shell");
    ASSERT_NE(about, nullptr);
    about_shell_cb(nullptr, about, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(about));
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(ManagerUi::Text(about_string_1), "KWEN-ZOLT+ v4.0 Manager");
    EXPECT_EQ(ManagerUi::Text(about_string_3), ABOUT_MAKER_LINE);
    Shot(about, "about.png");
    unmap_popup_shell_cb(nullptr, about, nullptr);
    // The same close callback that gave 0 for the entry dialog gives 1 here, since no other dialog
    // lies under the about box.
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_F(SelectUps, LoadsWithEveryHandleStored) {
// The one macro is passed for both arguments of ZL_SELECT_WIDGETS, so entries of either sort turn
// into a null check on their global; #cb puts the callback's name into the failure message.
#define ZL_CHECK(cb, global) EXPECT_NE(global, nullptr) << #cb;
    ZL_SELECT_WIDGETS(ZL_CHECK, ZL_CHECK)
#undef ZL_CHECK
    EXPECT_NE(about_string_1, nullptr);
    EXPECT_NE(about_string_3, nullptr);
}

// ---- On the real segments ----

// agentpoll makes segment "3" anew (a restart): the target chosen is
// written into the new record once the manager has attached it.
TEST(SelectUpsSegments, TheTargetFollowsSegmentThreeMadeAnew) {
    // Both segments are made and filled before the manager starts, so that it finds them when it
    // attaches.
    auto* local = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    auto* remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    InitialUpsInfo(local);
    InitialUpsInfo(remote);
    unlink(REMOTE_AGENT_FILE);
    {
        // The inner block ends the manager's life before the segments are freed at the end of the
        // test.
        ManagerUi ui(true);
        ASSERT_TRUE(ui.Start()) << Warnings(ui.warnings());
        Widget list = ui.Find("ups_shell");
        WriteAll(REMOTE_AGENT_FILE, RemoteAgentRowText({"10.0.0.7", "public", "secret", ""}) + "\n");
        popup_ups_shell_cb(nullptr, list, nullptr);
        XmListSelectPos(ups_view, 1, False);
        ups_select_cb(nullptr, list, nullptr);
        ASSERT_STREQ(remote->szRemoteHost, "10.0.0.7");

        FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
        // The old pointer is dead after FreeShareMem, so it is taken anew; everything below looks
        // at the new segment through it.
        remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(remote, nullptr);
        // Zeroing leaves no target from before, so a host found after the tick can only have been
        // written by the manager. The pid plays the restarted agentpoll's own entry and must
        // survive that write.
        std::memset(remote, 0, sizeof *remote);
        remote->nAgentpollPid = 4321;
        ui.Tick();
        EXPECT_EQ(lpRemoteUpsBuffer == nullptr, false);
        // The manager's pointers are compared with each other and not with the test's own, as two
        // attachments of one segment can have different addresses. The strings read through the
        // test's pointer show that it is the same memory.
        EXPECT_EQ(lpUpsBuffer, lpRemoteUpsBuffer);
        EXPECT_STREQ(remote->szRemoteHost, "10.0.0.7");
        EXPECT_STREQ(remote->szReadCommunity, "public");
        EXPECT_STREQ(remote->szWriteCommunity, "secret");
        EXPECT_EQ(remote->nAgentpollPid, 4321);

        // Back on the local UPS a new segment "3" stays without a target.
        ups_local_cb(nullptr, list, nullptr);
        FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
        remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(remote, nullptr);
        std::memset(remote, 0, sizeof *remote);
        ui.Tick();
        // The counterpart of the check above: the target is written again only while a remote UPS
        // is chosen, so after the local choice a tick leaves the fresh record empty.
        EXPECT_STREQ(remote->szRemoteHost, "");
        EXPECT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    }
    FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
    FreeShareMem(local, "1", UPS_BUFFER_SIZE);
}

}  // namespace
