#pragma once

#include "model/task.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class TaskEditController;

// The task detail page as its openers use it.
struct TaskEditOutcome {
    // The task as the page opened on it.
    Task opened{DateTime(), DateTime(), DateTime()};
    // The page's result: the saved working copy, the copy marked deleted, the opening values
    // (✕), or none (the page was removed any other way).
    std::optional<Task> result;
};

// Pushes TaskEditPage for `task` on the root navigator and completes with its outcome once the
// page has gone (no result when no page could be shown). `prepare`, when given, runs on the
// page's state right after it was loaded (a draft kept over a restart is given back there).
QCoro::Task<TaskEditOutcome> showTaskEditPage(Task task, std::optional<QString> highlightSubtaskUid = std::nullopt,
                                              std::function<void(TaskEditController&)> prepare = {});

// The one way every opener writes an outcome into the live list "taskList": the fields the page
// changed go into the live task with the same uid (TaskEditRules::writeEditResultToList); the
// list is not brought up to date here. Whether a task was changed.
bool applyTaskEditOutcome(const TaskEditOutcome& outcome);

// Opens the page for a task from outside the to-do tab and writes its result back, then brings
// the list up to date through the registered controller (updateDeadlineList,
// updateDeadlineListTime, the list's refresh); a failure there is ignored.
QCoro::Task<void> openTaskDetail(Task task, std::optional<QString> highlightSubtaskUid = std::nullopt,
                                 std::function<void(TaskEditController&)> prepare = {});
