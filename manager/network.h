// The SNMP access tables: managers, trap receivers, dependent agents.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

#include "create.h"
#include "upsbuffer.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_NETWORK_WIDGETS(W, A)                                                         \
    W(network_view_create_cb, view_list)                                                 \
    W(network_manager_view_create_cb, authorized_manager_list)                           \
    W(network_trap_view_create_cb, trap_receiver_list)                                   \
    W(network_shutdown_view_create_cb, dependency_shutdown_list)                         \
    W(network_head_create_cb, network_head)                                              \
    A(access_control_create_cb, access_control, 3)                                       \
    W(authorize_shell_create_cb, authorize_shell)                                        \
    W(auth_community_e_create_cb, auth_community_e)                                      \
    W(auth_access_e_create_cb, auth_access_e)                                            \
    W(auth_access_shell_create_cb, auth_access_shell)                                    \
    W(ip_community_shell_create_cb, ip_community_shell)                                  \
    W(ip_address_e_create_cb, ip_address_e)                                              \
    W(community_e_create_cb, community_e)

ZL_DECLARE_WIDGETS(ZL_NETWORK_WIDGETS)

// The access list's selection box; its creation callback also binds the
// box's OK and Cancel and offers the three access texts.
extern Widget auth_access_list;
void auth_access_list_create_cb(Widget widget, XtPointer client, XtPointer call);

// The table shown: 0 managers, 1 trap receivers, 2 dependent agents.
constexpr int ACCESS_MANAGERS = 0;
constexpr int ACCESS_TRAP_RECEIVERS = 1;
constexpr int ACCESS_DEPENDENT_AGENTS = 2;
extern int access_type;
// The last row action: 0 add, 1 edit, 2 delete.
extern int active_type;

// Columns of a row: the first at most 15 characters, the second at most 63.
constexpr int ACCESS_FIRST_WIDTH = 15;
constexpr int ACCESS_SECOND_WIDTH = 63;
// Rows of each table.
constexpr int AccessTableLimit(int table) {
    return table == ACCESS_MANAGERS ? MAX_MANAGER : table == ACCESS_TRAP_RECEIVERS ? MAX_TRAP_RECEIVER
                                                                                   : MAX_DEPENDENT_AGENT;
}

// Access kinds: 1 "Read Community", 2 "Write Community", 3 "Read/Write".
const char* AccessText(int access);
// The kind of an access text; 0 for any other text.
int AccessCode(const std::string& text);
// "%-15s %-16s".
std::string AccessRowText(const std::string& first, const std::string& second);
// The header of a table, "%-15s %s".
std::string AccessHeadText(int table);
// Removes the blanks at the end of text in place; returns text.
char* TruncateSpace(char* text);
std::string TruncateSpace(std::string text);
// Why a column's text is refused (too long, ',' or a control character, which
// the agent's table commands cannot carry); "" when it is fine.
std::string AccessColumnProblem(const char* column, const std::string& text, int width);

// Callbacks bound by name in the widget tree.
void popup_set_network_shell_cb(Widget widget, XtPointer client, XtPointer call);
void switch_access_control_cb(Widget widget, XtPointer client, XtPointer call);
void network_add_cb(Widget widget, XtPointer client, XtPointer call);
void network_edit_cb(Widget widget, XtPointer client, XtPointer call);
void network_delete_cb(Widget widget, XtPointer client, XtPointer call);
void network_ok_cb(Widget widget, XtPointer client, XtPointer call);
void auth_ok_cb(Widget widget, XtPointer client, XtPointer call);
void ip_community_ok_cb(Widget widget, XtPointer client, XtPointer call);
void popup_auth_access_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_auth_access_shell_cb(Widget widget, XtPointer client, XtPointer call);
