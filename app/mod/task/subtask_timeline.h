#pragma once

#include "model/sub_task.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The detail page's step card as plain functions of the working copy and the moment counted as
// "now": the plain rows' second line, and the timeline the card turns into once a step carries
// a time (its order, the four marks of each row, the labels left of the rail and the reminder
// line). The page builds it anew on every redraw, so the marks follow the clock.
namespace SubtaskTimeline {

// A step with a start or an end.
bool isDated(const SubTask& step);
// Its start, else its end; none for an undated step.
std::optional<DateTime> anchorOf(const SubTask& step);
// Some step of the task carries a time: the card shows the timeline.
bool _isItinerary(const Task& task);

// Indices into `steps`: the dated ones by anchor, earliest first (equal anchors in stored
// order), then the undated ones in stored order.
QList<int> _timelineOrder(const QList<SubTask>& steps);

struct Labels {
    // "" on the day of `now`, else "12-5".
    QString date;
    // "09:00-11:00" for a span, else the anchor's "14:00"; both "" for an undated step.
    QString time;
};
Labels _timelineLabels(const SubTask& step, const DateTime& now);

struct ReminderHint {
    // "会在 HH:MM 提醒", "HH:MM 已提醒过", or "" (no reminder line).
    QString text;
    // The moment is still ahead (a bell, else a crossed-out bell).
    bool ahead = false;
};
// The step's reminder moment (SubTask::reminderAt with the page's default lead) read against now.
ReminderHint _timelineReminderHint(const SubTask& step, const DateTime& now, std::int64_t defaultLeadMinutes);

// One row of the timeline.
struct Row {
    // The step's place in the task's list.
    int index = 0;
    bool dated = false;
    // Not done, a span, and now within [start, end).
    bool inProgress = false;
    // Not done, dated, and its end (else its start) before now.
    bool overdue = false;
    // Its uid is the one the page was opened to mark.
    bool highlighted = false;
    // The next row exists and is dated: the rail runs on below the dot.
    bool continues = false;
    // The "行程" heading stands above this row: the first dated row of a list that also has
    // undated steps.
    bool headingAbove = false;
    Labels labels;
    ReminderHint hint;
};
QList<Row> _buildSubtaskTimeline(const Task& task, const DateTime& now, const std::optional<QString>& highlightUid,
                                 std::int64_t defaultLeadMinutes);

// A plain row's second line: the priority's name unless normal, the tags joined by "/",
// "附件 N", the location; those that apply, joined by " · ".
QString _subtaskMeta(const SubTask& step);

// "活动已结束，还有 N 个子待办没做完" while Task::hasUnfinishedSubtasks, else "".
QString unfinishedWarning(const Task& task);
// "2/5": steps done and steps; "" without steps.
QString countText(const Task& task);

// What "选择现有待办" offers: the tasks of `tasks` other than the one with `editingUid`, past
// copies and deleted tasks, by end time, earliest first (equal ends in list order).
std::vector<Task> existingTaskCandidates(const std::vector<Task>& tasks, const QString& editingUid);

}  // namespace SubtaskTimeline
