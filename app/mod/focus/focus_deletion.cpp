#include "mod/focus/focus_deletion.h"

#include "database/database_helper.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <algorithm>

namespace {

void giveTimeBack(const QString& taskUid, std::chrono::microseconds spent)
{
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return;
    }
    std::vector<Task>& items = list->items();
    const auto task = std::find_if(items.begin(), items.end(), [&](const Task& t) { return t.uid == taskUid; });
    if (task == items.end()) {
        return;
    }
    task->timeSpent = std::max(std::chrono::microseconds(0), task->timeSpent - spent);
    task->markEdited();
    if (TaskController* controller = Locator::tryFind<TaskController>()) {
        // The pass stores the list only when it changed something; a lower time spent is no such
        // change, so the last-update step stores it.
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        controller->list().refresh();
    } else {
        list->refresh();
    }
}

}  // namespace

QCoro::Task<> deleteFocusSessionWithTask(DatabaseHelper* db, FocusSession session)
{
    // Only a settled session (one with an end time) was booked on its task; an open one gave
    // the task nothing, so it takes nothing back.
    if (session.taskUid && session.endedAt && session.focusedTime > std::chrono::microseconds(0)) {
        try {
            giveTimeBack(*session.taskUid, session.focusedTime);
        } catch (...) {
            // The session goes in any case.
        }
    }
    if (db) {
        const QString uid = session.uid;
        co_await db->deleteFocusSession(uid);
    }
}
