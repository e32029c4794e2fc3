#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class Task;

// The AI step of the detail page's add-step menu: proposes sub-steps for `task` and, once the user
// accepts them, appends them to (or replaces) its subtasks, sets its `updatedAt` and calls
// `onChanged` once. `task` belongs to `context` (the page's state): the flow touches it only while
// `context` is alive. The flow shows its own progress, preview and failure dialogs and never
// fails toward its caller.
using AiSubtasksFlow =
    std::function<QCoro::Task<void>(QPointer<QObject> context, Task* task, std::function<void()> onChanged)>;

// Installs the flow; an empty function restores the stand-in (a dialog saying the helper is not
// set up yet, changing nothing).
void setAiSubtasksFlow(AiSubtasksFlow flow);

QCoro::Task<void> runAiSubtasks(QPointer<QObject> context, Task* task, std::function<void()> onChanged);
