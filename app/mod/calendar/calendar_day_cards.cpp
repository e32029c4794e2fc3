/*
 * Turns a day's periods and tasks into display cards, and a single task into the lines and actions
 * of its dialog. build makes a card for each entry through periodCard and taskCard, which take the
 * marker, time line and flag colour from the public helpers, and then puts the cards in time
 * order. Nothing is kept between calls: the current time, the live tasks and the colour lookup are
 * passed in by the caller.
 */
#include "mod/calendar/calendar_day_cards.h"

#include "utils/date_format.h"

#include <algorithm>

namespace CalendarDayCards {

using CalendarMonthGrid::Marker;
using CalendarMonthGrid::MarkerShape;

std::optional<QString> taskTimeLine(const Task& task, const DateTime& now)
{
    if (task.type == TaskType::deadline) {
        QString line = QStringLiteral("截止 ") + toStringHumanReadable(task.endTime);
        // The comparison is strict, so a task ending exactly at `now` does not get the suffix yet.
        if (task.endTime < now) {
            line += QStringLiteral(" - 已过期");
        }
        return line;
    }
    if (task.type == TaskType::remind) {
        return QStringLiteral("提醒 ") + toStringHumanReadable(task.reminderTargetTime());
    }
    return std::nullopt;
}

quint32 flagColor(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return kSystemGrey;
    case TaskPriority::high:
        return kSystemOrange;
    case TaskPriority::urgent:
        return kSystemRed;
    // Normal priority leaves the switch and gives 0, which a card takes as no flag.
    case TaskPriority::normal:
        break;
    }
    return 0;
}

Marker periodCardMarker(const Period& p, const CalendarMonthGrid::UidColor& uidColor)
{
    switch (p.type) {
    case PeriodType::classes:
        return {MarkerShape::circle, 12, CalendarMonthGrid::classColor(p.startTime.time().hour())};
    case PeriodType::test:
        return {MarkerShape::rectangle, 12, CalendarMonthGrid::kSystemPink};
    case PeriodType::user:
        // Without a source uid there is nothing to look a colour up by, so the marker stays grey.
        if (!p.sourceUid) {
            return {MarkerShape::arrow, 12, kInactiveGrey};
        }
        // fromUid goes ahead of sourceUid, so periods that share a fromUid are coloured by the
        // same uid even when their source uids differ.
        return {MarkerShape::arrow, 12, uidColor(p.fromUid ? *p.fromUid : *p.sourceUid)};
    case PeriodType::virtual_:
        return {MarkerShape::circle, 12, kInactiveGrey};
    case PeriodType::flow:
        return {MarkerShape::arrow, 12, kInactiveGrey};
    }
    return {};
}

namespace {

// Returns the first match as a pointer into `live`, valid only while that vector is unchanged, or
// null when no task has the uid. periodCard copies what it needs at once.
const Task* liveTask(const std::vector<Task>& live, const QString& uid)
{
    for (const Task& t : live) {
        if (t.uid == uid) {
            return &t;
        }
    }
    return nullptr;
}

Card periodCard(const Period& p, const std::vector<Task>& live, const CalendarMonthGrid::UidColor& uidColor)
{
    Card card;
    card.kind = Card::Kind::period;
    card.time = p.startTime;
    card.periodType = p.type;
    card.sourceUid = p.sourceUid.value_or(QString());
    // Only an activity's source uid names a task; for a class or exam it is a course id and must
    // not be looked up here. When the task is no longer in the live list, checkUid stays empty and
    // the card has no check button.
    if (p.type == PeriodType::user && p.sourceUid) {
        if (const Task* task = liveTask(live, *p.sourceUid)) {
            card.checkUid = task->uid;
            card.checked = task->status == TaskStatus::completed;
        }
    }
    card.marker = periodCardMarker(p, uidColor);
    card.title = p.summary;
    card.timeLine = QStringLiteral("时间：") + p.friendlyTimeStartDayBased();
    if (!p.location.isEmpty()) {
        card.placeLine = QStringLiteral("地点：") + p.location;
    }
    return card;
}

Card taskCard(const Task& t, const DateTime& now, const CalendarMonthGrid::UidColor& uidColor)
{
    Card card;
    card.kind = Card::Kind::task;
    // A task is placed by its end, so it sorts among the periods at the moment it is due.
    card.time = t.endTime;
    card.sourceUid = t.uid;
    card.checkUid = t.uid;
    card.checked = t.status == TaskStatus::completed;
    card.marker = {MarkerShape::arrow, 12, uidColor(t.uid)};
    card.title = t.summary.isEmpty() ? QStringLiteral("(未命名待办)") : t.summary;
    card.timeLine = taskTimeLine(t, now).value_or(QString());
    const std::optional<TaskTimeStatus> status = t.timeStatus();
    // The red colour follows the task's own time status, while the expired suffix comes from the
    // comparison with `now` in taskTimeLine; the two are decided separately. A task without a time
    // status is not red.
    card.timeLineRed = status && status->overdue;
    if (!t.location.isEmpty()) {
        card.placeLine = QStringLiteral("地点 ") + t.location;
    }
    if (!t.subtasks.isEmpty()) {
        card.stepsLine = QStringLiteral("子待办 %1/%2").arg(t.subtaskDoneCount()).arg(t.subtasks.size());
    }
    card.flagColor = flagColor(t.priority);
    return card;
}

}  // namespace

QList<Card> build(const QList<Period>& periods, const QList<Task>& deadlines, const std::vector<Task>& live,
                  const DateTime& now, const CalendarMonthGrid::UidColor& uidColor)
{
    QList<Card> cards;
    cards.reserve(periods.size() + deadlines.size());
    for (const Period& p : periods) {
        cards.append(periodCard(p, live, uidColor));
    }
    for (const Task& t : deadlines) {
        cards.append(taskCard(t, now, uidColor));
    }
    // Being stable, the sort keeps the order of insertion for equal times: a class starting at
    // 10:00 stays ahead of a task due at 10:00, because periods were appended first.
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.time < b.time; });
    return cards;
}

QStringList dialogLines(const Task& task)
{
    QStringList lines;
    if (task.repeatType != TaskRepeatType::norepeat) {
        lines << QStringLiteral("重复日程，接下来的时段：");
    }
    // Start and end are listed for every task; the place and the description appear only when they
    // are not empty.
    lines << QStringLiteral("开始于 ") + toStringHumanReadable(task.startTime);
    lines << QStringLiteral("结束于 ") + toStringHumanReadable(task.endTime);
    if (!task.location.isEmpty()) {
        lines << QStringLiteral("地点：") + task.location;
    }
    if (!task.description.isEmpty()) {
        lines << QStringLiteral("说明：") + task.description;
    }
    return lines;
}

QStringList dialogActions(const Task& task)
{
    QStringList actions{QStringLiteral("返回")};
    // A task of any other type, such as a deadline, offers only the first action.
    if (task.type == TaskType::fixed) {
        actions << QStringLiteral("编辑");
    } else if (task.type == TaskType::fixedlegacy) {
        actions << QStringLiteral("删除");
    }
    return actions;
}

}  // namespace CalendarDayCards
