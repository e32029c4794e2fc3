#pragma once

#include "model/task.h"
#include "utils/date_time.h"

#include <QString>

#include <chrono>
#include <optional>

template <typename T>
class ReactiveList;

// The task detail page's rules as plain functions on its working copy: the fixes made when it
// opens, its reminder, time and kind controls, the checks and steps of saving, and how its
// result reaches the live task. Each takes the moment it counts as "now" and the reminder lead
// (TaskTimeRules::_defaultLead), so they run the same on a test's clock.
namespace TaskEditRules {

// "07:05": hour and minute, two digits each.
QString _hm(const DateTime& time);

// A start after the end moves to the end; a repeat end (not the endless one) whose day lies
// before the start's day moves to the start's day at 00:00.
void openingFixes(Task& task);

// Nothing while the reminder is off or for a memo. A target not after the anchor and still
// ahead stays, and so does one that has passed on a repeating task (it is the lead of the
// occurrences to come); any other is replaced: by none for `remind` (it fires at the moment
// itself), by the default reminder time for the other kinds.
void _syncReminder(Task& task, const DateTime& now, std::chrono::minutes lead);

// "添加提醒": the reminder on, at none for `remind`, else at the default time.
void toggleReminder(Task& task, const DateTime& now, std::chrono::minutes lead);
// The moment of a `remind` task: both ends, and no explicit reminder time.
void pickRemindMoment(Task& task, const DateTime& picked);
// An activity's start; an end before it follows it. Then _syncReminder.
void pickStartTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead);
// The end; an activity's start after it follows it, a deadline's start is the end. Then
// _syncReminder.
void pickEndTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead);
// The kind control: Task::applyKind, then _syncReminder.
void changeKind(Task& task, TaskType kind, const DateTime& now, std::chrono::minutes lead);

// Why the page may not be saved as it stands ("开始时间不能晚于重复截止日期", "这个重复日程的
// 持续时间太长"), or none. Both checks apply only while the start is before the end.
std::optional<QString> saveRefusal(const Task& task);
// The steps of saving after the texts were written: _syncReminder while the reminder is on,
// normalizeType, updatedAt = now, forceRefreshStatus.
void finishSave(Task& task, const DateTime& now, std::chrono::minutes lead);

// Writes the page's result into the live task. A deleted result only marks it deleted. Any
// other writes only the fields that differ between the result and `opened` (the task as the
// page opened on it), so what changed the live task meanwhile (the upkeep rolling an activity
// forward, the homework mirror moving a due time, a sync) is kept where the page left it alone.
// Kind, start, end and the repeat fields are one group: when the page changed any of them, all
// of them come from the result.
// The status is the page's only when it completed or reopened the task. When anything was
// written, the save's own steps run again on the merged task. Whether anything changed.
bool writeEditResult(Task& live, const Task& opened, const Task& result, const DateTime& now,
                     std::chrono::minutes lead);

// The same for the live list: the result goes into the first task with its uid (a task the list
// no longer holds takes nothing). Whether a task was changed.
// When the upkeep rolled a repeating activity on while the page was open, the result lands as
// if it had been saved before the roll: the activity goes back to the occurrence the page was
// opened on, the past copies made since go back into it, and the page's changes are written; the
// upkeep pass that follows every save rolls it on again, so each day keeps at most one
// occurrence of a repeat and every occurrence since carries the change.
bool writeEditResultToList(ReactiveList<Task>& list, const Task& opened, const Task& result, const DateTime& now);

}  // namespace TaskEditRules
