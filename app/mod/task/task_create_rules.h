#pragma once

#include "mod/course_choice.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The new-task page's rules as plain functions on its working copy: the opening default time,
// the quick dates and their chips, the summary under them, the course and step labels, the
// text the AI helper starts from and the steps of saving. Each takes the moment it counts as
// "now", so they run the same on a test's clock; the page passes Clock::now().
namespace TaskCreateRules {

// The three chips of the time card.
enum class QuickDate { today = 0, tomorrow = 1, other = 2 };

// A draft without a title whose end lies before today 23:59 starts at today 23:59 (start and
// end), repeat end today 00:00. A titled draft, or one ending at 23:59 today or later, keeps
// its times.
void openingDefaultTime(Task& task, const DateTime& now);

// The title, trimmed, is not empty.
bool _canCreate(const QString& title);

// The days the dated chips stand for. "明天" is the next calendar day: on the day the clocks go
// back, today's midnight plus 24 hours is still today.
QDate today(const DateTime& now);
QDate tomorrow(const DateTime& now);

// Moves the task to `day` at 23:59, keeping the length of a time range; a task that does not
// repeat ends its repeat on that day.
void _applyQuickDate(Task& task, QDate day);
// The chip that shows the task's end day.
QuickDate selectedQuickDate(const Task& task, const DateTime& now);

// The line under the chips: the times by kind, the repeat rule unless "不重复", and the
// reminder (not for a memo or a `remind` task), joined by " · ".
QString _timeSummary(const Task& task);

// "未指定" without a course, the name of the first choice with the task's course id, or
// "已不在课表里" when no choice has it.
QString _courseLabel(const std::optional<QString>& courseId, const QList<CourseChoice>& choices);

// "09:00-10:30" for a step that spans time, else its start (or end) as "14:00"; "" without
// either.
QString _subtaskTimeLabel(const SubTask& step);
// Where the date-time sheet opens for a step: its start, else its end, else the task's end.
DateTime subtaskSheetStart(const SubTask& step, const Task& task);
// A step that spans time keeps its length and starts at `picked`; any other becomes the single
// moment `picked`.
void moveSubtaskTime(SubTask& step, const DateTime& picked);
// The step's second line: its location and description, those not empty, joined by " · ".
QString subtaskDetail(const SubTask& step);

// What the AI helper starts from: the trimmed title when it is 26 UTF-16 units or longer, else
// the description as typed.
QString aiSourceText(const QString& title, const QString& description);
// The notice after a draft with notes was applied; "" without notes.
QString aiNotesText(const QStringList& notes);

// The steps of saving: the trimmed title and the description as typed, normalizeType,
// createdAt (when absent) and updatedAt, forceRefreshStatus.
void finishSave(Task& task, const QString& title, const QString& description, const DateTime& now);

// Takes the first occurrence of `tag` out of the task's tags; whether one was there.
bool removeFirstTag(Task& task, const QString& tag);

}  // namespace TaskCreateRules
