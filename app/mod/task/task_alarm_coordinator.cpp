/*
 * Picks at most one due task per call and hands it to the alarm centre, in list order. A snooze
 * time replaces the task's own reminder time, and both the check and the record of fired
 * occurrences are keyed on whichever of the two was used.
 */
#include "mod/task/task_alarm_coordinator.h"

#include "mod/task/task_alarm_center.h"
#include "mod/task/task_reminder.h"
#include "utils/clock.h"

#include <chrono>

void TaskAlarmCoordinator::tick(const std::vector<Task>& list)
{
    if (TaskReminder::mode != 1) {
        return;
    }
    if (TaskAlarmCenter::current().value()) {
        return;
    }
    const DateTime now = Clock::now();
    for (const Task& task : list) {
        if (!task.reminderEnabled || task.type == TaskType::memo) {
            continue;
        }
        if (task.status != TaskStatus::running && task.status != TaskStatus::suspended) {
            continue;
        }
        const auto snoozed = TaskReminder::_snoozed.constFind(task.uid);
        const bool hasSnooze = snoozed != TaskReminder::_snoozed.constEnd();
        if (hasSnooze && snoozed->isAfter(now)) {
            continue;
        }
        const DateTime due = hasSnooze ? *snoozed : task.reminderTargetTime();
        // The minutes are cut to a whole number: a reminder due at 09:00:00 can still fire at
        // 09:00:59, but not at 09:01:00.
        if (due.isAfter(now) || std::chrono::duration_cast<std::chrono::minutes>(now - due).count() >= 1) {
            continue;
        }
        if (!TaskAlarmCenter::_firedOccurrences().contains(TaskAlarmCenter::occurrenceKey(task, due))) {
            TaskAlarmCenter::fire(task, due);
            return;
        }
    }
}
