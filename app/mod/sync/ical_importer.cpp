/*
 * Decides which of the events already read become tasks, and builds those tasks. plan goes through
 * the list once, checks each event's stable uid against the caller's set and the uids it has
 * already accepted, and passes the rest to toTask. Both methods get the uid from localUidFor, so
 * the value checked is the value stored.
 */
#include "mod/sync/ical_importer.h"

#include "model/task.h"
#include "utils/clock.h"

#include <QTime>

namespace {

DateTime lastMinuteOf(QDate day)
{
    return DateTime::fromDateAndTime(day, QTime(23, 59));
}

}  // namespace

Task IcalImporter::toTask(const IcalEvent& event)
{
    const DateTime now = Clock::now();
    std::optional<DateTime> end = event.end;
    // An all-day end names the first day after the event: the event's last moment is 23:59 of
    // the day before. (Without a start there is no span to end, and the day stays as written.)
    if (end && event.endIsDateOnly && event.start) {
        // An event from the 5th with an end written as the 8th now ends at 23:59 on the 7th, still
        // after its start at 23:59 on the 5th, so it becomes a fixed task.
        end = lastMinuteOf(end->date().addDays(-1));
    }

    TaskType kind;
    DateTime startTime;
    DateTime endTime;
    if (event.start && end && *end > *event.start) {
        kind = TaskType::fixed;
        startTime = *event.start;
        endTime = *end;
    } else if (event.start) {
        kind = TaskType::remind;
        startTime = *event.start;
        endTime = *event.start;
    } else if (end) {
        kind = TaskType::deadline;
        startTime = *end;
        endTime = *end;
    } else {
        kind = TaskType::memo;
        startTime = endTime = lastMinuteOf(now.date());
    }

    Task task(endTime, endTime.startOfDay(), startTime);
    // Computed from the event as read, not from the shifted end, or it would differ from the uid
    // plan compared.
    task.uid = localUidFor(event);
    task.summary = event.summary.isEmpty() ? QStringLiteral("（来自 iCal 的日程）") : event.summary;
    task.description = event.description;
    task.location = event.location;
    task.createdAt = now;
    task.updatedAt = now;
    task.applyKind(kind);
    if (kind != TaskType::memo) {
        task.reminderEnabled = true;
        task.reminderTime = task.reminderTargetTime();
    }
    task.forceRefreshStatus();
    return task;
}

IcalImportPlan IcalImporter::plan(const QList<IcalEvent>& events, const QSet<QString>& existingUids)
{
    IcalImportPlan out;
    QSet<QString> planned;
    for (const IcalEvent& event : events) {
        const QString uid = localUidFor(event);
        if (existingUids.contains(uid) || planned.contains(uid)) {
            out.skipped.append(event.summary.isEmpty() ? QStringLiteral("(无标题)") : event.summary);
            continue;
        }
        planned.insert(uid);
        out.newTasks.append(toTask(event));
    }
    return out;
}
