#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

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
    // The uid of the word a computer leaves when the student deletes a past copy of a repeat's
    // occurrence, or when it takes back the past copies of one (a save that lands on an
    // occurrence the roll had left behind changes it and every one after): "<the repeating task's
    // uid>@<the instant the copy starts, in UTC, yyyy-MM-ddTHH:mm:ssZ>". The instant names the
    // occurrence on every computer, whatever its zone: the copy another computer made of it
    // starts at most a few hours away (where the two zones change their clocks on different
    // days), and other occurrences of a repeat are a day or more away (OccurrenceWordIndex).
    // A merge drops every copy of that occurrence not changed after the word, whatever its uid.
    static QString ofOccurrence(const QString& taskUid, const DateTime& start);
    // The same word as earlier builds wrote it: "<uid>@<the day it was meant to start, yyyy-MM-dd>",
    // a day of the zone of the computer that wrote it. Still read (OccurrenceWordIndex), no
    // longer written.
    static QString ofOccurrence(const QString& taskUid, const QDate& date);
    // The uid of the word a computer leaves when the student deletes the occurrence a ticked
    // repeating task went on to: "<the ticked task's uid>~next". The repeat ends there: the ticked
    // task makes no next occurrence again (until it is ticked anew), on any computer, and a merge
    // drops an occurrence that followed it and was not changed after the word.
    static QString ofFollower(const QString& taskUid);
    // The uid of the word a computer leaves when the student deletes the open occurrence of a
    // repeat: "<the series>~end~<the occurrence's day, yyyy-MM-dd>". The series ends on that day
    // on every computer, whichever occurrence each went on from: nothing of it is made for that
    // day or a later one (unless a task of it is ticked anew after the word), and a merge drops
    // an occurrence of it on that day or later that was not changed after the word.
    static QString ofSeriesEnd(const QString& seriesUid, const QDate& day);
    // The series and the day such a word names; none for any other uid.
    static std::optional<std::pair<QString, QDate>> seriesEndOf(const QString& uid);

    QString uid;
    DateTime deletedAt;
    // Of an occurrence that gave way to another of its day: the time booked on it that the one
    // that stayed took in (so that minutes booked on it later, on a computer that had not merged
    // yet, are added once and the rest not again). Zero for a task the student deleted.
    std::chrono::microseconds timeSpent{0};
};

// The words left for occurrences whose past copies were deleted or taken back
// (TaskTombstone::ofOccurrence, in both forms), looked up by the copy of an occurrence a computer
// holds.
class OccurrenceWordIndex {
public:
    // Takes the tombstone when it is such a word; any other is passed over.
    void add(const TaskTombstone& tombstone);
    // Whether any word names an occurrence of the repeat `taskUid`.
    bool knows(const QString& taskUid) const { return m_byInstant.contains(taskUid) || m_byDay.contains(taskUid); }
    // The latest deletion of the occurrence of `taskUid` whose copy here starts at `start` and
    // was meant for `day` (of this computer's zone): a word of the instant form within twelve
    // hours of `start`, or one of the day form for `day`. Nothing when no word names it.
    std::optional<DateTime> deletedAt(const QString& taskUid, const DateTime& start, const QDate& day) const;

private:
    // By repeat uid: the deletion of each named start (microseconds since the epoch).
    QHash<QString, QMap<std::int64_t, DateTime>> m_byInstant;
    QHash<QString, QHash<QDate, DateTime>> m_byDay;
};

// The words that series ended (TaskTombstone::ofSeriesEnd), looked up by series.
class SeriesEndWords {
public:
    // Keeps the word when `uid` is one (the later deletion of a word given twice).
    void add(const QString& uid, const DateTime& deletedAt);
    bool isEmpty() const { return m_words.isEmpty(); }
    // Whether an occurrence of `series` on `day`, changed last at `changed`, is past the end of its
    // series: a word ends it on that day or an earlier one, and it was not changed after the word.
    bool ends(const QString& series, const QDate& day, const DateTime& changed) const;

private:
    struct Word {
        QDate day;
        DateTime deletedAt;
    };
    QHash<QString, QList<Word>> m_words;
};
