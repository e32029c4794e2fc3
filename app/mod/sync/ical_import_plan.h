#pragma once

#include "model/task.h"

#include <QList>
#include <QString>
#include <QStringList>

// What an iCalendar import would add: the new tasks in file order, and the titles of the events
// left out because their task is already in the list (or came earlier in the same file).
struct IcalImportPlan {
    QList<Task> newTasks;
    QStringList skipped;

    bool isEmpty() const { return newTasks.isEmpty(); }
    // "识别到 N 条日程", "M 条已存在，将跳过", both joined by "；", or "没有识别到可导入的日程".
    QString summary() const;
};
