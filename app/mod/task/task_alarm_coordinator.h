#pragma once

#include "model/task.h"

#include <vector>

// Raises the in-app alarms in alarm mode. The upkeep calls tick once a second, right after its
// list pass: the first task whose reminder came due less than a minute ago, and whose occurrence
// has not fired yet, becomes the alarm centre's current alarm. One alarm at a time: while one is
// current, nothing else fires, and an occurrence older than a minute is never raised.
class TaskAlarmCoordinator {
public:
    TaskAlarmCoordinator() = delete;

    static void tick(const std::vector<Task>& list);
};
