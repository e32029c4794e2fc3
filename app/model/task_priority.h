#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Priority of a task or a step. The numeric values are the stored indices.
enum class TaskPriority {
    low = 0,
    normal = 1,
    high = 2,
    urgent = 3,
};

QString taskPriorityName(TaskPriority priority);
// Exact member name only; anything else gives nothing.
std::optional<TaskPriority> taskPriorityFromName(QStringView name);
// "低", "普通", "高", "紧急".
QString taskPriorityDisplayName(TaskPriority priority);
