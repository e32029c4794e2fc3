#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class Task;

// Asked before a task with unfinished steps is completed (task card, detail page, calendar).
// Completes with whether the caller should go on and complete the task; on yes every step is
// marked done first. The task's own status is never changed here. `context` is the calling
// screen: when it is gone by the time the answer comes, nothing changes and the answer is no.
// The task must outlive the call.
QCoro::Task<bool> confirmCompleteTask(QPointer<QObject> context, Task& task);
