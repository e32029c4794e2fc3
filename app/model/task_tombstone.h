#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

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
