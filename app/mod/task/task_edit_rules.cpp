#include "mod/task/task_edit_rules.h"

#include "mod/task/task_time_rules.h"
#include "mod/task/task_tombstone_store.h"
#include "mod/task/task_upkeep_journal.h"
#include "model/shared_values.h"
#include "utils/change_stamp.h"

#include <QSet>

#include <algorithm>

using namespace std::chrono_literals;

namespace TaskEditRules {

QString _hm(const DateTime& time)
{
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

void openingFixes(Task& task)
{
    if (task.startTime > task.endTime) {
        task.startTime = task.endTime;
    }
    if (task.repeatEndsTime < Task::endlessRepeatEnd() && task.repeatEndsTime.date() < task.startTime.date()) {
        task.repeatEndsTime = task.startTime.startOfDay();
    }
}

void _syncReminder(Task& task, const DateTime& now, std::chrono::minutes lead)
{
    if (!task.reminderEnabled || task.type == TaskType::memo) {
        return;
    }
    const DateTime target = task.reminderTargetTime();
    // A repeat's reminder belongs to every occurrence: one that has passed for this occurrence
    // still says how long before the next ones to remind, and stays.
    const bool repeats = task.repeatType != TaskRepeatType::norepeat;
    if (!(target > task.reminderAnchor()) && (target > now || repeats)) {
        return;
    }
    if (task.type == TaskType::remind) {
        task.reminderTime.reset();
    } else {
        task.reminderTime = TaskTimeRules::_defaultReminderTime(task, now, lead);
    }
}

void toggleReminder(Task& task, const DateTime& now, std::chrono::minutes lead)
{
    task.reminderEnabled = true;
    if (task.type == TaskType::remind) {
        task.reminderTime.reset();
    } else {
        task.reminderTime = TaskTimeRules::_defaultReminderTime(task, now, lead);
    }
}

void pickRemindMoment(Task& task, const DateTime& picked)
{
    TaskTimeRules::moveTimes(task, picked, picked);
    task.reminderTime.reset();
}

void pickStartTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead)
{
    TaskTimeRules::moveTimes(task, picked, task.endTime < picked ? picked : task.endTime, now, lead);
    _syncReminder(task, now, lead);
}

void pickEndTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead)
{
    DateTime start = task.startTime;
    if (task.type == TaskType::fixed || task.type == TaskType::fixedlegacy) {
        if (start > picked) {
            start = picked;
        }
    } else if (task.type == TaskType::deadline) {
        start = picked;
    }
    TaskTimeRules::moveTimes(task, start, picked, now, lead);
    _syncReminder(task, now, lead);
}

void changeKind(Task& task, TaskType kind, const DateTime& now, std::chrono::minutes lead)
{
    task.applyKind(kind);
    _syncReminder(task, now, lead);
}

std::optional<QString> saveRefusal(const Task& task)
{
    if (!(task.startTime < task.endTime) || task.repeatType == TaskRepeatType::norepeat) {
        return std::nullopt;
    }
    if (task.startTime.date() > task.repeatEndsTime.date()) {
        return QStringLiteral("开始时间不能晚于重复截止日期");
    }
    const std::int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(task.endTime - task.startTime).count();
    bool tooLong = false;
    switch (task.repeatType) {
    // The step the repeat takes (1 to 400 days), so a stored period of any size cannot overflow.
    case TaskRepeatType::days: tooLong = minutes > std::clamp<std::int64_t>(task.repeatPeriod, 1, 400) * 1440; break;
    case TaskRepeatType::month: tooLong = minutes > 40320; break;
    case TaskRepeatType::year: tooLong = minutes > 525600; break;
    case TaskRepeatType::weekday:
    case TaskRepeatType::norepeat: break;
    }
    if (tooLong) {
        return QStringLiteral("这个重复日程的持续时间太长");
    }
    return std::nullopt;
}

void finishSave(Task& task, const DateTime& now, std::chrono::minutes lead)
{
    if (task.reminderEnabled && task.type != TaskType::memo) {
        _syncReminder(task, now, lead);
    }
    task.normalizeType();
    task.updatedAt = ChangeStamp::after(task.sortableUpdatedAt(), now);
    task.forceRefreshStatus();
}

namespace {

bool sameAttachments(const TaskAttachmentList& a, const TaskAttachmentList& b)
{
    // Records are shared between a task and its copies: the same list holds the same records.
    return a == b;
}

bool sameSubTask(const SubTask& a, const SubTask& b)
{
    return a.uid == b.uid && a.title == b.title && a.done == b.done && a.description == b.description
        && a.endTime == b.endTime && a.priority == b.priority && a.tags == b.tags
        && sameAttachments(a.attachments, b.attachments) && a.location == b.location && a.startTime == b.startTime
        && a.reminderMinutes == b.reminderMinutes;
}

bool sameSubTasks(const QList<SubTask>& a, const QList<SubTask>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameSubTask);
}

bool sameComments(const QList<TaskComment>& a, const QList<TaskComment>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TaskComment& x, const TaskComment& y) {
        return x.content == y.content && x.time == y.time;
    });
}

// Kind, both ends and the repeat rule: they hold only together.
bool timesGroupEdited(const Task& opened, const Task& result)
{
    return opened.type != result.type || opened.startTime != result.startTime || opened.endTime != result.endTime
        || opened.repeatType != result.repeatType || opened.repeatPeriod != result.repeatPeriod
        || opened.repeatEndsTime != result.repeatEndsTime;
}

// Copies one field from the result when the page changed it.
template <typename T>
bool take(T& live, const T& opened, const T& result)
{
    if (opened == result) {
        return false;
    }
    live = result;
    return true;
}

}  // namespace

bool writeEditResult(Task& live, const Task& opened, const Task& result, const DateTime& now, std::chrono::minutes lead)
{
    if (result.status == TaskStatus::deleted) {
        const bool changed = live.status != TaskStatus::deleted;
        live.status = TaskStatus::deleted;
        return changed;
    }
    // The version the edit replaces is the live one, which a merge may have moved past the one
    // the page opened on: the edit's stamp comes after both.
    const DateTime liveBefore = live.sortableUpdatedAt();
    bool changed = false;
    changed |= take(live.summary, opened.summary, result.summary);
    changed |= take(live.description, opened.description, result.description);
    changed |= take(live.location, opened.location, result.location);
    // The time spent is never the page's: focus runs book it on the live task (and on the past
    // copy of the occurrence a run was on) while the page is open, and the page only mirrors it.
    // Written back, it would book a run twice once the roll has moved it to the copy, or drop a
    // run booked after the page last looked.
    // Kind, both ends and the repeat rule hold only together: a new end over a start the upkeep
    // rolled forward meanwhile would make the activity end before it starts. When the page
    // changed any of them, all of them come from the page.
    const bool ruleEdited = timesGroupEdited(opened, result);
    if (ruleEdited) {
        live.type = result.type;
        live.startTime = result.startTime;
        live.endTime = result.endTime;
        live.repeatType = result.repeatType;
        live.repeatPeriod = result.repeatPeriod;
        live.repeatEndsTime = result.repeatEndsTime;
        // Times the student picked are the ones meant: the wall times a clock change moved the
        // opened occurrence away from are kept only while its times stay as they were.
        live.repeatWall = opened.startTime == result.startTime && opened.endTime == result.endTime
                              ? result.repeatWall
                              : std::nullopt;
        changed = true;
    }
    changed |= take(live.fromUid, opened.fromUid, result.fromUid);
    changed |= take(live.priority, opened.priority, result.priority);
    changed |= take(live.reminderEnabled, opened.reminderEnabled, result.reminderEnabled);
    changed |= take(live.reminderTime, opened.reminderTime, result.reminderTime);
    changed |= take(live.tags, opened.tags, result.tags);
    changed |= take(live.starred, opened.starred, result.starred);
    changed |= take(live.createdAt, opened.createdAt, result.createdAt);
    changed |= take(live.updatedAt, opened.updatedAt, result.updatedAt);
    changed |= take(live.courseId, opened.courseId, result.courseId);
    if (!sameSubTasks(opened.subtasks, result.subtasks)) {
        live.subtasks = result.subtasks;
        changed = true;
    }
    if (!sameAttachments(opened.attachments, result.attachments)) {
        live.attachments = result.attachments;
        changed = true;
    }
    if (!sameComments(opened.comments, result.comments)) {
        live.comments = result.comments;
        changed = true;
    }
    const bool openedDone = opened.status == TaskStatus::completed;
    const bool resultDone = result.status == TaskStatus::completed;
    const bool tickEdited = openedDone != resultDone;
    if (tickEdited) {
        live.status = result.status;
        changed = true;
    }
    if (changed) {
        // Never an activity (or a past copy) that ends before it starts.
        if (live.startTime > live.endTime) {
            live.startTime = live.endTime;
        }
        // The save's steps again, on the merged task: its reminder, kind and status follow the
        // times it has now.
        if (live.reminderEnabled && live.type != TaskType::memo) {
            _syncReminder(live, now, lead);
        }
        live.normalizeType();
        live.forceRefreshStatus();
        const DateTime floor = ChangeStamp::after(liveBefore, now);
        if (!live.updatedAt || *live.updatedAt < floor) {
            live.updatedAt = floor;
        }
        live.stampChangedParts(liveBefore, tickEdited, ruleEdited);
    }
    return changed;
}

namespace {

// Whether the upkeep rolled the repeating activity the page was opened on to a later occurrence
// while the page was open: the live task is the same activity under the same rule, further on.
bool rolledOnSince(const Task& live, const Task& opened)
{
    return opened.type == TaskType::fixed && opened.repeatType != TaskRepeatType::norepeat
        && live.type == TaskType::fixed && live.repeatType == opened.repeatType
        && live.repeatPeriod == opened.repeatPeriod && live.startTime > opened.startTime;
}

// The page's result for an occurrence the roll has already left behind lands as if it had been
// saved before the roll: the activity goes back to the occurrence the page was opened on, the
// past copies the upkeep made while the page was open go back into it, the page's changes are
// written, and the upkeep's next pass rolls on again from there; what the student did to those
// copies meanwhile (an edit, a deletion) is done again to the copies it makes again. So every
// occurrence since carries the change, an occurrence the change keeps ahead stays the live one,
// and no day gets a second occurrence of the repeat. A copy made again of an occurrence gets the
// uid the one taken back had.
bool writeLateOccurrenceEdit(ReactiveList<Task>& list, Task& live, const Task& opened, const Task& result,
                             const DateTime& now, std::chrono::minutes lead)
{
    TaskUpkeepJournal& journal = TaskUpkeepJournal::instance();
    const QDate openedOn = opened.meantWallClock().start.date;
    TaskUpkeepJournal::foldBack(live, opened);
    QSet<QString> taken;
    QList<TaskTombstone> words;
    for (const Task& t : list.items()) {
        if (t.type != TaskType::fixedlegacy || t.fromUid != live.uid || t.startTime < opened.startTime) {
            continue;
        }
        // What the upkeep made the copy as: the task the page opened on, on that occurrence.
        const QDate copyOn = WallTime::of(t.startTime).date;
        Task madeAs = opened;
        madeAs.moveOccurrenceByDays(openedOn.daysTo(copyOn));
        Task made = madeAs.pastCopy();
        made.uid = t.uid;
        // What the student did to the copy since is the copy's own: it is done again to the copy
        // the roll makes again of that occurrence, and the activity's later occurrences do not
        // take it.
        journal.copyTakenBack(live.uid, copyOn, made, t);
        if (t.status != TaskStatus::deleted) {
            // A deleted one leaves with the pass's purge, which keeps its tombstone.
            taken.insert(t.uid);
            // Word for the other computers: their copies of this occurrence as the upkeep made
            // them before the change go too (the roll here makes the one that stands, from the
            // activity changed now; a copy the student changed since it was made stays).
            words.append(TaskTombstone(TaskTombstone::ofOccurrence(live.uid, made.startTime), made.sortableUpdatedAt()));
        }
    }
    TaskTombstoneStore::leave(words);
    for (const auto& [date, uid] : journal.copiesDeleted(live.uid, openedOn)) {
        // A copy made since the page opened that the student deleted stays so.
        Task gone = opened;
        gone.uid = uid;
        gone.status = TaskStatus::deleted;
        journal.copyTakenBack(live.uid, date, gone, gone);
    }
    if (!taken.isEmpty()) {
        const QString liveUid = live.uid;
        // Past copies leave without tombstones, as when the upkeep drops them.
        list.removeWhere([&](const Task& t) { return t.type == TaskType::fixedlegacy && taken.contains(t.uid); });
        for (Task& t : list.items()) {
            if (t.uid == liveUid) {
                writeEditResult(t, opened, result, now, lead);
                return true;
            }
        }
        return true;
    }
    writeEditResult(live, opened, result, now, lead);
    return true;
}

// Whether a clock set back took the repeating activity the page was opened on back to an earlier
// occurrence while the page was open.
bool takenBackSince(const Task& live, const Task& opened)
{
    return opened.type == TaskType::fixed && opened.repeatType != TaskRepeatType::norepeat
        && live.type == TaskType::fixed && live.repeatType == opened.repeatType
        && live.repeatPeriod == opened.repeatPeriod && live.startTime < opened.startTime
        && TaskUpkeepJournal::instance().tookBack(live.uid, live.meantWallClock().start.date,
                                                  opened.meantWallClock().start.date);
}

}  // namespace

bool writeEditResultToList(ReactiveList<Task>& list, const Task& opened, const Task& result, const DateTime& now)
{
    for (Task& live : list.items()) {
        if (live.uid == result.uid) {
            const std::chrono::minutes lead = TaskTimeRules::_defaultLead(live);
            if (result.status != TaskStatus::deleted && takenBackSince(live, opened)) {
                // The page's changes are for the occurrence it was opened on: the activity goes
                // on to it, and the occurrences between come back as the copies they were once
                // they are over again.
                TaskUpkeepJournal::foldBack(live, opened);
            }
            const QString uid = live.uid;
            const bool repeatingActivity = opened.type == TaskType::fixed && opened.repeatType != TaskRepeatType::norepeat;
            const bool lateForTheOccurrence = result.status != TaskStatus::deleted && rolledOnSince(live, opened);
            const bool changed = lateForTheOccurrence ? writeLateOccurrenceEdit(list, live, opened, result, now, lead)
                                                      : writeEditResult(live, opened, result, now, lead);
            if (changed && repeatingActivity) {
                TaskUpkeepJournal::instance().editLanded(uid, opened.meantWallClock().start.date);
            }
            return changed;
        }
    }
    return false;
}

}  // namespace TaskEditRules
