#pragma once

#include "model/task.h"
#include "utils/date_time.h"
#include "utils/holder.h"

#include <QHash>
#include <QString>

#include <optional>

// The in-app alarm of the alarm reminder mode: the task whose reminder has just come due.
// The app shell's home hooks watch `current` and turn it into a desktop notice; they set it back
// to nothing once the notice is handed on, so the next alarm can come.
//
// Every reminder occurrence (task uid and due moment) fires at most once while its entry is
// kept; entries live for the process and are pruned once 200 have gathered.
class TaskAlarmCenter {
public:
    TaskAlarmCenter() = delete;

    static constexpr int kPruneThreshold = 200;

    // The current alarm; observers are told when it changes.
    static Holder<std::optional<Task>>& current();
    // Sets the current alarm (nothing to nothing is no change and tells nobody).
    static void setCurrent(std::optional<Task> task);

    // Marks the occurrence fired, then makes the task the current alarm.
    static void fire(const Task& task, const DateTime& due);
    // Stores now under the occurrence key, then prunes.
    static void markFired(const Task& task, const DateTime& due);
    // From 200 entries on: drops every entry stored more than 48 hours ago.
    static void prune();
    // Task uid, "@", the due moment in milliseconds since the epoch.
    static QString occurrenceKey(const Task& task, const DateTime& due);

    // Occurrence key → the local time it fired.
    static QHash<QString, DateTime>& _firedOccurrences();

    // Empties both (tests only).
    static void reset();
};
