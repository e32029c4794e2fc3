#pragma once

#include "model/task.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class TaskCreateController;

// The new-task page as its openers use it. An opener makes a draft (normally with Task::reset,
// then whatever it already knows: a day, a course id, a title and attachments), opens the page
// and, for a new task, hands the result to addCreatedTask:
//
//   Task draft(now, now, now);
//   draft.reset();
//   const std::optional<Task> saved =
//       co_await openTaskCreatePage(draft, QStringLiteral("新建待办"), QStringLiteral("新建"));
//   addCreatedTask(saved);
//
// The subtask openers of the detail page pass the step's draft with "编辑子待办"/"保存" or
// "新建子待办"/"新建" and a height factor of 0.86, and write the result into their step instead.

// Pushes TaskCreatePage for `task` on the root navigator: as a sheet covering `heightFactor` of
// the height when given, else filling it. Completes once the page has gone, with the saved
// working copy, or none when it was closed any other way (or no page could be shown). The draft
// itself is left unchanged, except for attachment names renamed on the page (the records are
// shared). `prepare`, when given, runs on the page's state right after it was loaded (a draft
// kept over a restart is given back there).
QCoro::Task<std::optional<Task>> openTaskCreatePage(Task task, QString title, QString actionLabel,
                                                    std::optional<double> heightFactor = std::nullopt,
                                                    std::function<void(TaskCreateController&)> prepare = {});

// The opener's side for a new task: a result that is present and not marked deleted goes into
// the live list "taskList", then the registered task controller (registered now when none is)
// brings the list up to date and the list tells its observers. Whether a task was added.
bool addCreatedTask(const std::optional<Task>& saved);

// Makes the page the one the home hooks open for dropped or shared content and the to-do
// link's new task.
void installTaskCreatePage();
