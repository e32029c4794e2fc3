/*
 * Turns a task's steps into timeline rows and short texts, and picks the tasks offered as existing
 * ones. _buildSubtaskTimeline takes the display order from _timelineOrder as indices, then fills
 * each row from isDated, _timelineLabels and _timelineReminderHint. No state is kept between calls
 * and `now` comes from the caller, so a row changes with the clock only when the list is built
 * again.
 */
#include "mod/task/subtask_timeline.h"

#include "mod/task/task_edit_rules.h"
#include "model/task_priority.h"

#include <algorithm>

namespace SubtaskTimeline {

bool isDated(const SubTask& step)
{
    return step.startTime || step.endTime;
}

std::optional<DateTime> anchorOf(const SubTask& step)
{
    return step.startTime ? step.startTime : step.endTime;
}

bool _isItinerary(const Task& task)
{
    return std::any_of(task.subtasks.begin(), task.subtasks.end(), isDated);
}

QList<int> _timelineOrder(const QList<SubTask>& steps)
{
    QList<int> dated;
    QList<int> undated;
    for (int i = 0; i < steps.size(); ++i) {
        (isDated(steps.at(i)) ? dated : undated).append(i);
    }
    // Each index in `dated` has passed isDated, so anchorOf has a value to dereference here.
    std::stable_sort(dated.begin(), dated.end(),
                     [&steps](int a, int b) { return *anchorOf(steps.at(a)) < *anchorOf(steps.at(b)); });
    return dated + undated;
}

Labels _timelineLabels(const SubTask& step, const DateTime& now)
{
    const std::optional<DateTime> anchor = anchorOf(step);
    if (!anchor) {
        return {};
    }
    Labels labels;
    // The whole date is compared, year included, but the label has no year: 5 December of another
    // year also reads "12-5".
    if (anchor->date() != now.date()) {
        labels.date = QStringLiteral("%1-%2").arg(anchor->month()).arg(anchor->day());
    }
    // Both times are dereferenced, so isSpan must imply a start and an end. The end's own date is
    // not shown: 23:00 to 01:00 the next day reads "23:00-01:00".
    labels.time = step.isSpan() ? TaskEditRules::_hm(*step.startTime) + QLatin1Char('-') + TaskEditRules::_hm(*step.endTime)
                                : TaskEditRules::_hm(*anchor);
    return labels;
}

ReminderHint _timelineReminderHint(const SubTask& step, const DateTime& now, std::int64_t defaultLeadMinutes)
{
    const std::optional<DateTime> moment = step.reminderAt(defaultLeadMinutes);
    if (!moment) {
        return {};
    }
    // A moment equal to `now` already counts as past.
    if (*moment > now) {
        return {QStringLiteral("会在 ") + TaskEditRules::_hm(*moment) + QStringLiteral(" 提醒"), true};
    }
    return {TaskEditRules::_hm(*moment) + QStringLiteral(" 已提醒过"), false};
}

QList<Row> _buildSubtaskTimeline(const Task& task, const DateTime& now, const std::optional<QString>& highlightUid,
                                 std::int64_t defaultLeadMinutes)
{
    const QList<SubTask>& steps = task.subtasks;
    const QList<int> order = _timelineOrder(steps);
    const bool mixed = std::any_of(steps.begin(), steps.end(), [](const SubTask& s) { return !isDated(s); });
    QList<Row> rows;
    bool headingPlaced = false;
    for (int at = 0; at < order.size(); ++at) {
        const SubTask& step = steps.at(order.at(at));
        Row row;
        row.index = order.at(at);
        row.dated = isDated(step);
        // isSpan stands before the comparisons because it guards the two dereferences. A step from
        // 09:00 to 11:00 is in progress at 09:00 and no longer at 11:00.
        row.inProgress = !step.done && step.isSpan() && !(now < *step.startTime) && now < *step.endTime;
        if (row.dated && !step.done) {
            const DateTime due = step.endTime ? *step.endTime : *step.startTime;
            // The comparison is strict: at exactly 11:00 a step ending at 11:00 is neither in
            // progress nor overdue.
            row.overdue = due < now;
        }
        row.highlighted = highlightUid && step.uid == *highlightUid;
        // Dated steps come first in `order`, so this turns false at the last dated row and stays
        // false after it.
        row.continues = at + 1 < order.size() && isDated(steps.at(order.at(at + 1)));
        // With dated steps in front, the heading can only land on the first row, and a list
        // without dated steps gets none.
        if (row.dated && mixed && !headingPlaced) {
            row.headingAbove = true;
            headingPlaced = true;
        }
        row.labels = _timelineLabels(step, now);
        row.hint = _timelineReminderHint(step, now, defaultLeadMinutes);
        rows.append(row);
    }
    return rows;
}

QString _subtaskMeta(const SubTask& step)
{
    QStringList parts;
    if (step.priority != TaskPriority::normal) {
        parts << taskPriorityDisplayName(step.priority);
    }
    if (!step.tags.isEmpty()) {
        parts << step.tags.join(QLatin1Char('/'));
    }
    if (!step.attachments.isEmpty()) {
        parts << QStringLiteral("附件 %1").arg(step.attachments.size());
    }
    if (!step.location.isEmpty()) {
        parts << step.location;
    }
    return parts.join(QStringLiteral(" · "));
}

QString unfinishedWarning(const Task& task)
{
    if (!task.hasUnfinishedSubtasks()) {
        return {};
    }
    const int open = int(task.subtasks.size()) - task.subtaskDoneCount();
    return QStringLiteral("活动已结束，还有 %1 个子待办没做完").arg(open);
}

QString countText(const Task& task)
{
    if (task.subtasks.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1/%2").arg(task.subtaskDoneCount()).arg(task.subtasks.size());
}

std::vector<Task> existingTaskCandidates(const std::vector<Task>& tasks, const QString& editingUid)
{
    std::vector<Task> out;
    for (const Task& t : tasks) {
        // The task being edited is left out so that it cannot be offered as a step of itself.
        if (t.uid != editingUid && t.type != TaskType::fixedlegacy && t.status != TaskStatus::deleted) {
            out.push_back(t);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Task& a, const Task& b) { return a.endTime < b.endTime; });
    return out;
}

}  // namespace SubtaskTimeline
