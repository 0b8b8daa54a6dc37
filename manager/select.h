// The UPS list: the local UPS or a remote agent from remote.dat.
#pragma once

#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_SELECT_WIDGETS(W, A)                                                      \
    W(ups_head_create_cb, ups_head) W(ups_view_create_cb, ups_view)                  \
    W(host_name_e_create_cb, host_name_e)                                            \
    W(read_community_e_create_cb, read_community_e)                                  \
    W(write_community_e_create_cb, write_community_e)                                \
    W(description_e_create_cb, description_e)

ZL_DECLARE_WIDGETS(ZL_SELECT_WIDGETS)

// The list of remote agents, in the manager's working directory.
constexpr const char* REMOTE_AGENT_FILE = "remote.dat";
// It holds write communities: the suite's group reads it, nobody else.
constexpr unsigned REMOTE_AGENT_FILE_MODE = 0640;

// One row: "%-20s %-20s %-20s %s", the fields at columns 0, 21, 42 and 63.
constexpr int REMOTE_HOST_WIDTH = 20;
constexpr int REMOTE_COMMUNITY_WIDTH = 20;
constexpr int REMOTE_DESCRIPTION_WIDTH = 14;
constexpr int REMOTE_ROW_MAX = 77;  // without the newline
struct RemoteAgentEntry {
    std::string host, readCommunity, writeCommunity, description;
};
std::string RemoteAgentRowText(const RemoteAgentEntry& entry);
// The fields of a row, cut at their columns (the description at its width)
// and without the blanks that fill them.
RemoteAgentEntry RemoteAgentFields(const std::string& row);
// Why a typed entry is refused (a field too long for its column, or holding
// a control character); "" when it is fine.
std::string RemoteAgentProblem(const RemoteAgentEntry& entry);

// The pending action of the entry dialog: 0 add, 1 edit, 2 delete.
extern int ups_active_type;

// remote.dat into ups_view (each row whole or not at all), and back.
void ReadAgent();
void WriteAgent();
// The selected row's text into buffer (80 bytes): 1, or 0 with none selected.
int GetSelectUPS(char* buffer);

// The remote target chosen, written again into a segment "3" made anew.
void RewriteRemoteTarget();

// Callbacks bound by name in the widget tree.
void popup_ups_shell_cb(Widget widget, XtPointer client, XtPointer call);
void ups_add_cb(Widget widget, XtPointer client, XtPointer call);
void ups_edit_cb(Widget widget, XtPointer client, XtPointer call);
void ups_delete_cb(Widget widget, XtPointer client, XtPointer call);
void host_name_ok_cb(Widget widget, XtPointer client, XtPointer call);
void ups_select_cb(Widget widget, XtPointer client, XtPointer call);
void ups_local_cb(Widget widget, XtPointer client, XtPointer call);
