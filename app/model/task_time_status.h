#pragma once

#include <QString>

// The time line of a task card ("剩 1 天 1 小时") and whether it is shown as overdue.
struct TaskTimeStatus {
    QString text;
    bool overdue = false;

    friend bool operator==(const TaskTimeStatus&, const TaskTimeStatus&) = default;
};
