#pragma once

#include "utils/date_time.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class Task;

// The messenger to a home-screen to-do widget. This desktop has no such widget: the calls are
// ordinary asynchronous operations that complete at once, so start-up, the lifecycle handling
// and the completion take-over run unchanged.
class TodoWidgetMessenger {
public:
    TodoWidgetMessenger() = delete;

    // Uids of tasks ticked off on a widget and not yet taken over; always empty here.
    static QCoro::Task<QSet<QString>> pendingCompletionIds();
    // Every task in `uids` that is not completed yet becomes completed, updated at `now` (or just after
    // the version it replaces, when that is later), with
    // all its steps done. True when any task changed. The list is neither re-ordered nor stored.
    static bool markCompleted(std::vector<Task>& tasks, const QSet<QString>& uids, const DateTime& now);
    // Asks the widget to show the list again; nothing to do here.
    static QCoro::Task<void> update(const std::vector<Task>& tasks);

    // Where pending completions come from; a test hands in its own (nullptr: none, as here).
    using PendingSource = std::function<QSet<QString>()>;
    static void setPendingSource(PendingSource source);
};
