#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QString>

#include <chrono>
#include <optional>

// What is left of a deleted task: its uid and when it was deleted. A merge on another device
// deletes the task there too instead of bringing it back.
class TaskTombstone {
public:
    TaskTombstone(QString uid, DateTime deletedAt) : uid(std::move(uid)), deletedAt(deletedAt) {}

    // {"uid": …, "deletedAt": ISO-8601}, and "timeSpent" (whole seconds) when some was folded.
    Json toJson() const;
    // None unless uid is a non-empty string and deletedAt reads as a time; a "timeSpent" that is
    // not a whole number of seconds above zero reads as none.
    static std::optional<TaskTombstone> fromJson(const Json& map);
    // For logs: "TaskTombstone(uid: …, deletedAt: …)".
    QString toString() const;
    // The uid of the word a computer leaves when it takes back the past copies of a repeat's
    // occurrence (a save that lands on an occurrence the roll had left behind changes it and
    // every one after): "<the repeating task's uid>@<the day it was meant to start, yyyy-MM-dd>".
    // A merge drops every copy of that occurrence not changed after the word, whatever its uid.
    static QString ofOccurrence(const QString& taskUid, const QDate& date);
    // The uid of the word a computer leaves when the student deletes the occurrence a ticked
    // repeating task went on to: "<the ticked task's uid>~next". The repeat ends there: the ticked
    // task makes no next occurrence again (until it is ticked anew), on any computer, and a merge
    // drops an occurrence that followed it and was not changed after the word.
    static QString ofFollower(const QString& taskUid);

    QString uid;
    DateTime deletedAt;
    // Of an occurrence that gave way to another of its day: the time booked on it that the one
    // that stayed took in (so that minutes booked on it later, on a computer that had not merged
    // yet, are added once and the rest not again). Zero for a task the student deleted.
    std::chrono::microseconds timeSpent{0};
};
