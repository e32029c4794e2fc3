/*
 * Changes a task's kind, times and reminder in place, on the object passed in. Picking a start or
 * an end goes through moveTimes, which sets both times and then adjusts the repeat end and the
 * reminder to them. Both pickers normalise the type last, once the times are final.
 */
#include "mod/task/task_time_rules.h"

#include "database/database_helper.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

using namespace std::chrono_literals;

namespace TaskTimeRules {

std::chrono::minutes _defaultLead(const Task& task)
{
    if (task.type == TaskType::remind) {
        return 0min;
    }
    // A store that throws is treated like a missing one: the empty handler falls through to 30
    // minutes.
    try {
        if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
            return std::chrono::minutes(db->getReminderLeadMinutes());
        }
    } catch (...) {
    }
    return 30min;
}

DateTime _defaultReminderTime(const Task& task, const DateTime& now, std::chrono::minutes lead)
{
    const DateTime anchor = task.reminderAnchor();
    const DateTime early = anchor - lead;
    // With the anchor at 10:00 and a lead of 30 minutes, 9:00 gives 9:30, but at 9:45 that moment
    // has passed and 10:00 is used. The anchor is not compared with now, so the result can lie in
    // the past.
    return early > now ? early : anchor;
}

bool pickKind(Task& task, TaskType kind)
{
    // A past copy shows as an activity, so choosing "活动" for it changes nothing either.
    if (kind == task.type || (kind == TaskType::fixed && task.type == TaskType::fixedlegacy)) {
        return false;
    }
    task.applyKind(kind);
    return true;
}

void moveTimes(Task& task, const DateTime& start, const DateTime& end)
{
    moveTimes(task, start, end, Clock::now(), _defaultLead(task));
}

void moveTimes(Task& task, const DateTime& start, const DateTime& end, const DateTime& now, std::chrono::minutes lead)
{
    // Both times are set before the reminder check, which must compare with the anchor of the new
    // times.
    task.startTime = start;
    task.endTime = end;
    if (task.repeatType == TaskRepeatType::norepeat) {
        task.repeatEndsTime = end.startOfDay();
    }
    // A reminder set for the day left behind would now come after the moment it reminds of.
    if (task.reminderEnabled && task.reminderTime && *task.reminderTime > task.reminderAnchor()) {
        if (task.type == TaskType::remind) {
            task.reminderTime.reset();
        } else {
            task.reminderTime = _defaultReminderTime(task, now, lead);
        }
    }
}

DateTime startSheetStart(const Task& task)
{
    return task.startTime < task.endTime ? task.startTime : task.endTime;
}

void pickStartTime(Task& task, const DateTime& picked)
{
    // An end equal to the picked start also moves: picking 11:00 with an end at 10:00 or 11:00
    // gives 12:00.
    moveTimes(task, picked, task.endTime > picked ? task.endTime : picked + 1h);
    task.normalizeType();
}

void pickEndTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead)
{
    // A deadline stays one moment; another kind starts no later than it ends.
    moveTimes(task, task.type == TaskType::deadline || task.startTime > picked ? picked : task.startTime, picked, now, lead);
    // moveTimes replaces only a reminder after the anchor; this also catches one that is already
    // past. With now at 9:00 and the anchor at 10:00, a target of 9:30 stays, while 8:50 is
    // replaced.
    if (task.reminderEnabled) {
        const DateTime target = task.reminderTargetTime();
        if (!(target > now && !(target > task.reminderAnchor()))) {
            task.reminderTime = _defaultReminderTime(task, now, lead);
        }
    }
    task.normalizeType();
}

bool prepareReminderPick(Task& task, const DateTime& now, std::chrono::minutes lead)
{
    // A reminder that is already on keeps its time.
    if (task.reminderEnabled) {
        return false;
    }
    task.reminderEnabled = true;
    task.reminderTime = _defaultReminderTime(task, now, lead);
    return true;
}

void pickReminderTime(Task& task, const DateTime& picked)
{
    task.reminderEnabled = true;
    task.reminderTime = picked;
}

void clearReminder(Task& task)
{
    task.reminderEnabled = false;
    task.reminderTime.reset();
}

}  // namespace TaskTimeRules
