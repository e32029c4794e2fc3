/*
 * Keeps one current task and a table of fired occurrences, both static and shared by the whole
 * program. fire marks the occurrence before it sets the task, so the mark is in place when the
 * current task changes. markFired stores the clock time of the firing, which prune later compares.
 */
#include "mod/task/task_alarm_center.h"

#include "utils/clock.h"

#include <chrono>

Holder<std::optional<Task>>& TaskAlarmCenter::current()
{
    static Holder<std::optional<Task>> holder;
    return holder;
}

void TaskAlarmCenter::setCurrent(std::optional<Task> task)
{
    // Clearing an already empty holder is skipped, so it is not set again for nothing.
    if (!task && !current().value()) {
        return;
    }
    current().set(std::move(task));
}

QHash<QString, DateTime>& TaskAlarmCenter::_firedOccurrences()
{
    static QHash<QString, DateTime> fired;
    return fired;
}

void TaskAlarmCenter::fire(const Task& task, const DateTime& due)
{
    markFired(task, due);
    setCurrent(task);
}

void TaskAlarmCenter::markFired(const Task& task, const DateTime& due)
{
    _firedOccurrences().insert(occurrenceKey(task, due), Clock::now());
    prune();
}

void TaskAlarmCenter::prune()
{
    auto& fired = _firedOccurrences();
    // Below the threshold even old entries stay; from it on, only those older than 48 hours go, so
    // the table may remain larger.
    if (fired.size() < kPruneThreshold) {
        return;
    }
    const DateTime cutoff = Clock::now() - std::chrono::hours(48);
    for (auto it = fired.begin(); it != fired.end();) {
        if (it.value().isBefore(cutoff)) {
            it = fired.erase(it);
        } else {
            ++it;
        }
    }
}

QString TaskAlarmCenter::occurrenceKey(const Task& task, const DateTime& due)
{
    // The due moment is part of the key, so a repeating task gets a new key for each due time.
    return task.uid + QLatin1Char('@') + QString::number(due.millisecondsSinceEpoch());
}

void TaskAlarmCenter::reset()
{
    setCurrent(std::nullopt);
    _firedOccurrences().clear();
}
