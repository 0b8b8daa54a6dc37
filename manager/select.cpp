/*
 * Keeps the list of remote agents shown in the dialog, loads and saves it as a text file of fixed
 * columns, and makes a chosen row the remote target. ReadAgent fills the vector and the list
 * widget. Adding, editing and deleting change the vector first, then the widget, then rewrite the
 * whole file. A row's place in the widget is its index in the vector, so the two must be refreshed
 * together. The chosen target is held apart from the list, so that it can be written again when
 * the remote segment is attached anew.
 */
#include "select.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "files.h"
#include "kwenview.h"
#include "main_scr.h"
#include "network.h"
#include "segments.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_SELECT_WIDGETS)

int ups_active_type = 0;

namespace {

// The rows while the dialog is open; remote.dat is the only store.
std::vector<RemoteAgentEntry> agents;
// The remote target chosen last (empty host: the local UPS).
RemoteAgentEntry target;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void SetEntry(Widget entry, const std::string& text) { SetTextString(entry, text.c_str()); }

// Rebuilds all rows, so that list row n + 1 shows agents[n]. SelectedAgent depends on this after
// each change of the vector.
void ShowAgents() {
    std::vector<std::string> rows;
    for (const RemoteAgentEntry& entry : agents) rows.push_back(RemoteAgentRowText(entry));
    ListSetRows(ups_view, rows);
}

// The selected row (from 0), or -1.
int SelectedAgent() {
    const std::vector<int> selected = ListSelected(ups_view);
    // List positions count from 1: the first row comes back as 1 and becomes index 0.
    const int at = selected.empty() ? -1 : selected[0] - 1;
    return at >= 0 && at < static_cast<int>(agents.size()) ? at : -1;
}

void SelectAgent(int at) { ListSelect(ups_view, at + 1); }

// The bytes are taken as unsigned, so that characters from 0x80 up do not turn negative and pass
// for control characters.
bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string Column(const std::string& row, std::size_t from, std::size_t width) {
    // substr throws when its start lies past the end, so a short row gives an empty field instead.
    // A row of 30 characters yields 9 from column 21 and nothing from column 42.
    if (row.size() <= from) return "";
    return TruncateSpace(row.substr(from, width));
}

void SetTitle(const char* where) {
    char title[128];
    std::snprintf(title, sizeof title, "%s - %s", MANAGER_TITLE, where);
    SetWindowTitle(panel, title);
}

// Also drops the chosen target, after which RewriteRemoteTarget does nothing.
void Forget() {
    ZL_FORGET_WIDGETS(ZL_SELECT_WIDGETS)
    agents.clear();
    target = RemoteAgentEntry{};
    ups_active_type = 0;
}

}  // namespace

std::string RemoteAgentRowText(const RemoteAgentEntry& e) {
    // Fields within their widths make 20+1+20+1+20+1+14 = 77 characters, which fit with the
    // terminator. The format pads but does not cut: a longer host would shift the later columns,
    // and RemoteAgentFields would then split the row wrongly.
    char row[REMOTE_ROW_MAX + 3];
    std::snprintf(row, sizeof row, "%-20s %-20s %-20s %s", e.host.c_str(), e.readCommunity.c_str(),
                  e.writeCommunity.c_str(), e.description.c_str());
    return row;
}

RemoteAgentEntry RemoteAgentFields(const std::string& row) {
    return RemoteAgentEntry{Column(row, 0, REMOTE_HOST_WIDTH), Column(row, 21, REMOTE_COMMUNITY_WIDTH),
                            Column(row, 42, REMOTE_COMMUNITY_WIDTH), Column(row, 63, REMOTE_DESCRIPTION_WIDTH)};
}

// Reports only the first refused field, in the order of the table. The size passed is the column
// width plus one, so 21 for the host and 15 for the description.
std::string RemoteAgentProblem(const RemoteAgentEntry& e) {
    struct Field {
        const char* name;
        const std::string* text;
        int width;
    };
    const Field fields[] = {
        {"Host name", &e.host, REMOTE_HOST_WIDTH},
        {"Read community", &e.readCommunity, REMOTE_COMMUNITY_WIDTH},
        {"Write community", &e.writeCommunity, REMOTE_COMMUNITY_WIDTH},
        {"Description", &e.description, REMOTE_DESCRIPTION_WIDTH},
    };
    std::string warning;
    for (const Field& f : fields)
        if (CheckFieldText(*f.text, static_cast<std::size_t>(f.width) + 1, f.name, &warning) != 0) return warning;
    return "";
}

// A file that cannot be opened leaves the list empty, and the widget is refreshed all the same.
void ReadAgent() {
    agents.clear();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(REMOTE_AGENT_FILE, "r"));
    if (file) {
        // A row and its newline; a longer line is not one of ours and is
        // skipped whole, so its tail never becomes a row of its own.
        char line[REMOTE_ROW_MAX + 2];
        // True while the rest of an overlong line is still to be read. A line of 100 characters
        // comes in two reads: the first 78 have no newline and are skipped, which sets tail; the
        // other 22 with the newline are skipped because of it, which clears it.
        bool tail = false;
        while (std::fgets(line, sizeof line, file.get())) {
            std::string row(line);
            const bool whole = !row.empty() && row.back() == '\n';
            if (whole) row.pop_back();
            // Must be worked out before tail is updated, as it needs the state left by the
            // previous read. A last line without a newline is kept, because the end of the file
            // was reached.
            const bool skip = tail || (!whole && !std::feof(file.get()));
            tail = !whole && !std::feof(file.get());
            if (skip) continue;
            // Has to come before the control character test, which would otherwise drop every row
            // ending in CR LF.
            if (!row.empty() && row.back() == '\r') row.pop_back();
            if (row.empty() || HasControl(row)) continue;
            agents.push_back(RemoteAgentFields(row));
        }
    }
    ShowAgents();
}

void WriteAgent() {
    std::string data;
    for (const RemoteAgentEntry& entry : agents) data += RemoteAgentRowText(entry) + "\n";
    // Left as it was when it cannot be written.
    ReplaceSuiteFile(REMOTE_AGENT_FILE, data.data(), data.size(), REMOTE_AGENT_FILE_MODE);
}

// The buffer is left untouched when 0 is returned.
int GetSelectUPS(char* buffer) {
    const int at = SelectedAgent();
    if (at < 0) return 0;
    SelectAgent(at);
    const std::string row = RemoteAgentRowText(agents[static_cast<std::size_t>(at)]);
    std::snprintf(buffer, 80, "%s", row.c_str());
    return 1;
}

// The hook ups_select_cb installs. It stays installed after a change to the local UPS, so the
// access type and an empty host are what keep it from writing then.
void RewriteRemoteTarget() {
    if (GetAccessType() != ACCESS_REMOTE || target.host.empty()) return;
    SetRemoteParam(target.host.c_str(), target.readCommunity.c_str(), target.writeCommunity.c_str());
}

void popup_ups_shell_cb(Widget, XtPointer client, XtPointer) {
    // The dialogs steer this flag: 0 while the list is open, 2 while an entry is typed, 0 again
    // after its OK, and 1 once a target is chosen.
    TimerCanRun = 0;
    if (client) XtManageChild(static_cast<Widget>(client));
    // Same column format as the rows, so the headings stand above their fields.
    char head[96];
    std::snprintf(head, sizeof head, "%-20s %-20s %-20s %s", "IP Address", "Read Community", "Write Community",
                  "Description");
    SetLabelText(ups_head, head);
    ReadAgent();
}

void ups_add_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 2;
    ups_active_type = 0;
    SetEntry(host_name_e, "");
    SetEntry(read_community_e, "public");
    SetEntry(write_community_e, "public");
    SetEntry(description_e, "");
    if (client) XtManageChild(static_cast<Widget>(client));
}

// The row's index is not kept: host_name_ok_cb asks the list for the selection again when OK is
// pressed.
void ups_edit_cb(Widget, XtPointer client, XtPointer) {
    ups_active_type = 1;
    const int at = SelectedAgent();
    if (at < 0) return;
    TimerCanRun = 2;
    const RemoteAgentEntry& e = agents[static_cast<std::size_t>(at)];
    SetEntry(host_name_e, e.host);
    SetEntry(read_community_e, e.readCommunity);
    SetEntry(write_community_e, e.writeCommunity);
    SetEntry(description_e, e.description);
    if (client) XtManageChild(static_cast<Widget>(client));
}

void ups_delete_cb(Widget, XtPointer, XtPointer) {
    ups_active_type = 2;
    const int at = SelectedAgent();
    if (at < 0) return;
    agents.erase(agents.begin() + at);
    ShowAgents();
    // The same position now holds the next row: after deleting row 2 of 5, the former row 3 is
    // selected.
    SelectAgent(at);
    WriteAgent();
}

void host_name_ok_cb(Widget, XtPointer client, XtPointer) {
    const RemoteAgentEntry typed{TruncateSpace(GetTextString(host_name_e)),
                                 TruncateSpace(GetTextString(read_community_e)),
                                 TruncateSpace(GetTextString(write_community_e)),
                                 TruncateSpace(GetTextString(description_e))};
    // Checked before anything changes, so a refusal leaves the list, the file and the open dialog
    // as they were.
    const std::string problem = RemoteAgentProblem(typed);
    if (!problem.empty()) {
        popup_warning_message(problem.c_str());
        return;
    }
    if (ups_active_type == 0) {
        agents.push_back(typed);
        ShowAgents();
    } else if (ups_active_type == 1) {
        const int at = SelectedAgent();
        if (at >= 0) {
            agents[static_cast<std::size_t>(at)] = typed;
            ShowAgents();
            // ShowAgents has replaced the rows, so the edited one is selected again.
            SelectAgent(at);
        }
    }
    WriteAgent();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 0;
}

void ups_select_cb(Widget, XtPointer client, XtPointer) {
    const int at = SelectedAgent();
    if (at < 0 || !lpRemoteUpsBuffer) return;
    // A copy, so reloading or editing the list later does not alter the target in use.
    target = agents[static_cast<std::size_t>(at)];
    SetAccessParam(target.host.c_str(), target.readCommunity.c_str(), target.writeCommunity.c_str(),
                   ACCESS_REMOTE);
    // agentpoll may make its segment anew: the target follows it there.
    SetRemoteReattachHook(RewriteRemoteTarget);
    const UpsBuffer* remote = lpRemoteUpsBuffer;
    // The host is read from the record, not from the row. strnlen bounds it, as a full field may
    // have no terminator.
    SetTitle(std::string(remote->szRemoteHost, strnlen(remote->szRemoteHost, sizeof remote->szRemoteHost)).c_str());
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 1;
}

void ups_local_cb(Widget, XtPointer client, XtPointer) {
    // The empty host marks the local UPS and stops RewriteRemoteTarget.
    target = RemoteAgentEntry{};
    SetAccessParam("", "", "", ACCESS_LOCAL);
    if (lpLocalUpsBuffer) SetTitle("Local");
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 1;
}

namespace {
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_SELECT_WIDGETS)
    ZL_CALLBACK(popup_ups_shell_cb),
    ZL_CALLBACK(ups_add_cb),
    ZL_CALLBACK(ups_edit_cb),
    ZL_CALLBACK(ups_delete_cb),
    ZL_CALLBACK(host_name_ok_cb),
    ZL_CALLBACK(ups_select_cb),
    ZL_CALLBACK(ups_local_cb),
};
}  // namespace

const CallbackList select_callbacks = MakeCallbackList("select", kCallbacks, Forget);
