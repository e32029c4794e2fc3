#include "mod/task/task_time_booking.h"

#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <algorithm>
#include <limits>

namespace TaskTimeBooking {

namespace {

// The past copy of the activity's occurrence that a run begun at `ranFrom` was on: the earliest
// copy not over when the run began. None when the run began on the occurrence the activity is
// on now (or that occurrence's copy is gone).
Task* copyRunOn(std::vector<Task>& items, const Task& activity, const DateTime& ranFrom)
{
    if (activity.type != TaskType::fixed || activity.repeatType == TaskRepeatType::norepeat
        || !(ranFrom < activity.startTime)) {
        return nullptr;
    }
    Task* found = nullptr;
    for (Task& t : items) {
        if (t.type == TaskType::fixedlegacy && t.fromUid == activity.uid && ranFrom < t.endTime
            && !(activity.startTime < t.startTime) && (!found || t.endTime < found->endTime)) {
            found = &t;
        }
    }
    return found;
}

}  // namespace

bool addTimeSpent(const QString& taskUid, std::chrono::microseconds spent, std::optional<DateTime> ranFrom)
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
    Task* target = ranFrom ? copyRunOn(items, *task, *ranFrom) : nullptr;
    if (!target) {
        target = &*task;
    }
    // Saturating: a damaged figure must not wrap the task's total round.
    using Us = std::chrono::microseconds;
    const Us::rep have = target->timeSpent.count();
    const Us::rep add = spent.count();
    Us::rep sum = 0;
    if (__builtin_add_overflow(have, add, &sum)) {
        sum = add > 0 ? std::numeric_limits<Us::rep>::max() : std::numeric_limits<Us::rep>::min();
    }
    target->timeSpent = Us(sum);
    target->markEdited();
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
