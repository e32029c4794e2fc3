#pragma once

#include "model/sub_task.h"
#include "model/task.h"

#include <QString>

// The step of `task` with this uid, or null. Points into the task's steps: valid until that
// list changes.
inline SubTask* stepWithUid(Task& task, const QString& uid)
{
    for (SubTask& step : task.subtasks) {
        if (step.uid == uid) {
            return &step;
        }
    }
    return nullptr;
}
