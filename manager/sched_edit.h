// The two schedule editors (test schedule, off/on schedule) share their
// rules: the one-line text of a schedule row, reading such a line back into
// a row, the weekday and date fields that follow each other, the steppers
// and the list buttons. Each editor is described by one ScheduleEditor; the
// units do_test and do_shut keep their widgets and bind their callbacks.
#pragma once

#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "upsbuffer.h"

enum class ScheduleSide { Test, OnOff };

// Handling limits of the texts: a field, and a whole line.
constexpr int SCHEDULE_FIELD_MAX = 31;
constexpr int SCHEDULE_LINE_MAX = 79;

// Choice texts (the stored code is the index plus one, the weekday the index).
extern const char* const testType[3];
extern const char* const shutdownType[2];
extern const char* const period[4];
extern const char* const week[7];

// Rows of the side's table, and the table and count word in a record.
int ScheduleRows(ScheduleSide side);
ScheduleEntry* ScheduleTable(ScheduleSide side, UpsBuffer& record);
int32_t* ScheduleCountWord(ScheduleSide side, UpsBuffer& record);

// The kind text of a stored kind ("" when the side has no such kind), and
// the kind a text names (-1 none: test lines take any of the three test
// texts as kind 1, off/on lines need one of the two texts exactly).
const char* ScheduleKindText(ScheduleSide side, int kind);
int ScheduleKindCode(ScheduleSide side, const std::string& text);
// Index of a weekday name or repeat text, -1 when it is none.
int WeekdayIndex(const std::string& text);
int PeriodIndex(const std::string& text);

// A stored row as its list line, dates in the nDateFormat order.
std::string FormatScheduleLine(ScheduleSide side, const ScheduleEntry& entry, int dateFormat);
// The lines listed for a record: rows 0..count-1 (within the table) with a
// kind of the side and a repeat 1..4.
std::vector<std::string> ScheduleLines(ScheduleSide side, const UpsBuffer& record);
// "Start %s from %s %s %s %s" from the five field texts.
std::string ComposeScheduleLine(const std::string& kind, const std::string& day, const std::string& date,
                                const std::string& time, const std::string& repeat);

// What is wrong with a line that does not read back.
enum class LineFault { NoFault, Form, Kind, Weekday, Date, Time, Repeat, Length };
// The operator's warning for a fault (the date one names the order).
std::string LineFaultText(LineFault fault, int dateFormat);
// A line read into a row: every token must be one of its texts, the date in
// the nDateFormat order and a real day, the time hh:mm:ss. NoFault and *entry
// filled, or the fault with *entry unchanged.
LineFault ParseScheduleLine(ScheduleSide side, const std::string& line, int dateFormat, ScheduleEntry* entry);
// Lines into the record's table, in order, as many as the table holds; lines
// that do not read back are left out. The count word becomes the number
// stored, which is returned; *skipped (when given) counts the lines left out.
int StoreScheduleLines(ScheduleSide side, const std::vector<std::string>& lines, UpsBuffer* record,
                       int* skipped = nullptr);

// Weekday (Sunday 0) of a civil date; a day past the month's end counts on.
int WeekdayOfDate(int month, int day, int year);
// The date text moved within its Sunday-to-Saturday week to the weekday:
// 0 with *out, -1 when the text is no date (year 1..2050).
int DateOnWeekday(const std::string& date, int weekday, int dateFormat, std::string* out);

// ---- The dialogs ----
struct ScheduleEditor {
    ScheduleSide side;
    Widget* kind;
    Widget* day;
    Widget* date;
    Widget* dateStepper;
    Widget* time;
    Widget* timeStepper;
    Widget* repeat;
    Widget* list;
    int (*get)();  // access operations: refresh and hand on the table
    int (*add)();
};

// Program writes into the date and weekday fields in progress: their change
// callbacks ignore them.
extern int wmz_date, wmz_day;

// Opening: dialog level 0, the shell managed, the table refreshed and
// listed, the fields preset from now.
void ScheduleOpen(const ScheduleEditor& editor, Widget shell);
void SchedulePreset(const ScheduleEditor& editor, const UpsBuffer& record, time_t now);
// The date field changed: the weekday follows. The weekday field changed: the
// date moves within its week.
void ScheduleDateChanged(const ScheduleEditor& editor);
void ScheduleDayChanged(const ScheduleEditor& editor);
// The steppers (the bar's step read and the bar set back to 500).
void ScheduleDateStep(const ScheduleEditor& editor);
void ScheduleTimeStep(const ScheduleEditor& editor);
// List buttons: 0 add, 1 delete, 2 replace, 3 clear. Add and replace take
// only a line that reads back, and add stops at the table's rows.
constexpr int SCHEDULE_ADD = 0, SCHEDULE_DELETE = 1, SCHEDULE_REPLACE = 2, SCHEDULE_CLEAR = 3;
void ScheduleListButton(const ScheduleEditor& editor, int button);
// OK: the list into the table, the next occurrence into the record, the
// table handed on, the dialog closed (dialog level 1).
void ScheduleOk(const ScheduleEditor& editor, Widget shell);
// Warning texts of the list buttons.
std::string ScheduleFullText(ScheduleSide side);
