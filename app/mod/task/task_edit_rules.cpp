#include "mod/task/task_edit_rules.h"

#include "mod/task/task_time_rules.h"
#include "model/shared_values.h"
#include "model/task_loop_guard.h"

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
    if (!(target > task.reminderAnchor()) && target > now) {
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
    task.endTime = picked;
    task.startTime = picked;
    task.reminderTime.reset();
}

void pickStartTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead)
{
    task.startTime = picked;
    if (task.endTime < picked) {
        task.endTime = picked;
    }
    _syncReminder(task, now, lead);
}

void pickEndTime(Task& task, const DateTime& picked, const DateTime& now, std::chrono::minutes lead)
{
    task.endTime = picked;
    if (task.type == TaskType::fixed || task.type == TaskType::fixedlegacy) {
        if (task.startTime > picked) {
            task.startTime = picked;
        }
    } else if (task.type == TaskType::deadline) {
        task.startTime = picked;
    }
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
    task.updatedAt = now;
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
    bool changed = false;
    changed |= take(live.summary, opened.summary, result.summary);
    changed |= take(live.description, opened.description, result.description);
    changed |= take(live.location, opened.location, result.location);
    changed |= take(live.timeSpent, opened.timeSpent, result.timeSpent);
    // Kind, both ends and the repeat rule hold only together: a new end over a start the upkeep
    // rolled forward meanwhile would make the activity end before it starts. When the page
    // changed any of them, all of them come from the page.
    if (timesGroupEdited(opened, result)) {
        live.type = result.type;
        live.startTime = result.startTime;
        live.endTime = result.endTime;
        live.repeatType = result.repeatType;
        live.repeatPeriod = result.repeatPeriod;
        live.repeatEndsTime = result.repeatEndsTime;
        live.repeatWall = result.repeatWall;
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
    if (openedDone != resultDone) {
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

// The page's result for an occurrence the roll has already left behind. The roll acted on what
// the page had opened: that occurrence is now a past copy, and the live task is on the next one.
// So the page's changes reach the occurrence through its past copy, and the live task takes
// them too but stays on its next occurrence, by the rule the page set, with the reminder lead
// it had: no day gets a second occurrence of the repeat. A rule changed to "no repeat" makes
// the live task that occurrence again, and its past copy goes.
bool writeLateOccurrenceEdit(ReactiveList<Task>& list, Task& live, const Task& opened, const Task& result,
                             const DateTime& now, std::chrono::minutes lead)
{
    std::vector<Task>& items = list.items();
    const auto pastCopy = std::find_if(items.begin(), items.end(), [&](const Task& t) {
        return t.type == TaskType::fixedlegacy && t.fromUid == live.uid && t.startTime == opened.startTime
            && t.endTime == opened.endTime;
    });
    const bool hasPastCopy = pastCopy != items.end();
    if (result.repeatType == TaskRepeatType::norepeat) {
        const QString copyUid = hasPastCopy ? pastCopy->uid : QString();
        writeEditResult(live, opened, result, now, lead);
        if (hasPastCopy) {
            // Past copies leave the list without tombstones, as when the upkeep drops them.
            list.removeWhere([&copyUid](const Task& t) { return t.type == TaskType::fixedlegacy && t.uid == copyUid; });
        }
        return true;
    }
    if (hasPastCopy) {
        writeEditResult(*pastCopy, opened.pastCopy(), result.pastCopy(), now, lead);
    }

    Task next = live;
    writeEditResult(next, opened, result, now, lead);
    // The page set the reminder of an occurrence whose moment had passed, which it can only put
    // on that moment: the next occurrence gets the lead the task had when the page opened, or
    // the default one.
    const bool reminderOfAPassedMoment = next.reminderEnabled && next.type != TaskType::remind
        && next.type != TaskType::memo && !(next.reminderAnchor() > now);
    std::optional<std::chrono::microseconds> keptLead;
    if (reminderOfAPassedMoment && opened.reminderEnabled && opened.reminderTime) {
        keptLead = opened.reminderAnchor() - *opened.reminderTime;
    }
    int steps = 0;
    do {
        if (++steps > TaskLoopGuard::kMaxSteps) {
            TaskLoopGuard::reportStopped(TaskLoopGuard::rollForwardOperation());
            break;
        }
        if (!next.advanceRepeatPeriod()) {
            break;
        }
        // Occurrences the page stayed open over were rolled past already; they get no copy again.
    } while (next.endTime < now && next.status != TaskStatus::outdated);
    if (reminderOfAPassedMoment) {
        next.reminderTime = keptLead ? next.reminderAnchor() - *keptLead : TaskTimeRules::_defaultReminderTime(next, now, lead);
    }
    if (next.reminderEnabled && next.type != TaskType::memo) {
        _syncReminder(next, now, lead);
    }
    next.forceRefreshStatus();
    live = std::move(next);
    return true;
}

}  // namespace

bool writeEditResultToList(ReactiveList<Task>& list, const Task& opened, const Task& result, const DateTime& now)
{
    for (Task& live : list.items()) {
        if (live.uid == result.uid) {
            const std::chrono::minutes lead = TaskTimeRules::_defaultLead(live);
            // The page's times are for the occurrence it opened on, not a later day it moved it to.
            const bool lateForTheOccurrence = result.status != TaskStatus::deleted && rolledOnSince(live, opened)
                && timesGroupEdited(opened, result) && !(result.startTime.date() > opened.startTime.date());
            if (lateForTheOccurrence) {
                return writeLateOccurrenceEdit(list, live, opened, result, now, lead);
            }
            return writeEditResult(live, opened, result, now, lead);
        }
    }
    return false;
}

}  // namespace TaskEditRules
