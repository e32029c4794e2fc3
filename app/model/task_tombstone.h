#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QString>

#include <optional>

// What is left of a deleted task: its uid and when it was deleted. A merge on another device
// deletes the task there too instead of bringing it back.
class TaskTombstone {
public:
    TaskTombstone(QString uid, DateTime deletedAt) : uid(std::move(uid)), deletedAt(deletedAt) {}

    // {"uid": …, "deletedAt": ISO-8601}
    Json toJson() const;
    // None unless uid is a non-empty string and deletedAt reads as a time.
    static std::optional<TaskTombstone> fromJson(const Json& map);
    // For logs: "TaskTombstone(uid: …, deletedAt: …)".
    QString toString() const;

    QString uid;
    DateTime deletedAt;
};
