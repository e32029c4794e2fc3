#pragma once

#include "model/shared_values.h"
#include "model/task.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// What the task upkeep judged by the wall clock, kept so that a clock found wrong can be
// answered. The upkeep fails a deadline whose moment has passed, leaves a past copy behind an
// activity whose occurrence is over, and makes the next occurrence of a completed repeating task
// while it is not overdue yet; each of these reads the wall clock, and a computer whose clock
// runs hours ahead (a hardware clock kept in local time, read as UTC until network time corrects
// it) or behind judges wrongly.
//
// A clock change shows as a change of the distance between the wall clock and the time since the
// machine started (which a clock change leaves alone and a sleep moves with the wall clock). When
// a pass sees one, the journal takes back what no longer holds by the clock it reads now:
//   - set back: a deadline the upkeep failed whose moment is ahead again runs again; past copies
//     the upkeep made whose occurrence is not over again are taken out of the list and their
//     activity returns to the earliest of those occurrences, with that occurrence's ticks. A copy
//     made again of such an occurrence gets the uid it had (other devices that received it see
//     one copy of it; each judges such a copy by its own clock and, while the occurrence is not
//     over there, keeps it out of its list until its own roll makes it under that uid).
//   - set forward again by what an earlier set back took (the clock corrected after it ran
//     behind): the copies that set back took come back as they were (texts, marks and all),
//     what was done to the activity meanwhile belonging to its later occurrences (one made
//     again meanwhile, which a sync may have carried off, is replaced as by a change made now,
//     so that the other computers take the copy as it was too); and an
//     occurrence the upkeep made meanwhile that was already overdue when it was made, by the
//     clock read now, goes again (with a tombstone, as any task), unless it was changed or
//     completed since. Only such a return is taken as a correction: a clock set ahead of what it
//     read before may as well be the wrong one, and an occurrence taken back then might never
//     be made again.
// A copy kept from a set back that the activity passes over without a roll (a save moves it on)
// comes back as it was once its occurrence is over. An edit that lands on an occurrence of the
// activity is for that occurrence and the later ones: their kept copies are made again from the
// activity, carrying it.
// What comes due again is judged afresh by the pass that follows.
//
// The journal lives as long as the process, and only in memory: a judgement made before the
// program started is not taken back. It keeps two weeks of judgements.
class TaskUpkeepJournal {
public:
    // The process's journal: its own, or the one installed.
    static TaskUpkeepJournal& instance();
    // Makes `journal` the process's (nullptr: its own again); the caller keeps it. A test that
    // runs two computers' upkeep in one process gives each its journal.
    static void install(TaskUpkeepJournal* journal);

    // Forgets everything (a new upkeep starts: the program, or a test).
    void reset();

    // Called at the start of every pass with the live list: notices a change of the wall clock
    // since the last pass and takes back what it judged wrongly. Whether the list changed.
    bool beginPass(TaskList& list);

    // Whether a past copy of an occurrence ending at `end` is of interest here: a copy was taken
    // back, or the occurrence is recent enough to come ahead again. The roll works out an
    // occurrence's date only then (a catch-up over years needs none).
    bool wantsCopyOf(const DateTime& end) const { return !m_kept.empty() || worthKeeping(end); }
    // Whether a judgement of a moment is recent enough to keep.
    static bool worthKeeping(const DateTime& end);

    // The upkeep failed `deadline` (its moment passed by the wall clock now).
    void noteFailed(const Task& deadline);
    // The upkeep left `copy` behind the activity, as it was (`before`) before it rolled on.
    void noteCopy(const Task& copy, const Task& before);
    // The upkeep made `occurrence`, the next one of a completed repeating task.
    void noteSpawned(const Task& occurrence);

    // The past copy the upkeep makes now of the activity's occurrence on `date`, when that
    // occurrence's copy was taken back: the uid it had, and the copy as it was when the clock
    // has returned from the set back that took it. None when it was not taken back.
    struct TakenCopy {
        QString uid;
        std::optional<Task> asItWas;
        // The student deleted the copy: it is not made again.
        bool deleted = false;
        // What the student changed on the copy, as from `made` to `edited`: written again on the
        // copy made again.
        std::optional<Task> made;
        std::optional<Task> edited;
        // The time booked on the copy taken back: the copy made again adds it to the time the
        // activity booked on that occurrence since.
        std::chrono::microseconds timeSpent{0};
    };
    std::optional<TakenCopy> takeCopy(const QString& activityUid, const QDate& date);
    // A past copy of the activity's occurrence on `date` is taken back into the activity by a
    // late save of the detail page: its uid is kept for the copy made again of that occurrence,
    // and what was judged of it is forgotten. What the student did to the copy since the upkeep
    // made it as `made` (now `copy`) is done again to the copy made again: a deleted one is not
    // made again, an edited one gets the edit. The edit is the copy's own, not the activity's.
    void copyTakenBack(const QString& activityUid, const QDate& date, const Task& made, const Task& copy);
    // A past copy of the activity's occurrence on `date` reached the list while that occurrence
    // is not over here (a peer's clock ran ahead): it is out of the list, and the copy the roll
    // makes of that occurrence gets its uid, unless the journal keeps that occurrence's copy
    // already.
    void holdCopy(const QString& activityUid, const QDate& date, const QString& uid);
    // Called before the pass purges the tasks marked deleted: notes the past copies it made that
    // the student deleted.
    void noteDeletedCopies(const TaskList& list);
    // The past copies the upkeep made of the activity's occurrences from `from` on that the
    // student deleted since: their occurrence dates and uids.
    std::vector<std::pair<QDate, QString>> copiesDeleted(const QString& activityUid, const QDate& from) const;
    // Writes on `copy`, made again, what the student changed on the one taken back.
    static void redoCopyEdit(Task& copy, const TakenCopy& taken);
    // An edit lands on the activity's occurrence on `date`: kept copies of it and of later
    // occurrences are made again from the activity, with the edit.
    void editLanded(const QString& activityUid, const QDate& date);
    // Whether a set back took the activity back over occurrences from `from` (included) to
    // `until` (excluded), whose copies it keeps.
    bool tookBack(const QString& activityUid, const QDate& from, const QDate& until) const;

    // The roll has brought `activity` to an occurrence it was taken back from: the steps the
    // student ticked there are ticked again.
    void giveTicksBack(Task& activity);
    bool keepsTicks() const { return !m_ticksLeft.empty(); }

    // Takes the activity `live` back (or on) to the occurrence it had as `then` (the same
    // activity at another occurrence), with that occurrence's ticks; the ticks of the occurrence
    // it leaves are kept for the roll's return to it. When nothing changed the shape of its occurrences since
    // (times of day, lengths, reminder, steps), it takes that occurrence's times exactly as they
    // were, which undoes the repeat's steps even where a clock change lies between; otherwise it
    // moves by whole days to that occurrence's date.
    static void foldBack(Task& live, const Task& then);
    // Whether the occurrence `then` stands at is one of `live`'s under the rule `live` has now:
    // stepped on by that rule, it comes to the very day `live` is on.
    static bool onTheRepeatOf(const Task& live, const Task& then);

private:
    enum class Kind { failed, copy, spawned };
    struct Record {
        Kind kind;
        QString uid;
        // For a copy, its activity.
        QString activityUid;
        // When it was judged, on the time since start.
        std::int64_t bootUs;
        // For a copy, the date its occurrence was meant to start on.
        QDate occurrenceDate;
        // The moment judged: the deadline's, the copy's end.
        DateTime end;
        // For an occurrence made, itself as it was made; for a copy, its activity before the roll.
        std::optional<Task> made;
    };
    // A past copy taken out of the list, for its occurrence's copy made again.
    struct KeptCopy {
        QString activityUid;
        QDate date;
        QString uid;
        // The copy as it was, when a set back took it (none when an edit landed on it since).
        std::optional<Task> copy;
        // When the set back that took it came.
        std::int64_t setBackBootUs = 0;
        // Whether the roll has made its copy again (from the activity).
        bool madeAgain = false;
        // Whether the clock has returned from the set back: the copy comes back as it was.
        bool returned = false;
        std::int64_t bootUs = 0;
        // Taken back by a late save: the student deleted the copy, or edited it (from `made`).
        bool deleted = false;
        std::optional<Task> made;
        std::optional<Task> edited;
        // Taken back by a late save: the time booked on the copy.
        std::chrono::microseconds timeSpent{0};
    };
    // A set back: the distance the clock had before it, and when it came.
    struct SetBack {
        std::int64_t offsetBeforeUs;
        std::int64_t bootUs;
    };

    void keepCopy(KeptCopy kept);
    void prune();
    bool takeBackSetBack(TaskList& list, const DateTime& now);
    bool takeBackSetForward(TaskList& list, std::int64_t offsetUs);
    bool restoreKeptCopies(TaskList& list, const DateTime& now, std::optional<std::int64_t> returnedSince);

    // Steps ticked on an occurrence an activity was taken back from.
    struct TicksLeft {
        QString activityUid;
        QDate date;
        QSet<QString> stepUids;
        std::int64_t bootUs = 0;
    };
    void keepTicksOf(const Task& activity);

    std::deque<Record> m_records;
    std::vector<TicksLeft> m_ticksLeft;
    std::vector<KeptCopy> m_kept;
    std::vector<SetBack> m_setBacks;
    // Uids of past copies in m_records that the student deleted.
    QSet<QString> m_deletedCopies;
    // The wall clock's distance from the time since start, at the last pass.
    std::optional<std::int64_t> m_offsetUs;
};
