/*
 * Supplies the fixed orders and the Chinese texts of the task sheets as stateless lookups. The due
 * and sort orders hand out string keys that the label functions turn into texts, so a key added to
 * an order needs its own branch there as well.
 */
#include "mod/task/task_sheet_labels.h"

namespace TaskSheetLabels {

QList<TaskType> kindOrder()
{
    // The past-copy kind is left out of the choices, though kindHint still answers for it.
    return {TaskType::fixed, TaskType::deadline, TaskType::remind, TaskType::memo};
}

QList<TaskPriority> priorityOrder()
{
    return {TaskPriority::urgent, TaskPriority::high, TaskPriority::normal, TaskPriority::low};
}

QStringList dueOrder()
{
    return {QStringLiteral("overdue"), QStringLiteral("today"), QStringLiteral("tomorrow"), QStringLiteral("week"),
            QStringLiteral("none")};
}

QStringList sortOrder()
{
    return {QStringLiteral("endTime"), QStringLiteral("createdAt"), QStringLiteral("updatedAt"),
            QStringLiteral("priority")};
}

QString kindHint(TaskType kind)
{
    switch (kind) {
    case TaskType::fixed:
    case TaskType::fixedlegacy: return QStringLiteral("有开始和结束，占一段时间；提醒锚开始，日历里占时段");
    case TaskType::deadline: return QStringLiteral("只有一个截止时刻，过期会标红；提醒锚截止");
    case TaskType::remind: return QStringLiteral("单个时刻，到点提醒一次；过期不标红");
    case TaskType::memo: return QStringLiteral("随手记下，不设时间、不提醒、永不逾期、不进日历");
    }
    // Reached only by a value outside the cases above.
    return {};
}

QString dueLabel(QStringView due)
{
    if (due == u"overdue") {
        return QStringLiteral("已逾期");
    }
    if (due == u"today") {
        return QStringLiteral("今天");
    }
    if (due == u"tomorrow") {
        return QStringLiteral("明天");
    }
    if (due == u"week") {
        return QStringLiteral("未来七天");
    }
    if (due == u"none") {
        return QStringLiteral("未安排");
    }
    return {};
}

}  // namespace TaskSheetLabels

QString taskSortLabel(QStringView field)
{
    if (field == u"endTime") {
        return QStringLiteral("截止时间");
    }
    if (field == u"updatedAt") {
        return QStringLiteral("更新时间");
    }
    if (field == u"priority") {
        return QStringLiteral("优先级");
    }
    // "createdAt" has no branch of its own and is answered here, together with unknown fields.
    return QStringLiteral("创建时间");
}
