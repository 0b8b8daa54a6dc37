/*
 * Edits three tables of access rows on a working copy: opening the dialog loads the record into
 * rows, the add, edit and delete actions change rows alone, and OK stores them in the record
 * before the three Add calls. The table on view is access_type, and active_type tells RowDialogOk
 * whether to append or replace, so both must be set before a row dialog opens. List and table keep
 * the same order, which lets a list position stand for a row. TimerCanRun carries the dialog level
 * and is put back when a row dialog closes through OK.
 */
#include "network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_NETWORK_WIDGETS)
Widget auth_access_list = nullptr;

int access_type = ACCESS_MANAGERS;
int active_type = 0;

namespace {

// One row of a table. A manager's address is kept with its row, though the
// dialog neither shows nor edits it, so that deleting a row never hands its
// address to the next one.
struct AccessRow {
    std::string address;
    std::string community;
    // Has a meaning for managers only; rows of the two address tables are loaded and typed with 0.
    int access = 1;
};

// What differs between the three tables.
struct AccessTableKind {
    const char* firstHead;
    const char* secondHead;
    // These point at the widget globals instead of holding their values, because the creation
    // callbacks fill the globals after this table is built.
    Widget* hidden;
    Widget* subDialog;
};
// Indexed by access_type, so the order must follow the ACCESS_ constants 0, 1, 2.
const AccessTableKind kTables[3] = {
    {"Community", "Access", &authorized_manager_list, &authorize_shell},
    {"IP Address", "Community", &trap_receiver_list, &ip_community_shell},
    {"IP Address", "Community", &dependency_shutdown_list, &ip_community_shell},
};

const Choice kAccessKinds[] = {
    {1, "Read Community"},
    {2, "Write Community"},
    {3, "Read/Write"},
};

// The tables while the dialog is open; the record is untouched until OK.
std::vector<AccessRow> rows[3];
Widget network_shell = nullptr;
// The dialog's own level: 2 opened from a first-level dialog, 0 from the
// main window; its row dialogs open one level deeper.
int network_level = 2;

std::string RowText(int table, const AccessRow& row) {
    if (table == ACCESS_MANAGERS) return AccessRowText(row.community, AccessText(row.access));
    return AccessRowText(row.address, row.community);
}

// Selected rows (from 0), in list order.
std::vector<int> Selected(Widget list) {
    // This local vector hides the tables of the same name. List positions count from 1, so
    // position 3 becomes row 2; SelectRow adds the 1 back.
    std::vector<int> rows;
    for (int position : ListSelected(list)) rows.push_back(position - 1);
    return rows;
}

void SelectRow(Widget list, int index) { ListSelect(list, index + 1); }

std::vector<std::string> Texts(int table) {
    std::vector<std::string> texts;
    for (const AccessRow& row : rows[table]) texts.push_back(RowText(table, row));
    return texts;
}

// The table's hidden list and, when it is the one shown, the view.
void ShowRows(int table) {
    const std::vector<std::string> texts = Texts(table);
    ListSetRows(*kTables[table].hidden, texts);
    // The view gets the very texts made from the table, which keeps its positions in step with the
    // row indexes.
    if (table == access_type) ListSetRows(view_list, texts);
}

void ShowHead(int table) {
    SetLabelText(network_head, AccessHeadText(table).c_str());
}

void LoadRows(const UpsBuffer& record) {
    // Holds a count from the record to its table's limit: -1 loads no rows, and a count above the
    // limit loads just the limit, so the loops below cannot run on past it.
    auto count = [](int32_t n, int limit) { return std::clamp<int32_t>(n, 0, limit); };
    for (auto& table : rows) table.clear();
    for (int i = 0; i < count(record.nManagerCount, MAX_MANAGER); ++i) {
        const AuthorizedManagerEntry& e = record.ManagerTable[i];
        // A field may be filled to its last byte with no NUL, so strnlen bounds the length by the
        // field size.
        rows[ACCESS_MANAGERS].push_back({std::string(e.szIp, strnlen(e.szIp, sizeof e.szIp)),
                                         std::string(e.szCommunity, strnlen(e.szCommunity, sizeof e.szCommunity)),
                                         e.nAccess});
    }
    auto loadPairs = [&](int table, int32_t n, const IpCommunityEntry* entries) {
        for (int i = 0; i < count(n, AccessTableLimit(table)); ++i)
            rows[table].push_back({std::string(entries[i].szIp, strnlen(entries[i].szIp, sizeof entries[i].szIp)),
                                   std::string(entries[i].szCommunity,
                                               strnlen(entries[i].szCommunity, sizeof entries[i].szCommunity)),
                                   0});
    };
    loadPairs(ACCESS_TRAP_RECEIVERS, record.nTrapReceiverCount, record.TrapReceiverTable);
    loadPairs(ACCESS_DEPENDENT_AGENTS, record.nDependentAgentCount, record.DependentAgentTable);
}

// N is deduced from the array itself, so a plain pointer does not compile here. Clearing the field
// first keeps the tail of a longer old text from staying behind a shorter new one.
template <std::size_t N>
void Store(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    CopyField(field, text.c_str());
}

// Rows past a count are cleared, so a deleted community is not left behind.
void StoreRows(UpsBuffer& record) {
    const auto& managers = rows[ACCESS_MANAGERS];
    // The count is rebuilt while rows are stored. With two managers, entries 0 and 1 are written,
    // the count ends at 2 and the entries from 2 on are zeroed.
    record.nManagerCount = 0;
    for (int i = 0; i < MAX_MANAGER; ++i) {
        AuthorizedManagerEntry& e = record.ManagerTable[i];
        if (i >= static_cast<int>(managers.size())) {
            std::memset(&e, 0, sizeof e);
            continue;
        }
        Store(e.szIp, managers[i].address);
        Store(e.szCommunity, managers[i].community);
        e.nAccess = managers[i].access;
        ++record.nManagerCount;
    }
    // Takes the count by reference, so the record's own field is counted up as the entries are
    // filled.
    auto storePairs = [](const std::vector<AccessRow>& from, int limit, int32_t& n, IpCommunityEntry* entries) {
        n = 0;
        for (int i = 0; i < limit; ++i) {
            if (i >= static_cast<int>(from.size())) {
                std::memset(&entries[i], 0, sizeof entries[i]);
                continue;
            }
            Store(entries[i].szIp, from[i].address);
            Store(entries[i].szCommunity, from[i].community);
            ++n;
        }
    };
    storePairs(rows[ACCESS_TRAP_RECEIVERS], MAX_TRAP_RECEIVER, record.nTrapReceiverCount, record.TrapReceiverTable);
    storePairs(rows[ACCESS_DEPENDENT_AGENTS], MAX_DEPENDENT_AGENT, record.nDependentAgentCount,
               record.DependentAgentTable);
}

std::string EntryText(Widget entry) { return TruncateSpace(GetTextString(entry)); }

void SetEntry(Widget entry, const std::string& text) { SetTextString(entry, text.c_str()); }

// The access list and the entry its choice goes into.
const ChoicePopup kAccessPopup{&auth_access_shell, &auth_access_list, &auth_access_e};

// Warns and returns true when no row fits, so callers just return. It is asked when Add is pressed
// and once more in RowDialogOk, right before the row is appended.
bool TableFull(int table) {
    if (static_cast<int>(rows[table].size()) < AccessTableLimit(table)) return false;
    char text[96];
    std::snprintf(text, sizeof text, "The table holds at most %d rows", AccessTableLimit(table));
    popup_warning_message(text);
    return true;
}

// The row dialog's OK: the checked texts replace or join the table shown.
void RowDialogOk(Widget dialog, const AccessRow& typed, const char* firstColumn, const std::string& first,
                 const char* secondColumn, const std::string& second) {
    // Both columns are checked before anything changes, and the first problem found is the one
    // shown. The return leaves the row dialog open with its texts, ready for correction.
    for (const std::string& problem : {AccessColumnProblem(firstColumn, first, ACCESS_FIRST_WIDTH),
                                       AccessColumnProblem(secondColumn, second, ACCESS_SECOND_WIDTH)})
        if (!problem.empty()) {
            popup_warning_message(problem.c_str());
            return;
        }
    std::vector<AccessRow>& table = rows[access_type];
    // Index of the row added or replaced; -1 means the table did not change and the lists need no
    // refill.
    int at = -1;
    if (active_type == 0) {
        if (TableFull(access_type)) return;
        table.push_back(typed);
        at = static_cast<int>(table.size()) - 1;
    } else if (active_type == 1) {
        // The selection is read afresh instead of being remembered from the Edit button. If it is
        // empty or past the end of the table, nothing is replaced and the dialog still closes.
        const std::vector<int> selected = Selected(view_list);
        if (!selected.empty() && selected[0] < static_cast<int>(table.size())) {
            at = selected[0];
            AccessRow& row = table[static_cast<std::size_t>(at)];
            if (access_type == ACCESS_MANAGERS) {
                row.community = typed.community;
                row.access = typed.access;
            } else {
                row.address = typed.address;
                row.community = typed.community;
            }
        }
    }
    if (at >= 0) {
        ShowRows(access_type);
        // The row is selected after the refill, since the position has to refer to the new list
        // contents.
        if (active_type == 1) SelectRow(view_list, at);
    }
    if (dialog) XtUnmanageChild(dialog);
    TimerCanRun = network_level;
}

// Opens a row dialog one level below the dialog.
void OpenRowDialog(Widget dialog) {
    // A dialog at level 0 opens its row dialogs at 2, and one at level 2 opens them at 3.
    TimerCanRun = network_level == 0 ? 2 : 3;
    if (dialog) XtManageChild(dialog);
}

void Forget() {
    ZL_FORGET_WIDGETS(ZL_NETWORK_WIDGETS)
    auth_access_list = nullptr;
    network_shell = nullptr;
    for (auto& table : rows) table.clear();
    access_type = ACCESS_MANAGERS;
    active_type = 0;
}

}  // namespace

// Codes other than 1 and 2 show as "Read/Write". A stored 7 therefore reads "Read/Write" in the
// row dialog, and confirming that dialog turns it into 3.
const char* AccessText(int access) { return ChoiceText(kAccessKinds, access == 1 || access == 2 ? access : 3, ""); }

// The codes start at 1, which leaves 0 free to mean that the text matched none of them.
int AccessCode(const std::string& text) { return ChoiceCode(kAccessKinds, text, 0); }

std::string AccessRowText(const std::string& first, const std::string& second) {
    // Two full columns need 15 + 1 + 63 characters and the NUL, 80 bytes of the 86 here; snprintf
    // cuts longer texts. The widths in the format only pad: "public" gets 9 blanks, then the
    // separating one, and "Read/Write" gets 6 after it.
    char text[ACCESS_FIRST_WIDTH + ACCESS_SECOND_WIDTH + 8];
    std::snprintf(text, sizeof text, "%-15s %-16s", first.c_str(), second.c_str());
    return text;
}

std::string AccessHeadText(int table) {
    // A table number out of range borrows the nearest heading: -1 uses table 0 and 5 uses table 2.
    const AccessTableKind& kind = kTables[std::clamp(table, 0, 2)];
    char text[64];
    std::snprintf(text, sizeof text, "%-15s %s", kind.firstHead, kind.secondHead);
    return text;
}

// Writes into the caller's buffer, which must be writable and end in a NUL. A text of blanks alone
// becomes empty, as the test on n stops the loop at the start.
char* TruncateSpace(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    return text;
}

std::string TruncateSpace(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string AccessColumnProblem(const char* column, const std::string& text, int width) {
    std::string warning;
    // The size handed over is one more than the width, so the 15-character column passes 16.
    if (CheckFieldText(text, static_cast<std::size_t>(width) + 1, column, &warning) != 0) return warning;
    // The agent's table commands separate their fields with commas.
    if (text.find(',') != std::string::npos) return std::string(column) + ": no comma is allowed";
    return "";
}

void auth_access_list_create_cb(Widget widget, XtPointer, XtPointer) {
    auth_access_list = widget;
    ChoicePopupBind(widget, unmap_auth_access_shell_cb);
    FillChoiceList(widget, kAccessKinds, 3);
}

void popup_set_network_shell_cb(Widget, XtPointer client, XtPointer) {
    network_shell = static_cast<Widget>(client);
    // From the main window the dialog is a first-level one.
    network_level = TimerCanRun == 1 ? 0 : 2;
    // The level is worked out from the old TimerCanRun, so it has to be read before this
    // assignment: 1 gives level 0, other values give 2.
    TimerCanRun = network_level;
    if (network_shell) XtManageChild(network_shell);
    GetAuthorizedManager();
    GetTrapReceiver();
    GetDependentAgent();
    // Cleared even when there is no record, so rows from an earlier opening do not show up again.
    for (auto& table : rows) table.clear();
    if (lpUpsBuffer) LoadRows(*lpUpsBuffer);
    access_type = ACCESS_MANAGERS;
    for (int t = 0; t < 3; ++t) {
        // The three lists stay out of sight but are still refilled by ShowRows; the user sees
        // view_list alone.
        if (Widget hidden = *kTables[t].hidden) XtUnmanageChild(hidden);
        SetToggle(access_control[t], t == 0);
    }
    ShowHead(ACCESS_MANAGERS);
    // With access_type back at managers, the first pass fills view_list as well.
    for (int t = 0; t < 3; ++t) ShowRows(t);
}

void switch_access_control_cb(Widget, XtPointer client, XtPointer call) {
    // The client data points to an int holding the table number. A null pointer becomes -1 and is
    // turned away by the range test.
    const int t = client ? *static_cast<int*>(client) : -1;
    if (t < 0 || t > 2) return;
    // The toggle left also reports its change.
    const auto* toggle = static_cast<XmToggleButtonCallbackStruct*>(call);
    if (toggle && !toggle->set) return;
    // The rows live in the tables, so the edits of the table left survive.
    ShowRows(access_type);
    ShowHead(t);
    // Changed only now, because ShowRows above still had to refer to the table being left.
    access_type = t;
    ListSetRows(view_list, Texts(t));
}

void network_add_cb(Widget, XtPointer, XtPointer) {
    // Set ahead of the row dialog, whose OK reads it to decide that the typed row is appended.
    active_type = 0;
    if (TableFull(access_type)) return;
    if (access_type == ACCESS_MANAGERS) {
        SetEntry(auth_community_e, "public");
        SetEntry(auth_access_e, AccessText(1));
        OpenRowDialog(authorize_shell);
    } else {
        SetEntry(ip_address_e, "");
        SetEntry(community_e, "public");
        OpenRowDialog(ip_community_shell);
    }
}

void network_edit_cb(Widget, XtPointer, XtPointer) {
    active_type = 1;
    const std::vector<int> selected = Selected(view_list);
    const std::vector<AccessRow>& table = rows[access_type];
    // With several rows selected the first one is edited. The size test keeps a list position
    // without a matching row from being used as an index.
    if (selected.empty() || selected[0] >= static_cast<int>(table.size())) return;
    SelectRow(view_list, selected[0]);
    const AccessRow& row = table[static_cast<std::size_t>(selected[0])];
    if (access_type == ACCESS_MANAGERS) {
        SetEntry(auth_community_e, row.community);
        SetEntry(auth_access_e, AccessText(row.access));
        OpenRowDialog(authorize_shell);
    } else {
        SetEntry(ip_address_e, row.address);
        SetEntry(community_e, row.community);
        OpenRowDialog(ip_community_shell);
    }
}

void network_delete_cb(Widget, XtPointer, XtPointer) {
    active_type = 2;
    const std::vector<int> selected = Selected(view_list);
    std::vector<AccessRow>& table = rows[access_type];
    if (selected.empty()) return;
    // Goes from the highest index down so the remaining ones stay right. With rows 1 and 3
    // selected, erasing 1 first would move row 3 to place 2, and the next erase would hit its
    // neighbour.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if (*it < static_cast<int>(table.size())) table.erase(table.begin() + *it);
    ShowRows(access_type);
    // The row that moved up into the first deleted place becomes selected.
    if (selected[0] < static_cast<int>(table.size())) SelectRow(view_list, selected[0]);
}

void auth_ok_cb(Widget, XtPointer, XtPointer) {
    // Blanks at the end are cut from both texts first, because the access text must match one of
    // the three names exactly.
    const std::string community = EntryText(auth_community_e);
    const std::string accessText = EntryText(auth_access_e);
    const int access = AccessCode(accessText);
    if (access == 0) {
        popup_warning_message("Access must be Read Community, Write Community or Read/Write");
        return;
    }
    RowDialogOk(authorize_shell, AccessRow{"0.0.0.0", community, access}, "Community", community, "Access",
                accessText);
}

void ip_community_ok_cb(Widget, XtPointer, XtPointer) {
    const std::string address = EntryText(ip_address_e);
    const std::string community = EntryText(community_e);
    RowDialogOk(ip_community_shell, AccessRow{address, community, 0}, "IP Address", address, "Community",
                community);
}

void popup_auth_access_shell_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kAccessPopup); }

void unmap_auth_access_shell_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kAccessPopup, call); }

void network_ok_cb(Widget, XtPointer client, XtPointer) {
    for (int t = 0; t < 3; ++t) ShowRows(t);
    // The rows go into the record before the Add calls, which are given no rows of their own.
    if (lpUpsBuffer) StoreRows(*lpUpsBuffer);
    AddAuthorizedManager();
    AddTrapReceiver();
    AddDependentAgent();
    // A call without client data falls back on the shell remembered when the dialog was opened.
    Widget dialog = client ? static_cast<Widget>(client) : network_shell;
    if (dialog) XtUnmanageChild(dialog);
    TimerCanRun = LowerDialogLevel(network_level);
}

namespace {
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_NETWORK_WIDGETS)
    ZL_CALLBACK(auth_access_list_create_cb),
    ZL_CALLBACK(popup_set_network_shell_cb),
    ZL_CALLBACK(switch_access_control_cb),
    ZL_CALLBACK(network_add_cb),
    ZL_CALLBACK(network_edit_cb),
    ZL_CALLBACK(network_delete_cb),
    ZL_CALLBACK(network_ok_cb),
    ZL_CALLBACK(auth_ok_cb),
    ZL_CALLBACK(ip_community_ok_cb),
    ZL_CALLBACK(popup_auth_access_shell_cb),
    ZL_CALLBACK(unmap_auth_access_shell_cb),
};
}  // namespace

const CallbackList network_callbacks = MakeCallbackList("network", kCallbacks, Forget);
