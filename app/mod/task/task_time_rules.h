#pragma once

#include "model/task.h"
#include "utils/date_time.h"

#include <chrono>

// How the task screens change a task's kind, times and reminder: the rules behind the time
// panel of the new-task page and the time rows of the task detail page, as plain functions on
// the task. Each takes the moment it counts as "now" and, where a reminder lead matters, the
// lead, so they run the same on a test's clock; the screens pass Clock::now() and _defaultLead.
namespace TaskTimeRules {

// How long before its anchor a task reminds by default: none for a `remind` task, else the
// stored lead of the store "db", 30 minutes when no store is registered.
std::chrono::minutes _defaultLead(const Task& task);
// The reminder anchor minus the lead when that moment is still ahead, else the anchor itself.
DateTime _defaultReminderTime(const Task& task, const DateTime& now, std::chrono::minutes lead);

// A kind the task does not show yet: Task::applyKind. False (nothing changed) for the kind it
// shows (a past copy shows as an activity).
bool pickKind(Task& task, TaskType kind);

// Every day and hour the task pages choose for a task (the quick dates, the start and end
// pickers, a reminder's moment) lands through here: the new start and end, and for a task that
// does not repeat a repeat end on the day it now ends. That end is where an activity stops
// occurring; left on the day the page opened, a later day would lie past it and the activity be
// judged over as it is saved (unlisted, never reminded). A repeating task keeps its own. A
// reminder time that now lies after the reminder anchor (set for a later day the task has left)
// is replaced: by none for `remind` (it fires at the moment), else by the default reminder time
// (from `now` with `lead`; without them, Clock::now() and _defaultLead); a picked reminder time
// is left alone otherwise.
void moveTimes(Task& task, const DateTime& start, const DateTime& end, const DateTime& now, std::chrono::minutes lead);
void moveTimes(Task& task, const DateTime& start, const DateTime& end);

// Where the start sheet opens: the start while it is before the end, else the end.
DateTime startSheetStart(const Task& task);
// The picked start; an end not after it moves to one hour later. The reminder stays, unless
// moveTimes replaces one that now comes after the start.
void pickStartTime(Task& task, const DateTime& picked);
// The picked end. A deadline stays one moment; another kind whose start lies after the new end
// starts there. A reminder that is on keeps its target only while it is ahead and not after the
// anchor, else takes the default time. An activity left without a time range becomes a deadline.
void pickEndTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead);
// The reminder row before its sheet opens: a reminder that is off is turned on at the default
// time. True when it was turned on.
bool prepareReminderPick(Task& task, const DateTime& now, std::chrono::minutes lead);
// A picked reminder time is taken as it is, in the past or after the anchor alike; the end of a
// `remind` task does not move.
void pickReminderTime(Task& task, const DateTime& picked);
void clearReminder(Task& task);

}  // namespace TaskTimeRules
