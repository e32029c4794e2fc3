/*
 * Converts between a step and a full task, and works out when a step is due for a reminder. A task
 * needs both times, so toTask fills in the missing ones; a missing start becomes equal to the end,
 * which applyFromTask turns back into no start. A missing end does not survive the round trip, as
 * it becomes a real time.
 */
#include "model/sub_task.h"

#include "model/task.h"
#include "model/task_uid.h"
#include "utils/clock.h"

#include <algorithm>
#include <chrono>

SubTask::SubTask(QString title, QString description, QString location, std::optional<DateTime> startTime,
                 std::optional<DateTime> endTime)
    : uid(newTaskUid()),
      title(std::move(title)),
      description(std::move(description)),
      endTime(endTime),
      location(std::move(location)),
      startTime(startTime)
{
}

void SubTask::applyFromTask(const Task& task)
{
    title = task.summary;
    description = task.description;
    startTime = task.startTime < task.endTime ? std::optional<DateTime>(task.startTime) : std::nullopt;
    endTime = task.endTime;
    priority = task.priority;
    tags = task.tags;
    attachments = task.attachments;
    location = task.location;
}

SubTask SubTask::fromTask(const Task& task)
{
    SubTask step(QString(), QString(), QString(), std::nullopt, std::nullopt);
    step.applyFromTask(task);
    return step;
}

Task SubTask::toTask() const
{
    using namespace std::chrono_literals;
    const DateTime end = endTime ? *endTime : Clock::now() + 24h;
    const DateTime start = startTime ? *startTime : end;
    Task task(end, end, start);
    // Must come before the assignments below: it clears the texts and lists and overwrites the
    // times and type. The new uid and the deleted status it sets are kept.
    task.reset();
    task.summary = title;
    task.description = description;
    task.location = location;
    task.startTime = start;
    task.endTime = end;
    task.repeatEndsTime = end.startOfDay();
    task.priority = priority;
    task.tags = tags;
    task.attachments = attachments;
    // A step without a start has start equal to end here, so it becomes a deadline.
    task.type = start < end ? TaskType::fixed : TaskType::deadline;
    return task;
}

bool SubTask::isSpan() const
{
    return startTime && endTime && *startTime < *endTime;
}

std::optional<DateTime> SubTask::reminderAt(std::int64_t defaultLeadMinutes) const
{
    if (done || (!startTime && !endTime)) {
        return std::nullopt;
    }
    const DateTime anchor = startTime ? *startTime : *endTime;
    // A negative lead counts as none; an absurd one (from a damaged record) is capped so the
    // subtraction cannot overflow.
    constexpr std::int64_t kMaxLeadMinutes = 100LL * 366 * 24 * 60;
    // The step's own lead wins even when it is 0, which reminds at the anchor itself.
    const std::int64_t lead =
        std::clamp<std::int64_t>(reminderMinutes.value_or(defaultLeadMinutes), 0, kMaxLeadMinutes);
    return anchor - std::chrono::minutes(lead);
}
