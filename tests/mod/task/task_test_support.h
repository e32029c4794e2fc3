#pragma once

#include "common/qt_print.h"
#include "database/db_test_env.h"
#include "model/shared_values.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A local time in 2025.
inline DateTime at(int month, int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, month, day, hour, minute, second);
}

// An activity from `start` to `end` that repeats as asked and never stops repeating.
inline Task activity(const DateTime& start, const DateTime& end, TaskRepeatType repeat = TaskRepeatType::norepeat,
                     std::int64_t period = 1)
{
    Task t(end, Task::endlessRepeatEnd(), start);
    t.type = TaskType::fixed;
    t.repeatType = repeat;
    t.repeatPeriod = period;
    return t;
}

// A deadline due at `end`.
inline Task deadline(const DateTime& end)
{
    return Task(end, Task::endlessRepeatEnd(), end);
}

// A task whose reminder is on, due at `end` (a deadline: the reminder falls on its end).
inline Task reminderTask(const QString& uid, const QString& summary, const DateTime& end)
{
    Task t(end, end, end);
    t.uid = uid;
    t.summary = summary;
    t.reminderEnabled = true;
    return t;
}

inline SubTask step(const QString& uid, const QString& title, std::optional<DateTime> start,
                    const QString& location = {})
{
    SubTask s(title, {}, location, start, std::nullopt);
    s.uid = uid;
    return s;
}

// Registers the run's helper as "db" without handing it over to the locator.
inline void registerStore(DatabaseHelper& db)
{
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
}

// A box store whose file work runs on the event loop, as the program's store does when its
// scheduler posts to the UI thread: a save is still under way when the call returns.
class LoopScheduler final : public quarn::Scheduler {
public:
    void post(std::function<void()> task) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
};
