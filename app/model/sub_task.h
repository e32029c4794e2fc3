#pragma once

#include "model/task_attachment.h"
#include "model/task_priority.h"
#include "utils/date_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class Task;

// One step of a task. Steps are mutable values owned by their task; copying a step copies its
// fields and gives it new lists of the same tags and (shared) attachment records.
class SubTask {
public:
    // A new step gets a fresh random uid.
    SubTask(QString title, QString description, QString location, std::optional<DateTime> startTime,
            std::optional<DateTime> endTime);

    // Same uid and fields, new tag and attachment lists holding the same elements.
    SubTask copyWith() const { return *this; }

    // Writes a task's content into this step; uid, done and reminderMinutes stay.
    void applyFromTask(const Task& task);
    // A new step (new uid, not done, no own reminder lead) from a task's content.
    static SubTask fromTask(const Task& task);
    // A new draft task made from this step (see Task::reset for the draft's state).
    Task toTask() const;

    // Both times present and the start before the end.
    bool isSpan() const;
    // When to remind of this step: none when done or without times; else the anchor (start, or
    // the end when there is no start) minus reminderMinutes (or the default lead); a negative
    // lead counts as 0.
    std::optional<DateTime> reminderAt(std::int64_t defaultLeadMinutes) const;

    QString uid;
    QString title;
    bool done = false;
    QString description;
    std::optional<DateTime> endTime;
    TaskPriority priority = TaskPriority::normal;
    QStringList tags;
    TaskAttachmentList attachments;
    QString location;
    std::optional<DateTime> startTime;
    std::optional<std::int64_t> reminderMinutes;
};
