#pragma once

#include "model/date_time_pair.h"
#include "model/period.h"
#include "model/repeat_wall_clock.h"
#include "model/sub_task.h"
#include "model/task_attachment.h"
#include "model/task_comment.h"
#include "model/task_priority.h"
#include "model/task_repeat_type.h"
#include "model/task_status.h"
#include "model/task_time_status.h"
#include "model/task_type.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

// One item of the student's task list: a deadline, a timed activity, a one-moment reminder or a
// memo, with steps, tags, attachments, comments and a repeat rule.
//
// A task is a plain mutable record. It has no equality of its own: the live list holds tasks by
// object, and everything that needs identity across devices uses uid. Copying a task (the copy
// constructor is copyWith() without changes) copies every field, copies each step, and gives
// the copy new lists of the same tags, comments and shared attachment records.
//
// All times are local wall-clock times with microseconds; "now" is Clock::now() at each call.
// Repeats move by calendar days, months and years and keep the wall-clock time of both ends,
// so a daily 09:00 activity stays at 09:00 across a daylight-saving change; an occurrence whose
// time the clocks skip keeps its length and comes back to its time of day the step after. An
// explicit reminder time and the steps' times belong to the occurrence and move with it: one a
// whole number of days from its anchor keeps its wall-clock time ("the day before at 20:00"
// stays at 20:00), any other keeps its length of time from the anchor.
class Task {
public:
    Task(DateTime endTime, DateTime repeatEndsTime, DateTime startTime);

    // ---- identity and copies ----
    void genUid();
    // A copy with the given fields replaced; the uid is kept.
    Task copyWith(std::optional<QString> summary = std::nullopt, std::optional<TaskType> type = std::nullopt,
                  std::optional<TaskRepeatType> repeatType = std::nullopt,
                  std::optional<QString> fromUid = std::nullopt) const;
    // This occurrence as the upkeep keeps it once it is over: a "（过去日程）" copy that never
    // repeats or moves on, pointing back at this task; the uid is kept (give it its own).
    Task pastCopy() const;
    // Overwrites every field (uid and status included) with those of other, same list rules.
    void copy(const Task& other);
    // A blank draft: new uid, status deleted, a deadline at now (to the minute), no repeat.
    void reset();

    // ---- kind changes ----
    void applyKind(TaskType kind);
    // A deadline or an activity becomes an activity when it spans time, else a deadline.
    void normalizeType();

    // ---- derived values ----
    bool showsInCalendar() const { return type != TaskType::memo; }
    // A memo is a note without a due moment: it never counts as overdue, however old it is.
    bool canFallOverdue() const { return type != TaskType::memo; }
    bool schedulesReminder() const { return reminderEnabled && type != TaskType::memo; }
    int subtaskDoneCount() const;
    double subtaskProgress() const;
    // An activity that is over with steps still open.
    bool hasUnfinishedSubtasks() const;
    // The open step with a time whose start (or end) comes first; nullptr when there is none.
    // Points into subtasks: valid until that list changes.
    const SubTask* nextItineraryStep() const;
    bool hasTimeRange() const { return startTime < endTime; }
    bool isOverdue() const;
    DateTime sortableUpdatedAt() const;
    // Stamps an edit: updatedAt becomes now, but never earlier than one millisecond after the
    // version it replaces (its sortableUpdatedAt, which is what a merge compares), so the edit
    // wins the merge over that version on every device whatever the clocks say.
    void markEdited();
    // markEdited for a tick or taking it back: the tick's own stamp (doneChangedAt) is the edit's.
    void markTicked();
    // After an edit stamped updatedAt over `before` (the stamp of the version it replaced): the
    // tick's and the repeat rule's own stamps become the edit's when it changed them, and are
    // otherwise known to be no later than `before`.
    void stampChangedParts(const DateTime& before, bool tick, bool rule);
    QString endTimeLabel() const;

    // ---- status, repeats and times ----
    // The start of an activity, the moment of every other kind.
    DateTime reminderAnchor() const;
    DateTime reminderTargetTime() const { return reminderTime ? *reminderTime : reminderAnchor(); }
    // The upkeep's status pass: never brings a failed deadline back.
    void refreshStatus();
    // The same at `now` (a pass over many tasks reads the clock once).
    void refreshStatus(const DateTime& now);
    // After an edit: a deadline whose moment is ahead runs again.
    void forceRefreshStatus();
    // A single (not repeating) activity that is over and still open.
    bool needsAutoArchive() const;
    // Moves a repeating task to its next occurrence, its reminder time and its steps' times along
    // with it, every step open again; false (task unchanged) for norepeat.
    bool advanceRepeatPeriod();
    // Moves the present occurrence by whole calendar days (back when negative), as a repeat step
    // does: both ends keep the wall times they were meant to show, and the reminder time and the
    // steps' times go with them; a move to another day opens every step (the ticks were the
    // occurrence's left). The status is left as it is.
    void moveOccurrenceByDays(std::int64_t days);
    // The pieces of this task's occurrences that fall on the calendar day of `day`, in
    // occurrence order. Only activities and past copies have pieces; the task is not changed.
    QList<DateTimePair> occurrencePiecesOfDay(const DateTime& day) const;
    // The same pieces as calendar periods of type user: uid "1919810", source uid this task's
    // uid, this task's texts, the time of the call as time stamp and, for a past copy, fromUid.
    QList<Period> getPeriodOfDay(const DateTime& day) const;
    // The card's time line; none for a memo.
    std::optional<TaskTimeStatus> timeStatus() const;

    // The part of start..end that falls on the day of `day`, to the minute; none when empty.
    static std::optional<DateTimePair> chopDatePeriod(const DateTime& start, const DateTime& end,
                                                      const DateTime& day);
    // "2 天 3 小时", "1 小时 0 分钟", "5 分钟", "不到 1 分钟" (of the absolute length).
    static QString humanDuration(std::chrono::microseconds duration);
    // The repeat end the repeat sheets write for "never": local 2099-12-31 00:00.
    static DateTime endlessRepeatEnd();
    static bool isRepeatEndless(const DateTime& date);

    // ---- fields, in declaration order ----
    QString uid = QStringLiteral("114514");  // placeholder until genUid or reset
    TaskStatus status = TaskStatus::running;
    QString description;
    std::chrono::microseconds timeSpent{0};
    DateTime endTime;
    QString location;
    QString summary;
    TaskType type = TaskType::deadline;
    DateTime startTime;
    TaskRepeatType repeatType = TaskRepeatType::norepeat;
    std::int64_t repeatPeriod = 1;
    DateTime repeatEndsTime;  // only its date is compared
    std::optional<QString> fromUid;
    QList<SubTask> subtasks;
    TaskPriority priority = TaskPriority::normal;
    bool reminderEnabled = false;
    std::optional<DateTime> reminderTime;
    TaskAttachmentList attachments;
    QList<TaskComment> comments;
    QStringList tags;
    bool starred = false;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> updatedAt;
    std::optional<QString> courseId;
    // Set only while the clocks moved the present occurrence of a repeat away from the wall
    // times it was meant to have (an end in a daylight-saving gap): the next step starts from
    // these, so the time of day comes back after the change. Trusted only while placing it
    // gives this task's start and end, or, on a computer whose clock shows the meant times, while
    // the start and end lie where a skip of at most three hours moved them (the occurrence came
    // from a computer in a zone that skipped them); an edit of the times drops it.
    std::optional<RepeatWallClock> repeatWall;
    // The series of an occurrence an earlier build made (its uid names none): the uid of the
    // repeat's first occurrence, found while the chain back to it could still be followed and
    // kept once occurrences between were removed, so the repeat stays one series (task_uid.h).
    // A fact about the uid: every version of the task has the same one.
    std::optional<QString> series;
    // Stamps of their own (like updatedAt) for two parts a merge takes apart from the rest: the
    // tick (the status completed or back) and the repeat rule with the times of day (the kind,
    // repeat type, period, end and both ends). Each is the stamp of the edit that last changed
    // it, or an earlier one (no later than the version the edit replaced); absent on a version no
    // edit of this build has stamped. A version whose part has an earlier stamp than another
    // version's was made without seeing that change, which a merge then keeps.
    std::optional<DateTime> doneChangedAt;
    std::optional<DateTime> repeatChangedAt;

    // The wall times the present occurrence was meant to have: repeatWall while it is trusted,
    // else what the clock shows at the start and the end.
    RepeatWallClock meantWallClock() const;
    // Whether the two have one repeat rule and time of day: the kind, the repeat type, period and
    // end date, and the wall-clock times (and days apart) of the meant start and end.
    bool sameRepeatRule(const Task& other) const;
    // Takes the repeat rule, kind and times of `other` (a version of this task), its times moved
    // to this version's occurrence day when both are activities (a roll moves an activity on
    // under one uid), with its repeatChangedAt. The status and everything else stay.
    void takeRepeatRule(const Task& other);
    // The day this occurrence was meant to start on. With the task it is of (fromUid for a past
    // copy or a next occurrence, else its own uid) it names the occurrence, whatever was edited
    // of its times of day: a repeat has at most one occurrence a day.
    QDate occurrenceDate() const;

private:
    // Whether the date of startTime lies after the date of repeatEndsTime.
    bool startsAfterRepeatEnd() const;
    // moveOccurrenceByDays with the meant wall times already worked out.
    void moveOccurrence(const RepeatWallClock& meant, std::int64_t days);
    // Where a time that belongs to the occurrence (the reminder, a step's start or end) goes when
    // the occurrence moves from `anchor` (meant for `meantAnchor`) to `newAnchor` (meant for
    // `newMeantAnchor`).
    DateTime followOccurrence(const DateTime& time, const DateTime& anchor, const WallTime& meantAnchor,
                              const DateTime& newAnchor, const WallTime& newMeantAnchor) const;
};
