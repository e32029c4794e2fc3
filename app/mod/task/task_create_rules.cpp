/*
 * Fills in, moves and saves the times and texts of a draft task, and turns tasks and their steps
 * into the labels shown for them. Nothing is kept between calls: each function works on its
 * arguments and reads the current day from `now`, not from a clock. The opening default writes the
 * time fields directly, while a quick date goes through TaskTimeRules::moveTimes. finishSave
 * belongs last, since it normalizes the type and refreshes the status on the fields as they then
 * stand.
 */
#include "mod/task/task_create_rules.h"

#include "mod/task/repeat_setting.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_rules.h"
#include "utils/time_helper.h"

#include <QTime>

namespace TaskCreateRules {

namespace {

// `day` at 23:59, the mark every quick date and the opening default end on.
DateTime dayEndMark(QDate day)
{
    return DateTime::fromDateAndTime(day, QTime(23, 59));
}

QString joined(const QStringList& parts)
{
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

void openingDefaultTime(Task& task, const DateTime& now)
{
    const DateTime mark = dayEndMark(now.date());
    // With `now` on 10 March at 15:00, an untitled draft ending at 16:00 moves to 23:59. The title
    // is not trimmed here, so one made of spaces already counts as a title.
    if (task.endTime < mark && task.summary.isEmpty()) {
        task.endTime = mark;
        task.startTime = mark;
        task.repeatEndsTime = mark.startOfDay();
    }
}

bool _canCreate(const QString& title)
{
    return !title.trimmed().isEmpty();
}

QDate today(const DateTime& now)
{
    return now.date();
}

QDate tomorrow(const DateTime& now)
{
    return now.date().addDays(1);
}

void _applyQuickDate(Task& task, QDate day)
{
    // The end is the fixed point and the start is counted back from it: 09:00-10:30 becomes
    // 22:29-23:59, and a 30-hour range starts at 17:59 the day before.
    const DateTime end = dayEndMark(day);
    // A time range keeps its length; a single moment stays one.
    const DateTime start = task.hasTimeRange() ? end - (task.endTime - task.startTime) : end;
    TaskTimeRules::moveTimes(task, start, end);
}

QuickDate selectedQuickDate(const Task& task, const DateTime& now)
{
    // Only the day of the end counts, not its time. A day already past gives `other`, like one
    // further ahead.
    const QDate endDay = task.endTime.date();
    if (endDay == today(now)) {
        return QuickDate::today;
    }
    if (endDay == tomorrow(now)) {
        return QuickDate::tomorrow;
    }
    return QuickDate::other;
}

QString _timeSummary(const Task& task)
{
    QStringList parts;
    switch (task.type) {
    case TaskType::remind:
        parts << TimeHelper::chineseDateTime(task.endTime) + QStringLiteral(" 提醒");
        break;
    case TaskType::fixed:
    case TaskType::fixedlegacy:
        if (task.startTime < task.endTime) {
            parts << TimeHelper::chineseDateTime(task.startTime) + QStringLiteral(" 开始");
            parts << TimeHelper::chineseDateTime(task.endTime) + QStringLiteral(" 结束");
        } else {
            // Without a real range there is one moment to show, and it is named as the start.
            parts << TimeHelper::chineseDateTime(task.endTime) + QStringLiteral(" 开始");
        }
        break;
    case TaskType::deadline:
        parts << QStringLiteral("截止 ") + TimeHelper::chineseDateTime(task.endTime);
        break;
    case TaskType::memo:
        break;
    }
    const QString repeat = RepeatSetting::fromTask(task).label();
    // The test is on the label's text, so this wording and RepeatSetting's must stay the same, or
    // the summary would start to show it.
    if (repeat != QStringLiteral("不重复")) {
        parts << repeat;
    }
    // A `remind` task already shows its moment in the first part.
    if (task.reminderEnabled && task.type != TaskType::memo && task.type != TaskType::remind) {
        parts << QStringLiteral("提醒 ") + TimeHelper::chineseDateTime(task.reminderTargetTime());
    }
    return joined(parts);
}

QString _courseLabel(const std::optional<QString>& courseId, const QList<CourseChoice>& choices)
{
    if (!courseId || courseId->isEmpty()) {
        return QStringLiteral("未指定");
    }
    for (const CourseChoice& choice : choices) {
        if (choice.id == *courseId) {
            return choice.name;
        }
    }
    return QStringLiteral("已不在课表里");
}

QString _subtaskTimeLabel(const SubTask& step)
{
    if (step.isSpan()) {
        return TaskEditRules::_hm(*step.startTime) + QLatin1Char('-') + TaskEditRules::_hm(*step.endTime);
    }
    if (step.startTime) {
        return TaskEditRules::_hm(*step.startTime);
    }
    if (step.endTime) {
        return TaskEditRules::_hm(*step.endTime);
    }
    return {};
}

DateTime subtaskSheetStart(const SubTask& step, const Task& task)
{
    if (step.startTime) {
        return *step.startTime;
    }
    if (step.endTime) {
        return *step.endTime;
    }
    return task.endTime;
}

void moveSubtaskTime(SubTask& step, const DateTime& picked)
{
    if (step.isSpan()) {
        // The length is taken before the start is overwritten. 09:00-10:30 picked to 14:00 becomes
        // 14:00-15:30.
        const auto length = *step.endTime - *step.startTime;
        step.startTime = picked;
        step.endTime = picked + length;
    } else {
        // A single moment is kept in endTime alone, so a step that had only a start has it moved
        // there.
        step.startTime.reset();
        step.endTime = picked;
    }
}

QString subtaskDetail(const SubTask& step)
{
    QStringList parts;
    if (!step.location.isEmpty()) {
        parts << step.location;
    }
    if (!step.description.isEmpty()) {
        parts << step.description;
    }
    return joined(parts);
}

QString aiSourceText(const QString& title, const QString& description)
{
    const QString trimmed = title.trimmed();
    return trimmed.size() >= 26 ? trimmed : description;
}

QString aiNotesText(const QStringList& notes)
{
    if (notes.isEmpty()) {
        return {};
    }
    return QStringLiteral("已填入，但有几处我替你改了：\n\n") + notes.join(QLatin1Char('\n'));
}

void finishSave(Task& task, const QString& title, const QString& description, const DateTime& now)
{
    task.summary = title.trimmed();
    task.description = description;
    task.normalizeType();
    // A creation time already set survives, so saving again moves only updatedAt.
    if (!task.createdAt) {
        task.createdAt = now;
    }
    task.updatedAt = now;
    task.forceRefreshStatus();
}

bool removeFirstTag(Task& task, const QString& tag)
{
    // indexOf gives -1 for a missing tag, which removeAt must not get. Further copies of the tag
    // stay.
    const qsizetype at = task.tags.indexOf(tag);
    if (at < 0) {
        return false;
    }
    task.tags.removeAt(at);
    return true;
}

}  // namespace TaskCreateRules
