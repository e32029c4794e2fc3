#include "mod/task/task_time_booking.h"

#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <algorithm>
#include <limits>

namespace TaskTimeBooking {

bool addTimeSpent(const QString& taskUid, std::chrono::microseconds spent)
{
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return false;
    }
    std::vector<Task>& items = list->items();
    const auto task = std::find_if(items.begin(), items.end(), [&](const Task& t) { return t.uid == taskUid; });
    if (task == items.end()) {
        return false;
    }
    // Saturating: a damaged figure must not wrap the task's total round.
    using Us = std::chrono::microseconds;
    const Us::rep have = task->timeSpent.count();
    const Us::rep add = spent.count();
    Us::rep sum = 0;
    if (__builtin_add_overflow(have, add, &sum)) {
        sum = add > 0 ? std::numeric_limits<Us::rep>::max() : std::numeric_limits<Us::rep>::min();
    }
    task->timeSpent = Us(sum);
    task->markEdited();
    if (TaskController* controller = Locator::tryFind<TaskController>()) {
        // The pass stores the list only when it changed something, and a new time spent is no
        // such change: the last-update step stores it in any case.
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        controller->list().refresh();
    } else {
        list->refresh();
    }
    return true;
}

}  // namespace TaskTimeBooking
