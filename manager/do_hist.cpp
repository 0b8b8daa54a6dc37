/*
 * Shows the event, data and trap logs one page at a time in list widgets, deletes single records,
 * purges date ranges and edits the log settings. Callbacks pick one of three table rows and hand
 * it to the shared Open, Next, Previous, Home, End and Delete, which read a page with
 * get_log_page, turn its records into text rows and set the buttons. Position and state live in
 * globals that the table points to. Purging goes through a date dialog shared with the event
 * chart, so its buttons are bound anew before each use. TimerCanRun is moved on opening and put
 * back on closing.
 */
#include "do_hist.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "do_chart.h"
#include "errorlog.h"
#include "files.h"
#include "gauge.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_DO_HIST_WIDGETS)

Widget history_shell = nullptr;

// The page start is the 1-based number of the first record on the page, while the file position is
// the byte offset just past the last record read. A page that starts at record s and is read whole
// leaves the position at (s - 1 + rows) * length, so code that moves one must move the other.
int event_page_start_pos = 1, data_page_start_pos = 1, trap_page_start_pos = 1;
int wmz_event_pos = VIEW_FIRST, wmz_data_pos = VIEW_FIRST, wmz_trap_pos = VIEW_FIRST;
long event_file_pos = 0, data_file_pos = 0, trap_file_pos = 0;

// The user check goes through this pointer so that another function can stand in for getuid;
// ResetHistState puts getuid back. It yields the real user, not the effective one, so a
// set-user-ID start by an ordinary user does not count as root.
uid_t (*HistRealUid)() = getuid;

// Indexed by bit number of the trap flags, so the order is part of the record format. The empty
// names at the end fill the table up to 32 entries, which lets TrapDescription index it with
// whatever bit it finds.
const char* const szAlarm[ALARM_NAME_COUNT] = {
    "Battery Bad",          "On Battery",         "Low Battery",
    "Depleted Battery",     "Temperature Bad",    "Input Bad",
    "Output Bad",           "Output Overload",    "On Bypass",
    "Bypass Bad",           "Output Off As Requested", "UPS Off As Requested",
    "Charger Failed",       "UPS Output Off",     "UPS System Off",
    "Fan Failure",          "Fuse Failure",       "General Fault",
    "Diagnostic Test Failed", "Communication Lost", "Awaiting Power",
    "Shutdown Pending",     "Shutdown Imminent",  "Test In Progress",
    "", "", "", "", "", "", "", "",
};

namespace {

constexpr const char* TAG = "do_hist";

// The record shown (a record of zeros while there is none).
const UpsBuffer& Shown() {
    // Static, because a reference to it is returned. With no record, the zeros give date format 0
    // and a Celsius flag of 0, which DataRow and DataHeader both take as Fahrenheit.
    static const UpsBuffer blank{};
    return lpUpsBuffer ? *lpUpsBuffer : blank;
}

// Bytes [from, from + n) of a record as text, stopping at a NUL.
std::string Cut(const char* record, int from, int n) {
    std::string out;
    for (int i = 0; i < n && record[from + i] != '\0'; ++i) out.push_back(record[from + i]);
    return out;
}

// The record's date (10 characters at `at`) in the preferred order; the text
// as it stands when it is not three numbers.
std::string ShownDate(const char* record, int at, int dateFormat) {
    // A record shorter than this yields a shorter text. Numbers that parse but do not fit two, two
    // and four digits also fall back to the raw text, so a damaged record still shows what it
    // holds.
    const std::string raw = Cut(record, at, 10);
    int m = 0, d = 0, y = 0;
    if (std::sscanf(raw.c_str(), "%d/%d/%d", &m, &d, &y) != 3 || m < 0 || m > 99 || d < 0 || d > 99 || y < 0 ||
        y > 9999)
        return raw;
    return FormatDate(m, d, y, dateFormat);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut. The format attribute on the declaration lets the compiler
// check the arguments against the format.
std::string Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// ---- Rows ----

std::string EventRow(const char* record, int dateFormat) {
    // Bytes 4..66: date, time and the bracketed text with its '[' blanked.
    std::string rest = Cut(record, 14, 53);
    // This is byte 26 of the record. After a 10-character date the blanked bracket sits in column
    // 22 and the text begins in column 23, which is where EventHeader places EVENT TYPE (10 + 2 +
    // 8 + 3).
    if (rest.size() > 12 && rest[12] == '[') rest[12] = ' ';
    return ShownDate(record, 4, dateFormat) + rest;
}

// Cuts the record at fixed byte offsets and pads each piece to the widths used by DataHeader, so a
// width changed in one must be changed in the other. The temperature is taken as stored in
// Celsius. The Fahrenheit value is truncated, not rounded: 21 gives 69.8 and shows as 069.
std::string DataRow(const char* record, int dateFormat, int celsius) {
    int temperature = std::atoi(Cut(record, 44, 3).c_str());
    if (celsius == 0) temperature = static_cast<int>(temperature * 9.0 / 5.0 + 32.0);
    return Printf("%-10s  %-5s  %-4s  %-5s  %-6s  %-4s  %-5s  %-4s  %03d", ShownDate(record, 0, dateFormat).c_str(),
                  Cut(record, 11, 5).c_str(), Cut(record, 17, 3).c_str(), Cut(record, 21, 3).c_str(),
                  Cut(record, 25, 4).c_str(), Cut(record, 30, 4).c_str(), Cut(record, 35, 4).c_str(),
                  Cut(record, 40, 3).c_str(), temperature);
}

// Only the lowest set bit is named. Flags of 6 have bits 1 and 2 set, so kind '3' gives "Add On
// Battery" and the low battery bit goes unmentioned. Kinds '3' and '4' with no flag set, and
// unknown kinds, give an empty text.
std::string TrapDescription(char kind, uint32_t flags) {
    int bit = -1;
    for (int b = 0; b < 32; ++b)
        if (flags & (1u << b)) {
            bit = b;
            break;
        }
    std::string text;
    switch (kind) {
    case '1':
        text = "On Battery";
        break;
    case '2':
        text = "Test Completely";
        break;
    case '3':
        if (bit >= 0) text = std::string("Add ") + szAlarm[bit];
        break;
    case '4':
        if (bit >= 0) text = std::string("Remove ") + szAlarm[bit];
        break;
    default:
        break;
    }
    // The longest text, "Remove Output Off As Requested", is exactly 30 characters, so the column
    // width holds every current name; a longer new name would be cut.
    return text.substr(0, 30);
}

// The kind is the single character at byte 61 and the flags are hexadecimal text from byte 63.
// Text that is not hexadecimal parses as 0, which means no flag set. The widths must match those
// in TrapHeader.
std::string TrapRow(const char* record, int dateFormat) {
    const std::string flags = Cut(record, 63, 10);
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 16));
    return Printf("%-10s %-8s %-20s %-30s", ShownDate(record, 0, dateFormat).c_str(), Cut(record, 11, 8).c_str(),
                  Cut(record, 20, 20).c_str(), TrapDescription(record[61], mask).c_str());
}

std::string EventHeader() { return Printf("%-10s  %-8s   %s", "DATE", "TIME", "EVENT TYPE"); }

std::string DataHeader(int celsius) {
    return Printf("%-10s  %-5s  %-4s  %-5s  %-6s  %-4s  %-5s  %-4s  %s", "DATE", "TIME", "IN-V", "OUT-V", "BATT-V",
                  "IN-F", "OUT-F", "LOAD", celsius == 1 ? "TEMP(C)" : "TEMP(F)");
}

std::string TrapHeader() { return Printf("%-10s %-8s %-20s %-30s", "DATE", "TIME", "HOST", "DESCRIPTION"); }

// ---- Pages ----

namespace {

// The record length doubles as the log's identity here, in ReadOne and in purge, so the three
// lengths must stay different from one another. Any other length is taken as the trap log.
int CountOf(int length) {
    if (length == EVENT_LOG_RECORD) return GetEventLogRecords();
    if (length == DATA_LOG_RECORD) return GetDataLogRecords();
    return GetTrapLogRecords();
}

int ReadOne(int length, char* buffer, int n) {
    if (length == EVENT_LOG_RECORD) return GetEventLogData(buffer, n);
    if (length == DATA_LOG_RECORD) return GetDataLogData(buffer, n);
    return GetTrapLogData(buffer, n);
}

}  // namespace

// Reads up to one page of records starting at the file position and moves the position past those
// read. False means there is nothing to show: a failed count, a position at or past the end, or a
// first record that could not be read. The page is emptied before anything can fail, so a caller
// that wants to keep its old page must pass a fresh one, as ShowPage does.
bool get_log_page(int length, long* filePos, LogPage* page) {
    page->length = length;
    page->rows = 0;
    page->text.clear();
    const int n = CountOf(length);
    if (n < 0) return false;
    // Only whole records from a record boundary: a position left inside a
    // record (never made here) starts at the record it lies in.
    long at = *filePos / length;
    // The count is taken afresh for each page, so a log that grew or shrank since the last page is
    // paged by its present size.
    long left = static_cast<long>(n) - at;
    if (left <= 0) return false;
    if (left > LOG_PAGE_RECORDS) left = LOG_PAGE_RECORDS;
    page->text.assign(static_cast<std::size_t>(left) * length, ' ');
    // One byte longer than a record and cleared before each read, so the text is terminated even
    // when the record fills its whole length.
    std::vector<char> one(static_cast<std::size_t>(length) + 1);
    for (long i = 0; i < left; ++i) {
        std::memset(one.data(), 0, one.size());
        const int got = ReadOne(length, one.data(), static_cast<int>(at + i));
        // A failed read ends the page early; the rows read so far are kept, and the position
        // advances by those rows only, so the next page begins with the record that failed.
        if (got <= 0) break;
        // A remote text shorter than the record is padded, never torn.
        const std::size_t size = strnlen(one.data(), static_cast<std::size_t>(length));
        // A local record is copied at full length, NUL bytes included, because Delete later
        // compares it byte for byte with the log. For a remote one the blanks assigned above
        // remain after the text.
        std::memcpy(&page->text[static_cast<std::size_t>(i) * length], one.data(),
                    type == ACCESS_REMOTE ? size : static_cast<std::size_t>(length));
        ++page->rows;
    }
    page->text.resize(static_cast<std::size_t>(page->rows) * length);
    *filePos = (at + page->rows) * length;
    return page->rows > 0;
}

namespace {

// The rows are built in page order, so list row r stands for page record r - 1. Delete relies on
// this when it looks up the chosen record.
void Insert(Widget list, const LogPage& page, const std::function<std::string(const char*)>& row) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.rows; ++i) rows.push_back(row(page.Record(i)));
    if (list) ListSetRows(list, rows);
}

}  // namespace

void InsertEventList(const LogPage& page) {
    const int format = Shown().nDateFormat;
    Insert(event_view, page, [&](const char* r) { return EventRow(r, format); });
}

void InsertDataList(const LogPage& page) {
    // The settings are read once per page. If the date order or the temperature unit changes, rows
    // already in the list keep the old form until the page is read again.
    const int format = Shown().nDateFormat, celsius = Shown().nTempCelsius;
    Insert(data_view, page, [&](const char* r) { return DataRow(r, format, celsius); });
}

void InsertTrapList(const LogPage& page) {
    const int format = Shown().nDateFormat;
    Insert(trap_view, page, [&](const char* r) { return TrapRow(r, format); });
}

namespace {

void CheckButtons(int state, Widget home, Widget previous, Widget next, Widget end) {
    // All four are switched on first, so the tests below only need to switch off what the state
    // rules out, and nothing lingers from the previous state. VIEW_ONLY passes both tests and ends
    // with all four off.
    for (Widget w : {home, previous, next, end})
        if (w) XtSetSensitive(w, True);
    auto off = [](Widget w) {
        if (w) XtSetSensitive(w, False);
    };
    if (state == VIEW_FIRST || state == VIEW_ONLY) {
        off(home);
        off(previous);
    }
    if (state == VIEW_LAST || state == VIEW_ONLY) {
        off(end);
        off(next);
    }
}

}  // namespace

void wmz_event_check_button() { CheckButtons(wmz_event_pos, event_home, event_previous, event_next, event_end); }
void wmz_data_check_button() { CheckButtons(wmz_data_pos, data_home, data_previous, data_next, data_end); }
void wmz_trap_check_button() { CheckButtons(wmz_trap_pos, trap_home, trap_previous, trap_next, trap_end); }

// Turns a 1-based page start and a 1-based list row into a 0-based record index, hence the 2. With
// the page starting at record 41, row 3 is the 43rd record, index 42.
int DeleteTarget(int pageStart, int row) { return pageStart + row - 2; }

// Takes the count left after the delete. If the last page lost its only record, the start now lies
// past the end and moves back by one page: a start of LOG_PAGE_RECORDS + 1 with LOG_PAGE_RECORDS
// left becomes 1. An empty log also gives 1, never 0 or less.
int PageStartAfterDelete(int pageStart, int n) {
    if (pageStart > n) pageStart -= LOG_PAGE_RECORDS;
    return pageStart < 1 ? 1 : pageStart;
}

// ---- The three views, one table row each ----

namespace {

// Everything in which the three views differ. The widget members point to the widget variables and
// not to the widgets, because those are still null when the table is built and are filled in
// later.
struct LogView {
    int length;
    Widget *shell, *list, *header, *home, *previous, *next, *end;
    int* pageStart;
    int* state;
    long* filePos;
    int (*count)();
    int (*remove)(int, int);
    void (*insert)(const LogPage&);
    void (*buttons)();
    const char* emptyText;
    // The values given to TimerCanRun when the view opens and when it turns out to be empty.
    int levelOpen, levelEmpty;
    LogPage shown;  // the records on the page, for the delete check
};

// The values are matched by position with the members of LogView, and the three accessors below
// rely on the order of the rows. A new member or row has to be fitted into both.
LogView gViews[] = {
    {EVENT_LOG_RECORD, &event_view_shell, &event_view, &event_header, &event_home, &event_previous, &event_next,
     &event_end, &event_page_start_pos, &wmz_event_pos, &event_file_pos, GetEventLogRecords, DeleteEventLogRecord,
     InsertEventList, wmz_event_check_button, "No Event log data.", 2, 0, {}},
    {DATA_LOG_RECORD, &data_view_shell, &data_view, &data_header, &data_home, &data_previous, &data_next, &data_end,
     &data_page_start_pos, &wmz_data_pos, &data_file_pos, GetDataLogRecords, DeleteDataLogRecord, InsertDataList,
     wmz_data_check_button, "No Data log data.", 2, 0, {}},
    {TRAP_LOG_RECORD, &trap_view_shell, &trap_view, &trap_header, &trap_home, &trap_previous, &trap_next, &trap_end,
     &trap_page_start_pos, &wmz_trap_pos, &trap_file_pos, GetTrapLogRecords, DeleteTrapLogRecord, InsertTrapList,
     wmz_trap_check_button, "No Local Trap log data.", 0, 1, {}},
};
LogView& EventView() { return gViews[0]; }
LogView& DataView() { return gViews[1]; }
LogView& TrapView() { return gViews[2]; }

// Reads the page at the view's position; shown when there is one.
bool ShowPage(LogView& v) {
    // Read into a local page first: when the read fails, the list and the stored page both stay as
    // they were and still agree with each other.
    LogPage page;
    if (!get_log_page(v.length, v.filePos, &page)) return false;
    v.shown = page;
    v.insert(page);
    return true;
}

void Open(LogView& v) {
    *v.pageStart = 1;
    // A failed count is negative and falls under VIEW_ONLY; get_log_page then fails too and the
    // view is reported as empty.
    const int n = v.count();
    *v.state = n > LOG_PAGE_RECORDS ? VIEW_FIRST : VIEW_ONLY;
    TimerCanRun = v.levelOpen;
    *v.filePos = 0;
    // The page is read before the shell is managed, so an empty log brings up only the warning and
    // no empty window.
    if (!ShowPage(v)) {
        popup_warning_message(v.emptyText);
        TimerCanRun = v.levelEmpty;
        return;
    }
    if (*v.shell) XtManageChild(*v.shell);
    if (*v.header) {
        // The header is set on each opening because the temperature unit in the data log's heading
        // can have changed since the last one.
        if (v.length == EVENT_LOG_RECORD) SetLabelText(*v.header, EventHeader().c_str());
        else if (v.length == DATA_LOG_RECORD) SetLabelText(*v.header, DataHeader(Shown().nTempCelsius).c_str());
        else SetLabelText(*v.header, TrapHeader().c_str());
    }
    v.buttons();
}

void Next(LogView& v) {
    if (*v.state == VIEW_LAST || *v.state == VIEW_ONLY) return;
    *v.state = VIEW_MIDDLE;
    // The end is found by a read that brings nothing. The page on screen, its start and the file
    // position then stay put, and only the state turns to VIEW_LAST, which switches the Next and
    // End buttons off.
    if (ShowPage(v)) *v.pageStart += LOG_PAGE_RECORDS;
    else *v.state = VIEW_LAST;
    v.buttons();
}

void Previous(LogView& v) {
    if (*v.state == VIEW_FIRST || *v.state == VIEW_ONLY) return;
    *v.state = VIEW_MIDDLE;
    // Two pages back from the end of the page shown.
    *v.filePos -= 2L * LOG_PAGE_RECORDS * v.length;
    // A position that would fall before the log is held at 0, which also makes this the first
    // page. The page start is then derived from the position, so the two agree again.
    if (*v.filePos <= 0) {
        *v.filePos = 0;
        *v.state = VIEW_FIRST;
    }
    *v.pageStart = static_cast<int>(*v.filePos / v.length) + 1;
    ShowPage(v);
    v.buttons();
}

void Home(LogView& v) {
    if (*v.state == VIEW_FIRST || *v.state == VIEW_ONLY) return;
    *v.state = VIEW_FIRST;
    *v.filePos = 0;
    *v.pageStart = 1;
    ShowPage(v);
    v.buttons();
}

void End(LogView& v) {
    if (*v.state == VIEW_LAST || *v.state == VIEW_ONLY) return;
    *v.state = VIEW_LAST;
    const int n = v.count();
    if (n >= 0) {
        // The last page is always a full one if the log has enough records, so it can overlap the
        // page before it: if a page held 20, a log of 45 would end with records 26 to 45.
        long first = static_cast<long>(n) - LOG_PAGE_RECORDS;
        if (first < 0) first = 0;
        *v.filePos = first * v.length;
        *v.pageStart = static_cast<int>(first) + 1;
        ShowPage(v);
    }
    v.buttons();
}

bool RootMayEdit() {
    if (HistRealUid() == 0) return true;
    popup_warning_message(LOGIN_AS_ROOT_TEXT);
    return false;
}

// Removes the first selected record, then reads the page again. The reread also happens after a
// refusal or a failed removal, so that the operator sees the log as it now stands.
void Delete(LogView& v) {
    if (!RootMayEdit()) return;
    const std::vector<int> selected = *v.list ? ListSelected(*v.list) : std::vector<int>{};
    if (selected.empty()) return;
    const int row = selected.front();
    const int target = DeleteTarget(*v.pageStart, row);
    // The row must lie on the stored page, or Record(row - 1) below would read outside its text.
    if (type != ACCESS_REMOTE && row >= 1 && row <= v.shown.rows) {
        // The log may have moved under the page (the monitor appends and
        // shortens it): only the record the operator chose is removed.
        std::vector<char> now(static_cast<std::size_t>(v.length) + 1, '\0');
        // The target is an index, and a record removed at the front of the log would shift every
        // index after it. Comparing the record's bytes with the stored page detects that before
        // anything is removed.
        const bool same = ReadOne(v.length, now.data(), target) == 1 &&
                          std::memcmp(now.data(), v.shown.Record(row - 1), static_cast<std::size_t>(v.length)) == 0;
        if (!same) popup_warning_message("The log has changed since the page was read; nothing was deleted.");
        else if (v.remove(target, v.length) != 1)
            popup_warning_message("The record could not be deleted; the log is unchanged.");
    }
    const int n = v.count();
    *v.pageStart = PageStartAfterDelete(*v.pageStart, n < 0 ? 0 : n);
    *v.filePos = static_cast<long>(*v.pageStart - 1) * v.length;
    if (!ShowPage(v) && *v.list) {
        // The stored page is emptied together with the list, so a later delete finds no row it
        // could match.
        v.shown = LogPage{};
        ListSetRows(*v.list, {});
    }
}

// ---- Purge ----

// The suite's log of that length; none for any other path.
bool SuiteLog(const char* path, int length) {
    // Path and length must match as a pair: the length sets the step through the file and where
    // the date is looked for, so one log's length on another log's path would tear its records.
    if (!path) return false;
    return (length == EVENT_LOG_RECORD && std::strcmp(path, MANAGER_EVENT_LOG) == 0) ||
           (length == DATA_LOG_RECORD && std::strcmp(path, MANAGER_DATA_LOG) == 0) ||
           (length == TRAP_LOG_RECORD && std::strcmp(path, MANAGER_TRAP_LOG) == 0);
}

// yyyymmdd of a mm/dd/yyyy text as CompDate orders it.
void DateKey(const char* date, char key[8]) {
    // "07/04/2025" becomes "20250704", so that comparing bytes compares dates. The key has no
    // terminating NUL, and ten readable bytes are needed at the date.
    std::memcpy(key, date + 6, 4);
    std::memcpy(key + 4, date, 2);
    std::memcpy(key + 6, date + 3, 2);
}

// A fresh, uniquely named file beside the log, owned and moded like it.
int CreateUniqueBeside(const char* path, const struct stat& like, std::string* temp) {
    *temp = std::string(path) + ".XXXXXX";
    // mkostemp replaces the X's in the string itself, so the caller gets the real name through
    // temp. The same directory keeps the file on the same file system, which a rename onto the log
    // requires.
    const int fd = mkostemp(temp->data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (fchown(fd, like.st_uid, like.st_gid) != 0) {
        // Not root: the copy stays ours, with the old mode.
    }
    // mkostemp creates the file with mode 0600. Without the old mode, processes that could read or
    // append to the log before the purge might be shut out after it.
    if (fchmod(fd, like.st_mode & 0777) != 0) {
        close(fd);
        unlink(temp->c_str());
        return -1;
    }
    return fd;
}

void PurgeFailed(const char* path) {
    char text[400];
    std::snprintf(text, sizeof text, "Can't not pruge %.300s file\n", path ? path : "");
    WriteErrorLog(TAG, text);
}

}  // namespace

// Copies the records outside the date range, both ends included, into a new file that takes the
// log's place at the end. The log is opened for reading only, so a failure on the way leaves its
// content as it was. Returns 0, or -1 after writing an error log entry. Both dates must be exactly
// 10 characters, because DateKey reads fixed positions.
int purge(const char* path, const char* from, const char* to, int length) {
    if (!SuiteLog(path, length) || !from || !to || strnlen(from, 11) != 10 || strnlen(to, 11) != 10) {
        PurgeFailed(path);
        return -1;
    }
    Fd log(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Together with O_NOFOLLOW this accepts only a regular file at the path itself, not a link to
    // one, since the rename would replace the link and not the file behind it.
    if (!log || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        PurgeFailed(path);
        return -1;
    }
    std::string temp;
    Fd out(CreateUniqueBeside(path, st, &temp));
    if (!out) {
        PurgeFailed(path);
        return -1;
    }
    char low[8], high[8], key[8];
    DateKey(from, low);
    DateKey(to, high);
    const int dateAt = length == EVENT_LOG_RECORD ? 4 : 0;
    // Large blocks of whole records; runs of kept records go out in one write.
    const std::size_t block = (std::size_t{1} << 20) / length * length;
    std::vector<char> buffer(block);
    std::size_t held = 0;  // bytes of a record not yet complete at the block's end
    bool ok = true;
    // Reads from the log's current offset to its end. Bytes of an incomplete record are moved to
    // the front of the buffer and counted in held, and the next read is placed behind them. As
    // held stays below one record, there is always room to read.
    auto copyToEnd = [&] {
        for (;;) {
            const ssize_t n = ReadFull(log.get(), buffer.data() + held, block - held);
            if (n < 0) {
                ok = false;
                return;
            }
            const std::size_t have = held + static_cast<std::size_t>(n);
            const std::size_t whole = have / length * length;
            std::size_t run = 0, runLength = 0;
            for (std::size_t at = 0; at < whole && ok; at += length) {
                DateKey(buffer.data() + at + dateAt, key);
                // A blank date is kept by a range written in digits, because a space sorts below
                // '0' and so below the lower key.
                const bool drop = std::memcmp(key, low, 8) >= 0 && std::memcmp(key, high, 8) <= 0;
                if (!drop) {
                    // Kept neighbours are gathered into one run. For keep, keep, drop, keep, the
                    // first two records go out together when the third is reached, and the fourth
                    // goes out after the loop.
                    if (runLength == 0) run = at;
                    runLength += length;
                } else if (runLength) {
                    ok = WriteAll(out.get(), buffer.data() + run, runLength);
                    runLength = 0;
                }
            }
            if (ok && runLength) ok = WriteAll(out.get(), buffer.data() + run, runLength);
            if (!ok) return;
            held = have - whole;
            if (held) std::memmove(buffer.data(), buffer.data() + whole, held);
            if (n == 0) return;
        }
    };
    copyToEnd();
    // Records the monitor appended while the copy was flushed come along too:
    // only an append in the last instant before the rename can be missed.
    ok = ok && fsync(out.get()) == 0;
    // The second pass goes on from the same file offset with held as the first pass left it, so a
    // record that was half written at that time is joined with its remainder.
    if (ok) copyToEnd();
    // Bytes after the last whole record (one being written) stay as they are.
    if (ok && held) ok = WriteAll(out.get(), buffer.data(), held);
    if (!CommitFresh(out, ok, temp.c_str(), path)) {
        PurgeFailed(path);
        return -1;
    }
    return 0;
}

// ---- Dates ----

int CompDate(const char* a, const char* b) {
    // The ninth byte stays zero and ends the key for strcmp. The zero-filled copies let null and
    // short texts through DateKey; an empty text sorts before every real date.
    char ka[9] = {}, kb[9] = {};
    char ta[11] = {}, tb[11] = {};
    std::strncpy(ta, a ? a : "", 10);
    std::strncpy(tb, b ? b : "", 10);
    DateKey(ta, ka);
    DateKey(tb, kb);
    return std::strcmp(ka, kb);
}

// Reads the numbers at fixed columns 0, 3 and 6, so month and day need two digits: "7/4/2025"
// would give month 7, day 0 and year 25. Null or short text gives zeros. The result is 1 in each
// case and says nothing about whether the date is valid.
int GetDate(const char* text, int* month, int* day, int* year) {
    char t[11] = {};
    std::strncpy(t, text ? text : "", 10);
    *month = std::atoi(t);
    *day = std::atoi(t + 3);
    *year = std::atoi(t + 6);
    return 1;
}

// A validated date always comes out 10 characters long, as purge demands. Years below 1000 are
// padded with blanks, which sort below digits and so keep the order of the keys right.
std::string DateText(int month, int day, int year) { return Printf("%02d/%02d/%4d", month, day, year); }

namespace {
bool ValidDay(const int d[3]) {
    // The array holds month, day, year. The day and year limits are tested before validate_date is
    // called; the month is left to it.
    return d[1] >= 1 && d[2] >= 1 && d[2] <= 9999 && validate_date(d[0], d[1], d[2]) == 1;
}
// Bounded so that a warning never runs past its text.
int Bound(int v) { return v < -9999 ? -9999 : (v > 99999 ? 99999 : v); }
}  // namespace

// Returns 0 for a usable range and -1 with the warning filled in; the warning is untouched on
// success. Equal dates pass and mean a single day. The second message needs no Bound, since both
// dates have been validated by then.
int CheckDateRange(const int from[3], const int to[3], std::string* warning) {
    for (const int* d : {from, to})
        if (!ValidDay(d)) {
            *warning = Printf("Invalid date: %02d/%02d/%4d", Bound(d[0]), Bound(d[1]), Bound(d[2]));
            return -1;
        }
    const std::string a = DateText(from[0], from[1], from[2]), b = DateText(to[0], to[1], to[2]);
    if (CompDate(a.c_str(), b.c_str()) > 0) {
        *warning = Printf("from date: %02d/%02d/%4d can not be greater than to date: %02d/%02d/%4d", from[0],
                          from[1], from[2], to[0], to[1], to[2]);
        return -1;
    }
    return 0;
}

// ---- The shared date dialog ----

void DateDialogBind(XtCallbackProc ok, XtPointer okData, XtCallbackProc cancel, XtPointer cancelData) {
    if (purge_ok_b) {
        // Without this the previous user's callbacks would remain on the button: a press meant for
        // the chart could still start a purge.
        XtRemoveAllCallbacks(purge_ok_b, XmNactivateCallback);
        if (ok) XtAddCallback(purge_ok_b, XmNactivateCallback, ok, okData);
    }
    if (purge_cancel_b) {
        XtRemoveAllCallbacks(purge_cancel_b, XmNactivateCallback);
        if (cancel) XtAddCallback(purge_cancel_b, XmNactivateCallback, cancel, cancelData);
        // Cancel always closes the dialog, whatever else it does.
        if (purge_date_shell) XtAddCallback(purge_cancel_b, XmNactivateCallback, [](Widget, XtPointer, XtPointer) {
            // Added after the owner's own callback, and Xt calls them in the order they were
            // added, so the owner's cancel runs while the dialog is still up. OK has no such
            // closing step; its callback has to close the dialog, as purge_cb does.
            if (purge_date_shell) XtUnmanageChild(purge_date_shell);
        }, nullptr);
    }
}

void DateDialogFill(int fromMonth, int fromDay, int fromYear, int toMonth, int toDay, int toYear) {
    const int values[6] = {fromMonth, fromDay, fromYear, toMonth, toDay, toYear};
    Widget fields[6] = {purge_begin_mm, purge_begin_dd, purge_begin_yy, purge_end_mm, purge_end_dd, purge_end_yy};
    for (int i = 0; i < 6; ++i)
        if (fields[i]) SetTextInt(fields[i], values[i]);
}

void DateDialogRead(int from[3], int to[3]) {
    Widget fields[6] = {purge_begin_mm, purge_begin_dd, purge_begin_yy, purge_end_mm, purge_end_dd, purge_end_yy};
    for (int i = 0; i < 6; ++i) {
        // A missing field or text that is not a number reads as 0. For a day or a year, ValidDay
        // then refuses the date.
        const int v = fields[i] ? std::atoi(GetTextString(fields[i]).c_str()) : 0;
        (i < 3 ? from[i] : to[i - 3]) = v;
    }
}

void Today(int* month, int* day, int* year) {
    const time_t now = time(nullptr);
    std::tm t{};
    // The C library counts months from 0 and years from 1900, so December 2025 arrives as 11 and
    // 125.
    localtime_r(&now, &t);
    *month = t.tm_mon + 1;
    *day = t.tm_mday;
    *year = t.tm_year + 1900;
}

// ---- Event records for the chart and the analysis ----

long ForEachEventRecord(long first, const std::function<bool(const char* record)>& each) {
    if (first < 0) first = 0;
    long visited = 0;
    if (type != ACCESS_REMOTE) {
        if (!lpLocalUpsBuffer) return 0;
        Fd log(open(MANAGER_EVENT_LOG, O_RDONLY | O_CLOEXEC));
        if (!log) return 0;
        if (lseek(log.get(), static_cast<off_t>(first) * EVENT_LOG_RECORD, SEEK_SET) < 0) return 0;
        std::vector<char> buffer(static_cast<std::size_t>(EVENT_LOG_RECORD) * 4096 + 1);
        for (;;) {
            const ssize_t n = ReadFull(log.get(), buffer.data(), buffer.size() - 1);
            if (n <= 0) break;
            // Only whole records count; a piece at the end is not one.
            const long whole = n / EVENT_LOG_RECORD;
            for (long i = 0; i < whole; ++i) {
                ++visited;
                if (!each(buffer.data() + i * EVENT_LOG_RECORD)) return visited;
            }
            // ReadFull gave less than a full buffer, so the end of the file has been reached and
            // another read is not needed.
            if (n < static_cast<ssize_t>(buffer.size() - 1)) break;
        }
        return visited;
    }
    const int n = GetEventLogRecords();
    char record[EVENT_LOG_RECORD + 1];
    for (long i = first; i < n; ++i) {
        std::memset(record, 0, sizeof record);
        // A remote record that cannot be fetched is skipped and not counted, unlike in
        // get_log_page, where it ends the page.
        if (GetEventLogData(record, static_cast<int>(i)) <= 0) continue;
        ++visited;
        if (!each(record)) break;
    }
    return visited;
}

// ---- Callbacks ----

void popup_event_view_shell_cb(Widget, XtPointer, XtPointer) { Open(EventView()); }
void popup_data_view_shell_cb(Widget, XtPointer, XtPointer) { Open(DataView()); }
void popup_trap_view_shell_cb(Widget, XtPointer, XtPointer) { Open(TrapView()); }

void show_event_home_cb(Widget, XtPointer, XtPointer) { Home(EventView()); }
void show_event_previous_cb(Widget, XtPointer, XtPointer) { Previous(EventView()); }
void show_event_next_cb(Widget, XtPointer, XtPointer) { Next(EventView()); }
void show_event_end_cb(Widget, XtPointer, XtPointer) { End(EventView()); }
void show_event_delete_cb(Widget, XtPointer, XtPointer) { Delete(EventView()); }
void show_data_home_cb(Widget, XtPointer, XtPointer) { Home(DataView()); }
void show_data_previous_cb(Widget, XtPointer, XtPointer) { Previous(DataView()); }
void show_data_next_cb(Widget, XtPointer, XtPointer) { Next(DataView()); }
void show_data_end_cb(Widget, XtPointer, XtPointer) { End(DataView()); }
void show_data_delete_cb(Widget, XtPointer, XtPointer) { Delete(DataView()); }
void show_trap_home_cb(Widget, XtPointer, XtPointer) { Home(TrapView()); }
void show_trap_previous_cb(Widget, XtPointer, XtPointer) { Previous(TrapView()); }
void show_trap_next_cb(Widget, XtPointer, XtPointer) { Next(TrapView()); }
void show_trap_end_cb(Widget, XtPointer, XtPointer) { End(TrapView()); }
void show_trap_delete_cb(Widget, XtPointer, XtPointer) { Delete(TrapView()); }

// ---- Log settings ----

namespace {
// Shared by the number entry, the field check and the clamp on display, so that the three agree on
// the range.
constexpr int INTERVAL_MAX = 60;
const NumberEntry kInterval = {&record_interval, &record_interval_s, 0, INTERVAL_MAX,
                               "Can not accept input small than %d", "Can not accept input greater than %d"};

// Sizes below two records are refused (the monitor would hold them to that).
const FieldBinding kLogFields[] = {
    ZL_FIELD_NUMBER(record_interval, vekDataRecordInterval, 0, INTERVAL_MAX, 1, &record_interval_s,
                    "Record interval"),
    ZL_FIELD_NUMBER(max_data_size, vekMaxDataFileLength, 2 * DATA_LOG_RECORD, INT32_MAX, 32000, nullptr,
                    "Maximum data log size"),
    ZL_FIELD_NUMBER(max_event_size, vekMaxEventFileLength, 2 * EVENT_LOG_RECORD, INT32_MAX, 32000, nullptr,
                    "Maximum event log size"),
};
}  // namespace

void popup_log_shell_cb(Widget, XtPointer client, XtPointer) {
    // The level goes to 0 while the settings are being edited, and log_ok_cb sets it to 1 when
    // they are accepted.
    TimerCanRun = 0;
    // Called before the fields are filled from the record below, so that they show the settings it
    // brings in.
    GetHistoryData();
    if (lpUpsBuffer) {
        // The interval is shown within its range, whatever the record holds.
        UpsBuffer& r = *lpUpsBuffer;
        int interval = r.vekDataRecordInterval;
        ClampToRange(&interval, 0, INTERVAL_MAX);
        if (record_interval && record_interval_s) NumberShow(kInterval, interval);
        if (max_data_size) SetTextInt(max_data_size, r.vekMaxDataFileLength);
        if (max_event_size) SetTextInt(max_event_size, r.vekMaxEventFileLength);
    }
    // Kept beyond this call because AskRemotePurge uses it as the parent of its question.
    history_shell = static_cast<Widget>(client);
    if (history_shell) XtManageChild(history_shell);
}

void record_interval_cb(Widget, XtPointer, XtPointer) {
    if (record_interval && record_interval_s) NumberEntryChecked(kInterval);
}

void record_int_value_changed_cb(Widget, XtPointer, XtPointer) {
    if (record_interval && record_interval_s) NumberStepped(kInterval);
}

void log_default_cb(Widget, XtPointer, XtPointer) { DefaultFields(kLogFields); }

void log_ok_cb(Widget, XtPointer client, XtPointer) {
    std::string warning;
    // All fields are checked before one is stored, so a refused value leaves the record untouched
    // and the dialog open for correction.
    if (CheckFields(kLogFields, &warning) != 0) {
        popup_warning_message(warning.c_str());
        return;
    }
    if (lpUpsBuffer) StoreFields(kLogFields, lpUpsBuffer);
    SetHistoryData();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 1;
}

// ---- Purge ----

namespace {
// Paired with LowerLevel: 0 goes to 2 and back to 0, and 1 goes to 0 and back to 1. The earlier
// level is restored without being stored, provided each raise is followed by one lowering.
void RaiseLevel() {
    if (TimerCanRun == 0) TimerCanRun = 2;
    else if (TimerCanRun == 1) TimerCanRun = 0;
}
void LowerLevel() {
    if (TimerCanRun == 0) TimerCanRun = 1;
    else if (TimerCanRun == 2) TimerCanRun = 0;
}

// Callback data must outlive the dialog, and XtPointer is not const, hence static writable arrays.
// purge_cb looks only at the first character.
char kLetterD[] = "D", kLetterE[] = "E", kLetterT[] = "T";
// The remote question, made once over the log settings dialog.
Widget gQuestion = nullptr;
}  // namespace

void purge_cb(Widget, XtPointer client, XtPointer) {
    int from[3], to[3];
    DateDialogRead(from, to);
    // The level is lowered and the dialog closed before the checks, so each early return below
    // leaves both in order.
    LowerLevel();
    if (purge_date_shell) XtUnmanageChild(purge_date_shell);
    std::string warning;
    if (CheckDateRange(from, to, &warning) != 0) {
        popup_warning_message(warning.c_str());
        return;
    }
    if (HistRealUid() != 0) {
        popup_warning_message(LOGIN_AS_ROOT_TEXT);
        return;
    }
    const char letter = client ? *static_cast<const char*>(client) : 'T';
    // Path and length are chosen from the same letter, because purge accepts them only as a
    // matching pair. Null data counts as 'T', the trap log.
    const char* path = letter == 'D' ? MANAGER_DATA_LOG : letter == 'E' ? MANAGER_EVENT_LOG : MANAGER_TRAP_LOG;
    const int length = letter == 'D' ? DATA_LOG_RECORD : letter == 'E' ? EVENT_LOG_RECORD : TRAP_LOG_RECORD;
    if (purge(path, DateText(from[0], from[1], from[2]).c_str(), DateText(to[0], to[1], to[2]).c_str(), length) != 0)
        popup_warning_message(Printf("The log %s could not be purged; it is unchanged.", path).c_str());
}

void purge_cancel(Widget, XtPointer, XtPointer) { LowerLevel(); }

namespace {
void RemotePurge(const char* command) {
    const int result = PurgeLog(command);
    if (result != 1) popup_warning_message("The remote log could not be purged.");
}
}  // namespace
void purge_remote_data_cb(Widget, XtPointer, XtPointer) { RemotePurge("PURGE, DATA, ALL"); }
void purge_remote_event_cb(Widget, XtPointer, XtPointer) { RemotePurge("PURGE, EVENT, ALL"); }

Widget PurgeQuestion() { return gQuestion; }

namespace {

void AskRemotePurge(bool data) {
    // Without the settings dialog, the parent of the date dialog's shell serves instead; with
    // neither, no question is asked and nothing is purged.
    Widget parent = history_shell ? history_shell : (purge_date_shell ? XtParent(purge_date_shell) : nullptr);
    if (!parent) return;
    if (!gQuestion) {
        Arg args[1];
        // Cancel is the default button, so pressing Return by habit does not purge the log.
        XtSetArg(args[0], XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON);
        gQuestion = XmCreateWarningDialog(parent, const_cast<char*>("Purge"), args, 1);
        XmString ok = XmStringCreateLocalized(const_cast<char*>("OK"));
        XmString cancel = XmStringCreateLocalized(const_cast<char*>("Cancel"));
        XmString title = XmStringCreateLocalized(const_cast<char*>("KWEN-ZOLT+ Purge"));
        XtVaSetValues(gQuestion, XmNokLabelString, ok, XmNcancelLabelString, cancel, XmNdialogTitle, title, nullptr);
        // Motif widgets keep their own copy of a compound string, so ours are freed once they are
        // set.
        XmStringFree(ok);
        XmStringFree(cancel);
        XmStringFree(title);
        XtUnmanageChild(XmMessageBoxGetChild(gQuestion, XmDIALOG_HELP_BUTTON));
    }
    // The dialog is reused for both logs. If the old callback stayed, OK on the event question
    // would also purge the data log once that had been asked about.
    XtRemoveAllCallbacks(gQuestion, XmNokCallback);
    XtAddCallback(gQuestion, XmNokCallback, data ? purge_remote_data_cb : purge_remote_event_cb, nullptr);
    XmString text = XmStringCreateLocalized(const_cast<char*>(
        data ? "Do you really want to purge the entire data log file?"
             : "Do you really want to purge the entire event log file?"));
    XtVaSetValues(gQuestion, XmNmessageString, text, nullptr);
    XmStringFree(text);
    XtManageChild(gQuestion);
}

// First and last dates of a local log for the dialog's fields.
void FillFromLog(int length) {
    // Both buffers are sized by the trap record but serve all three logs, so neither of the other
    // lengths may exceed it.
    char first[TRAP_LOG_RECORD + 1] = {}, last[TRAP_LOG_RECORD + 1] = {};
    const int n = CountOf(length);
    ReadOne(length, first, 0);
    ReadOne(length, last, n - 1);
    const int at = length == EVENT_LOG_RECORD ? 4 : 0;
    int a[3], b[3];
    GetDate(first + at, &a[0], &a[1], &a[2]);
    GetDate(last + at, &b[0], &b[1], &b[2]);
    DateDialogFill(a[0], a[1], a[2], b[0], b[1], b[2]);
}

}  // namespace

void popup_purge_date_shell_cb(Widget, XtPointer client, XtPointer) {
    // Null or unknown text ends up as the trap log in the choice of length below.
    const std::string kind = client ? static_cast<const char*>(client) : "";
    if (!RootMayEdit()) return;
    if (kind == "DRAW") {
        OpenChartDateDialog();
        return;
    }
    const int length = kind == "DATA" ? DATA_LOG_RECORD : kind == "EVENT" ? EVENT_LOG_RECORD : TRAP_LOG_RECORD;
    // This also catches a failed count, which is negative. The levels set here are the same ones
    // the views use when they are empty.
    if (CountOf(length) <= 0) {
        if (length == TRAP_LOG_RECORD) {
            popup_warning_message("No Local Trap log data.");
            TimerCanRun = 1;
        } else {
            popup_warning_message(length == EVENT_LOG_RECORD ? "No Event log data." : "No Data log data.");
            TimerCanRun = 0;
        }
        return;
    }
    RaiseLevel();
    // Clears what the last user of the shared dialog bound, and leaves Cancel with just the step
    // that closes it.
    DateDialogBind(nullptr, nullptr, nullptr, nullptr);
    // The date dialog leads to a purge of local files only. A remote event or data log is purged
    // whole, after a question, while the trap log is handled as a local one in either mode.
    if (type == ACCESS_REMOTE && length != TRAP_LOG_RECORD) {
        AskRemotePurge(length == DATA_LOG_RECORD);
        return;
    }
    FillFromLog(length);
    char* letter = length == DATA_LOG_RECORD ? kLetterD : length == EVENT_LOG_RECORD ? kLetterE : kLetterT;
    DateDialogBind(purge_cb, letter, purge_cancel, letter);
    if (purge_date_shell) XtManageChild(purge_date_shell);
}

namespace {
void Forget() {
    // The pointers are only cleared, not destroyed. gQuestion has to be among them, or
    // AskRemotePurge would reuse the old dialog and not make a new one.
    ZL_FORGET_WIDGETS(ZL_DO_HIST_WIDGETS)
    history_shell = nullptr;
    gQuestion = nullptr;
    ResetHistState();
}

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_DO_HIST_WIDGETS)
    ZL_CALLBACK(popup_event_view_shell_cb),
    ZL_CALLBACK(popup_data_view_shell_cb),
    ZL_CALLBACK(popup_trap_view_shell_cb),
    ZL_CALLBACK(show_event_home_cb),
    ZL_CALLBACK(show_event_previous_cb),
    ZL_CALLBACK(show_event_next_cb),
    ZL_CALLBACK(show_event_end_cb),
    ZL_CALLBACK(show_event_delete_cb),
    ZL_CALLBACK(show_data_home_cb),
    ZL_CALLBACK(show_data_previous_cb),
    ZL_CALLBACK(show_data_next_cb),
    ZL_CALLBACK(show_data_end_cb),
    ZL_CALLBACK(show_data_delete_cb),
    ZL_CALLBACK(show_trap_home_cb),
    ZL_CALLBACK(show_trap_previous_cb),
    ZL_CALLBACK(show_trap_next_cb),
    ZL_CALLBACK(show_trap_end_cb),
    ZL_CALLBACK(show_trap_delete_cb),
    ZL_CALLBACK(popup_log_shell_cb),
    ZL_CALLBACK(record_interval_cb),
    ZL_CALLBACK(record_int_value_changed_cb),
    ZL_CALLBACK(log_ok_cb),
    ZL_CALLBACK(log_default_cb),
    ZL_CALLBACK(popup_purge_date_shell_cb),
    ZL_CALLBACK(purge_cb),
    ZL_CALLBACK(purge_cancel),
    ZL_CALLBACK(purge_remote_data_cb),
    ZL_CALLBACK(purge_remote_event_cb),
};

}  // namespace

void ResetHistState() {
    event_page_start_pos = data_page_start_pos = trap_page_start_pos = 1;
    wmz_event_pos = wmz_data_pos = wmz_trap_pos = VIEW_FIRST;
    event_file_pos = data_file_pos = trap_file_pos = 0;
    // The stored pages are dropped along with the positions, so that a delete cannot match a row
    // from an earlier session.
    for (LogView& v : gViews) v.shown = LogPage{};
    HistRealUid = getuid;
}

const CallbackList do_hist_callbacks = MakeCallbackList("do_hist", kCallbacks, Forget);
