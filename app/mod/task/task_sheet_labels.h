#pragma once

#include "model/task_priority.h"
#include "model/task_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The texts and orders of the task sheets: the kind control, the filter, sort and kind sheets.
namespace TaskSheetLabels {

// The kinds as the sheets list them: fixed, deadline, remind, memo.
QList<TaskType> kindOrder();
// The priorities as the filter sheet lists them: urgent, high, normal, low.
QList<TaskPriority> priorityOrder();
// The due windows in the filter sheet's order: "overdue", "today", "tomorrow", "week", "none".
QStringList dueOrder();
// The sort fields in the sort sheet's order: "endTime", "createdAt", "updatedAt", "priority".
QStringList sortOrder();

// The one-line explanation of a kind ("有开始和结束，占一段时间；…"); a past copy explains
// itself as an activity.
QString kindHint(TaskType kind);
// "已逾期", "今天", "明天", "未来七天", "未安排"; empty for anything else.
QString dueLabel(QStringView due);

}  // namespace TaskSheetLabels

// The label of a sort field: "截止时间", "创建时间", "更新时间", "优先级"; "创建时间" for any
// other field.
QString taskSortLabel(QStringView field);
