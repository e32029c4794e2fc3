#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Where a task stands. The numeric values are the stored indices.
//   running    an open task
//   suspended  never set by the program; reminders treat it like running
//   completed  done by the user, or closed by the upkeep
//   failed     a deadline whose moment passed uncompleted
//   deleted    a draft never saved, or a task the next upkeep pass purges (leaving a tombstone)
//   outdated   an activity whose last occurrence is over or whose repeat has ended
enum class TaskStatus {
    running = 0,
    suspended = 1,
    completed = 2,
    failed = 3,
    deleted = 4,
    outdated = 5,
};

QString taskStatusName(TaskStatus status);
// Exact member name only; anything else gives nothing.
std::optional<TaskStatus> taskStatusFromName(QStringView name);
