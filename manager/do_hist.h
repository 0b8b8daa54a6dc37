// The log views (event, data, trap: 20 records a page), delete and purge, the
// log settings dialog and the shared date dialog that the purge, the event
// chart and the power-event analysis open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <X11/Intrinsic.h>

#include "create.h"

// The dialogs' widgets: W(create callback, global).
#define ZL_DO_HIST_WIDGETS(W, A)                                                                         \
    W(event_view_shell_create_cb, event_view_shell) W(data_view_shell_create_cb, data_view_shell)        \
    W(trap_view_shell_create_cb, trap_view_shell)                                                        \
    W(event_view_create_cb, event_view) W(data_view_create_cb, data_view) W(trap_view_create_cb, trap_view) \
    W(event_header_create_cb, event_header) W(data_header_create_cb, data_header)                        \
    W(trap_header_create_cb, trap_header)                                                                \
    W(show_event_home_create_cb, event_home) W(show_event_previous_create_cb, event_previous)            \
    W(show_event_next_create_cb, event_next) W(show_event_end_create_cb, event_end)                      \
    W(show_event_delete_create_cb, event_delete)                                                         \
    W(show_data_home_create_cb, data_home) W(show_data_previous_create_cb, data_previous)                \
    W(show_data_next_create_cb, data_next) W(show_data_end_create_cb, data_end)                          \
    W(show_data_delete_create_cb, data_delete)                                                           \
    W(show_trap_home_create_cb, trap_home) W(show_trap_previous_create_cb, trap_previous)                \
    W(show_trap_next_create_cb, trap_next) W(show_trap_end_create_cb, trap_end)                          \
    W(show_trap_delete_create_cb, trap_delete)                                                           \
    W(record_interval_create_cb, record_interval) W(record_int_s_create_cb, record_interval_s)           \
    W(max_data_size_create_cb, max_data_size) W(max_event_size_create_cb, max_event_size)                \
    W(purge_date_shell_create_cb, purge_date_shell)                                                      \
    W(purge_begin_mm_create_cb, purge_begin_mm) W(purge_begin_dd_create_cb, purge_begin_dd)              \
    W(purge_begin_yy_create_cb, purge_begin_yy) W(purge_begin_hh_create_cb, purge_begin_hh)              \
    W(purge_begin_mi_create_cb, purge_begin_mi)                                                          \
    W(purge_end_mm_create_cb, purge_end_mm) W(purge_end_dd_create_cb, purge_end_dd)                      \
    W(purge_end_yy_create_cb, purge_end_yy) W(purge_end_hh_create_cb, purge_end_hh)                      \
    W(purge_end_mi_create_cb, purge_end_mi)                                                              \
    W(purge_ok_b_create_cb, purge_ok_b) W(purge_cancel_b_create_cb, purge_cancel_b)

ZL_DECLARE_WIDGETS(ZL_DO_HIST_WIDGETS)

// The log settings dialog, stored when it opens; the remote purge question
// opens over it.
extern Widget history_shell;

// ---- View state ----
constexpr int LOG_PAGE_RECORDS = 20;
// Position states of a view.
constexpr int VIEW_FIRST = 1, VIEW_MIDDLE = 2, VIEW_LAST = 3, VIEW_ONLY = 4;
// 1-based number of the first record on each view's page.
extern int event_page_start_pos, data_page_start_pos, trap_page_start_pos;
extern int wmz_event_pos, wmz_data_pos, wmz_trap_pos;
// Each view keeps its own byte position, just after the last record shown:
// paging one view never moves another.
extern long event_file_pos, data_file_pos, trap_file_pos;

// Up to 20 whole records back to back.
struct LogPage {
    int length = 0;
    int rows = 0;
    std::string text;  // rows x length bytes
    const char* Record(int row) const { return text.data() + static_cast<std::size_t>(row) * length; }
};

// The next page of the log chosen by the length (70 event, 60 data, any
// other trap) from *filePos, which advances by one length per record read.
// false when there is no record left there (or the log cannot be counted);
// a failed read ends the page with the records read before it.
bool get_log_page(int length, long* filePos, LogPage* page);

// One row of each view as the operator sees it.
std::string EventRow(const char* record, int dateFormat);
std::string DataRow(const char* record, int dateFormat, int celsius);
std::string TrapRow(const char* record, int dateFormat);
// A trap's description from its kind digit and alarm flags (cut to 30).
std::string TrapDescription(char kind, uint32_t flags);
constexpr int ALARM_NAME_COUNT = 32;
extern const char* const szAlarm[ALARM_NAME_COUNT];
// The headers.
std::string EventHeader();
std::string DataHeader(int celsius);
std::string TrapHeader();

void InsertEventList(const LogPage& page);
void InsertDataList(const LogPage& page);
void InsertTrapList(const LogPage& page);
void wmz_event_check_button();
void wmz_data_check_button();
void wmz_trap_check_button();

// The record a delete removes (page start and row from 1; from 0), and the
// page start once the log holds n records.
int DeleteTarget(int pageStart, int row);
int PageStartAfterDelete(int pageStart, int n);

// ---- Dates ----
// mm/dd/yyyy texts compared as yyyymmdd: negative, 0 or positive.
int CompDate(const char* a, const char* b);
// Month, day and year of mm/dd/yyyy (atoi at 0, 3, 6); 1.
int GetDate(const char* text, int* month, int* day, int* year);
// "%02d/%02d/%4d" of a date whose year has at most four digits.
std::string DateText(int month, int day, int year);
// A range typed into the date dialog: 0, or -1 with the warning ("Invalid
// date: ..." for the first bad date, "from date: ... can not be greater than
// to date: ..." for a reversed range). Years outside 1..9999 and days below 1
// are invalid too, so every date stays ten characters.
int CheckDateRange(const int from[3], const int to[3], std::string* warning);

// ---- The shared date dialog ----
// Removes whatever an earlier opening bound to OK and Cancel, then binds
// these (null: no action).
void DateDialogBind(XtCallbackProc ok, XtPointer okData, XtCallbackProc cancel, XtPointer cancelData);
void DateDialogFill(int fromMonth, int fromDay, int fromYear, int toMonth, int toDay, int toYear);
// The six fields read with atoi: from month, day, year, to month, day, year.
void DateDialogRead(int from[3], int to[3]);
// Today's month (1..12), day and year.
void Today(int* month, int* day, int* year);

// ---- Delete and purge ----
// The real uid decides who may delete and purge, whatever the record says
// (a seam for tests).
extern uid_t (*HistRealUid)();
constexpr const char* LOGIN_AS_ROOT_TEXT = "You must login as root.\n";
// Removes the records dated from..to (mm/dd/yyyy, both included) from one of
// the suite's three logs of that length, in whole records, through a fresh
// temporary file beside it renamed over it in one step. 0, or -1 with the
// log as it was (an error-log line says why).
int purge(const char* path, const char* from, const char* to, int length);

// ---- Event records for the chart and the analysis ----
// Calls each with every whole event record from index `first` on (local:
// read in large blocks from the suite's event log; remote: one request per
// record); stops early when each returns false. The count visited.
long ForEachEventRecord(long first, const std::function<bool(const char* record)>& each);

// ---- Callbacks bound by name (the tree) or by code (the date dialog) ----
#define ZL_HIST_CALLBACK(name) void name(Widget widget, XtPointer client, XtPointer call);
ZL_HIST_CALLBACK(popup_event_view_shell_cb)
ZL_HIST_CALLBACK(popup_data_view_shell_cb)
ZL_HIST_CALLBACK(popup_trap_view_shell_cb)
ZL_HIST_CALLBACK(show_event_home_cb)
ZL_HIST_CALLBACK(show_event_previous_cb)
ZL_HIST_CALLBACK(show_event_next_cb)
ZL_HIST_CALLBACK(show_event_end_cb)
ZL_HIST_CALLBACK(show_event_delete_cb)
ZL_HIST_CALLBACK(show_data_home_cb)
ZL_HIST_CALLBACK(show_data_previous_cb)
ZL_HIST_CALLBACK(show_data_next_cb)
ZL_HIST_CALLBACK(show_data_end_cb)
ZL_HIST_CALLBACK(show_data_delete_cb)
ZL_HIST_CALLBACK(show_trap_home_cb)
ZL_HIST_CALLBACK(show_trap_previous_cb)
ZL_HIST_CALLBACK(show_trap_next_cb)
ZL_HIST_CALLBACK(show_trap_end_cb)
ZL_HIST_CALLBACK(show_trap_delete_cb)
// Client data: the log settings dialog.
ZL_HIST_CALLBACK(popup_log_shell_cb)
ZL_HIST_CALLBACK(record_interval_cb)
ZL_HIST_CALLBACK(record_int_value_changed_cb)
ZL_HIST_CALLBACK(log_ok_cb)
ZL_HIST_CALLBACK(log_default_cb)
// Client data: "DATA", "EVENT", "TRAP" or "DRAW".
ZL_HIST_CALLBACK(popup_purge_date_shell_cb)
// Client data: a text whose first character is 'D', 'E' or 'T'.
ZL_HIST_CALLBACK(purge_cb)
ZL_HIST_CALLBACK(purge_cancel)
ZL_HIST_CALLBACK(purge_remote_data_cb)
ZL_HIST_CALLBACK(purge_remote_event_cb)
#undef ZL_HIST_CALLBACK
// The remote purge question once it was made (named "Purge"), or null.
Widget PurgeQuestion();

// Back to the start state (tests).
void ResetHistState();

// The analysis window's drawing, called by the refresh while it is open.
void wmzAnalyze();
