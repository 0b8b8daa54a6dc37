/*
 * Turns schedule rows of the record into text lines for a list and back, and runs the dialogs that
 * edit them. One set of functions serves both the test side and the off/on side, with ScheduleSide
 * picking the table, count word and kind texts. Opening fills the list and presets the fields, the
 * list buttons change only the list, and OK parses the lines again and writes them to the record.
 * The date and weekday fields follow each other, with two shared flags stopping a write by the
 * program from bouncing back. TimerCanRun is 0 from opening until OK.
 */
#include "sched_edit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "callback.h"
#include "schedule.h"
#include "util.h"

const char* const testType[3] = {"General System Test", "Quick Battery Test", "Deep Battery Test"};
const char* const shutdownType[2] = {"Shut down UPS", "Start up UPS"};
const char* const period[4] = {"Once", "Daily", "Weekly", "Monthly"};
const char* const week[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Raised while the program itself writes the date or weekday field. The change handler of that
// field then returns at once instead of rewriting the other one, which would set off a loop.
int wmz_date = 0;
int wmz_day = 0;

namespace {

// Exact, case-sensitive match. Gives the position in the array, or -1 for a text that is not in
// it.
template <std::size_t N>
int IndexOf(const char* const (&texts)[N], const std::string& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == texts[i]) return static_cast<int>(i);
    return -1;
}

std::string Bounded(const std::string& text) { return text.substr(0, SCHEDULE_FIELD_MAX); }

// "h:m:s", each part one or two digits, within a day: 0, else -1.
int ParseTime(const std::string& text, int* hour, int* minute, int* second) {
    int parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        std::size_t digits = 0;
        int value = 0;
        // Up to three digits are read so that a part such as "123" is seen as too long and refused
        // below. The limit also keeps value from overflowing on a long run of digits.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 3) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 2) return -1;
        parts[k] = value;
        if (k < 2) {
            if (at >= text.size() || text[at] != ':') return -1;
            ++at;
        }
    }
    // Text left over after the seconds is refused too. The outputs are written only once all three
    // parts have passed.
    if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
    *hour = parts[0];
    *minute = parts[1];
    *second = parts[2];
    return 0;
}

// Counts from the first of the month, so a day past the month's end runs on into the next month.
long DayNumber(int month, int day, int year) { return DaysFromCivil(year, month, 1) + (day - 1); }
// The +4 is Thursday's index in week, and the +7 keeps dates before 1970 in range: day -1 gives
// (-1 + 7 + 4) % 7 = 3, Wednesday.
int WeekdayOfDays(long days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }  // 1970-01-01: Thursday

void WriteDate(const ScheduleEditor& e, const std::string& text) {
    wmz_date = 1;
    SetTextString(*e.date, text.c_str());
    wmz_date = 0;
}
void WriteDay(const ScheduleEditor& e, const char* text) {
    wmz_day = 1;
    SetTextString(*e.day, text);
    wmz_day = 0;
}
// Falls back to format 1, month first, while there is no record.
int DateFormat() { return lpUpsBuffer ? lpUpsBuffer->nDateFormat : 1; }

}  // namespace

int ScheduleRows(ScheduleSide side) { return side == ScheduleSide::Test ? MAX_SCHEDULE_TEST : MAX_SCHEDULE_ONOFF; }

ScheduleEntry* ScheduleTable(ScheduleSide side, UpsBuffer& record) {
    return side == ScheduleSide::Test ? record.ScheduleTestTable : record.ScheduleOnOffTable;
}

int32_t* ScheduleCountWord(ScheduleSide side, UpsBuffer& record) {
    return side == ScheduleSide::Test ? &record.nScheduleTestCount : &record.nScheduleOnOffCount;
}

// An unknown kind gives an empty text, not null, so callers can print it or test its first
// character.
const char* ScheduleKindText(ScheduleSide side, int kind) {
    if (side == ScheduleSide::Test) return kind == 1 ? testType[0] : "";
    return kind == SCHEDULE_KIND_OFF ? shutdownType[0] : kind == SCHEDULE_KIND_ON ? shutdownType[1] : "";
}

int ScheduleKindCode(ScheduleSide side, const std::string& text) {
    // Every test runs as the general system test; an off/on kind must be
    // named exactly, so that a mistyped start-up never becomes a switch-off.
    if (side == ScheduleSide::Test) return IndexOf(testType, text) >= 0 ? 1 : -1;
    const int k = IndexOf(shutdownType, text);
    // Kind codes start at 1, so the order of shutdownType matters: "Shut down UPS" gives 1 and
    // "Start up UPS" gives 2.
    return k < 0 ? -1 : k + 1;
}

int WeekdayIndex(const std::string& text) { return IndexOf(week, text); }
int PeriodIndex(const std::string& text) { return IndexOf(period, text); }

// The layout must stay readable by ParseScheduleLine, because OK parses these lines again. A
// weekday or repeat out of range is shown as Sunday or Once rather than indexing past the arrays.
std::string FormatScheduleLine(ScheduleSide side, const ScheduleEntry& e, int dateFormat) {
    const char* day = e.nWeekDay >= 0 && e.nWeekDay <= 6 ? week[e.nWeekDay] : week[0];
    const char* repeat = e.nRepeat >= 1 && e.nRepeat <= 4 ? period[e.nRepeat - 1] : period[0];
    const std::string date = FormatDate(e.nMonth, e.nDay, e.nYear, dateFormat);
    char line[SCHEDULE_LINE_MAX + 1];
    std::snprintf(line, sizeof line, "Start %s from %s %s %02d:%02d:%02d %s", ScheduleKindText(side, e.nKind), day,
                  date.c_str(), e.nHour, e.nMin, e.nSec, repeat);
    return line;
}

std::vector<std::string> ScheduleLines(ScheduleSide side, const UpsBuffer& record) {
    const bool test = side == ScheduleSide::Test;
    const int count = test ? ScheduleTestCount(record) : ScheduleOnOffCount(record);
    const ScheduleEntry* table = test ? record.ScheduleTestTable : record.ScheduleOnOffTable;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const ScheduleEntry& e = table[i];
        // Rows with an unknown kind or repeat are not listed. As OK rebuilds the table from the
        // list, they are gone from the record after it.
        if (ScheduleKindText(side, e.nKind)[0] == 0 || e.nRepeat < 1 || e.nRepeat > 4) continue;
        lines.push_back(FormatScheduleLine(side, e, record.nDateFormat));
    }
    return lines;
}

// Builds the same layout as FormatScheduleLine from the raw field texts. Nothing is checked here
// beyond cutting each field; ParseScheduleLine judges the result.
std::string ComposeScheduleLine(const std::string& kind, const std::string& day, const std::string& date,
                                const std::string& time, const std::string& repeat) {
    return "Start " + Bounded(kind) + " from " + Bounded(day) + " " + Bounded(date) + " " + Bounded(time) + " " +
           Bounded(repeat);
}

std::string LineFaultText(LineFault fault, int dateFormat) {
    switch (fault) {
    case LineFault::NoFault: return "";
    case LineFault::Form: return "The schedule entry can not be read.";
    case LineFault::Kind: return "Unknown schedule kind: choose one from the list.";
    case LineFault::Weekday: return "Unknown weekday: choose one from the list.";
    case LineFault::Date:
        return std::string("The date must be a real day written ") +
               (dateFormat == 2 ? "DD/MM/YYYY" : dateFormat == 3 ? "YYYY/MM/DD" : "MM/DD/YYYY") + ".";
    case LineFault::Time: return "The time must be written HH:MM:SS.";
    case LineFault::Repeat: return "Unknown repeat: choose one from the list.";
    case LineFault::Length: return "The schedule entry is longer than 79 characters.";
    }
    return "";
}

// The kind may hold spaces, so it is cut out between "Start " and " from "; the remainder is split
// at blanks into weekday, date, time and repeat. In format 1, "Start Quick Battery Test from
// Monday 03/04/2024 08:30:00 Weekly" gives kind 1, weekday 1 and repeat 3. The entry is written
// only when NoFault is returned.
LineFault ParseScheduleLine(ScheduleSide side, const std::string& line, int dateFormat, ScheduleEntry* entry) {
    if (line.size() > static_cast<std::size_t>(SCHEDULE_LINE_MAX)) return LineFault::Length;
    const std::size_t from = line.find(" from ");
    // In "Start from ..." the word is found at position 5, sharing the blank after "Start".
    // Without the test for from < 6, the unsigned length from - 6 would wrap around.
    if (line.compare(0, 6, "Start ") != 0 || from == std::string::npos || from < 6) return LineFault::Form;
    const int kind = ScheduleKindCode(side, line.substr(6, from - 6));
    if (kind < 0) return LineFault::Kind;
    std::istringstream rest(line.substr(from + 6));
    std::string token[4], extra;
    for (std::string& t : token)
        if (!(rest >> t)) return LineFault::Form;
    if (rest >> extra) return LineFault::Form;
    const int weekday = WeekdayIndex(token[0]);
    if (weekday < 0) return LineFault::Weekday;
    int month = 0, day = 0, year = 0;
    if (ParseDate(token[1], dateFormat, &month, &day, &year) != 0 || !validate_date(month, day, year))
        return LineFault::Date;
    int hour = 0, minute = 0, second = 0;
    if (ParseTime(token[2], &hour, &minute, &second) != 0) return LineFault::Time;
    const int repeat = PeriodIndex(token[3]);
    if (repeat < 0) return LineFault::Repeat;
    // The row goes through the table's own text form and its validation.
    const ScheduleEntry parsed{kind, second, minute, hour, day, month, year, weekday, repeat + 1};
    char text[64];
    FormatSchEntry(parsed, text, sizeof text);
    ScheduleEntry checked;
    // Kind, weekday, time and repeat have already passed by now, so a refusal here is reported as
    // a date fault.
    if (SetSchEntry(&checked, text) != 0) return LineFault::Date;
    *entry = checked;
    return LineFault::NoFault;
}

// Good lines are packed from row 0 without gaps. With five lines of which the third is unreadable,
// rows 0 to 3 are filled, the count becomes 4 and skipped is 1. Lines beyond the table's size
// count as skipped as well. Rows past the new count keep their old contents, so readers must go by
// the count.
int StoreScheduleLines(ScheduleSide side, const std::vector<std::string>& lines, UpsBuffer* record, int* skipped) {
    ScheduleEntry* table = ScheduleTable(side, *record);
    const int rows = ScheduleRows(side);
    int stored = 0, left = 0;
    for (const std::string& line : lines) {
        ScheduleEntry e;
        if (stored < rows && ParseScheduleLine(side, line, record->nDateFormat, &e) == LineFault::NoFault)
            table[stored++] = e;
        else
            ++left;
    }
    *ScheduleCountWord(side, *record) = stored;
    if (skipped) *skipped = left;
    return stored;
}

int WeekdayOfDate(int month, int day, int year) { return WeekdayOfDays(DayNumber(month, day, year)); }

// Moves the date within its own Sunday-to-Saturday week, back or forward. Wednesday 03/06/2024
// with weekday 1 moves by 1 - 3 = -2 days to Monday 03/04/2024. Working on day numbers lets the
// move cross a month or year end. On -1 the output is left alone.
int DateOnWeekday(const std::string& date, int weekday, int dateFormat, std::string* out) {
    int month = 0, day = 0, year = 0;
    if (weekday < 0 || weekday > 6 || ParseDate(date, dateFormat, &month, &day, &year, 1, 2050) != 0) return -1;
    const long days = DayNumber(month, day, year);
    const long moved = days + (weekday - WeekdayOfDays(days));
    CivilFromDays(moved, &year, &month, &day);
    *out = FormatDate(month, day, year, dateFormat);
    return 0;
}

// ---- The dialogs ----

void SchedulePreset(const ScheduleEditor& e, const UpsBuffer& record, time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    SetTextString(*e.kind, e.side == ScheduleSide::Test ? testType[0] : shutdownType[0]);
    WriteDay(e, week[t.tm_wday]);
    SetTextString(*e.repeat, period[0]);
    // struct tm counts months from 0 and years from 1900, hence the two additions.
    WriteDate(e, FormatDate(t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, record.nDateFormat));
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    SetTextString(*e.time, time);
    // Setting XmNvalue this way does not call the scroll bar's value-changed callbacks, so the
    // reset does not step the date or time just written.
    for (Widget* bar : {e.dateStepper, e.timeStepper})
        if (*bar) XtVaSetValues(*bar, XmNvalue, 500, nullptr);
}

void ScheduleOpen(const ScheduleEditor& e, Widget shell) {
    TimerCanRun = 0;
    if (shell) XtManageChild(shell);
    // Must run before lpUpsBuffer is tested and read, so that the list shows the table just
    // fetched.
    if (e.get) e.get();  // remotely the agent's table arrives in segment "3"
    if (!lpUpsBuffer) return;
    ListSetRows(*e.list, ScheduleLines(e.side, *lpUpsBuffer));
    SchedulePreset(e, *lpUpsBuffer, time(nullptr));
}

void ScheduleDateChanged(const ScheduleEditor& e) {
    if (wmz_date) {
        wmz_date = 0;
        return;
    }
    int month = 0, day = 0, year = 0;
    // A date that does not parse, as while it is being typed, leaves the weekday as it is.
    if (ParseDate(GetTextString(*e.date), DateFormat(), &month, &day, &year, 1, 2050) != 0) return;
    WriteDay(e, week[WeekdayOfDate(month, day, year)]);
}

// The counterpart of ScheduleDateChanged: a newly chosen weekday moves the date to that day of the
// same week. An unknown weekday or unreadable date changes nothing.
void ScheduleDayChanged(const ScheduleEditor& e) {
    if (wmz_day) {
        wmz_day = 0;
        return;
    }
    const int weekday = WeekdayIndex(GetTextString(*e.day));
    std::string moved;
    if (weekday < 0 || DateOnWeekday(GetTextString(*e.date), weekday, DateFormat(), &moved) != 0) return;
    WriteDate(e, moved);
}

void ScheduleDateStep(const ScheduleEditor& e) {
    const int step = StepperStep(*e.dateStepper);
    // The weekday follows through the date field's change callback.
    if (step != 0) StepDateField(*e.date, step, DateFormat());
}

void ScheduleTimeStep(const ScheduleEditor& e) {
    const int step = StepperStep(*e.timeStepper);
    if (step != 0) StepTimeField(*e.time, step);
}

// The numbers are written out in the texts, so they must be kept in step with the limits
// ScheduleRows returns.
std::string ScheduleFullText(ScheduleSide side) {
    return side == ScheduleSide::Test ? "The test schedule holds at most 20 entries."
                                      : "The off/on schedule holds at most 40 entries.";
}

// Works on the list alone; the record stays as it was until ScheduleOk. Replace acts on the first
// selected row, Delete on the whole selection, and both do nothing when no row is selected.
void ScheduleListButton(const ScheduleEditor& e, int button) {
    Widget list = *e.list;
    const std::string line = ComposeScheduleLine(GetTextString(*e.kind), GetTextString(*e.day),
                                                 GetTextString(*e.date), GetTextString(*e.time),
                                                 GetTextString(*e.repeat));
    const std::vector<int> selected = ListSelected(list);
    if (button == SCHEDULE_ADD || button == SCHEDULE_REPLACE) {
        if (button == SCHEDULE_REPLACE && selected.empty()) return;
        // Only adding can exceed the table, as replacing keeps the number of rows.
        if (button == SCHEDULE_ADD && ListCount(list) >= ScheduleRows(e.side)) {
            popup_warning_message(ScheduleFullText(e.side).c_str());
            return;
        }
        ScheduleEntry parsed;
        // Only the fault is used here. The parsed entry is dropped, and the line is parsed again
        // when OK stores it.
        const LineFault fault = ParseScheduleLine(e.side, line, DateFormat(), &parsed);
        if (fault != LineFault::NoFault) {
            popup_warning_message(LineFaultText(fault, DateFormat()).c_str());
            return;
        }
        if (button == SCHEDULE_ADD) {
            ListAppend(list, line);
        } else {
            ListReplace(list, selected.front(), line);
            // The row is selected again so that a further Replace or Delete acts on the same one.
            ListSelect(list, selected.front());
        }
    } else if (button == SCHEDULE_DELETE) {
        if (selected.empty()) return;
        ListDelete(list, selected);
        ListSelect(list, selected.front());
    } else if (button == SCHEDULE_CLEAR) {
        ListSetRows(list, {});
    }
}

// Without a record nothing is stored, but the dialog still closes and TimerCanRun is set back to
// 1.
void ScheduleOk(const ScheduleEditor& e, Widget shell) {
    if (lpUpsBuffer) {
        UpsBuffer& r = *lpUpsBuffer;
        int skipped = 0;
        StoreScheduleLines(e.side, ListRows(*e.list), &r, &skipped);
        // The next-run calls are given no table, so they come after the new rows are stored. The
        // add hook follows, when the record holds both the rows and the new timers.
        if (e.side == ScheduleSide::Test)
            GetNextSchTest(&r.nNextTestKind, &r.nNextTestTimer);
        else
            GetNextSchOff(&r.nNextOffTimer);
        if (e.add) e.add();
        if (skipped > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%d schedule line%s could not be read and %s not stored.", skipped,
                          skipped == 1 ? "" : "s", skipped == 1 ? "was" : "were");
            popup_warning_message(text);
        }
    }
    if (shell) XtUnmanageChild(shell);
    TimerCanRun = 1;
}
