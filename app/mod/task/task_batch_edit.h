#pragma once

#include "model/task.h"
#include "utils/holder.h"

#include <QCoroTask>
#include <QStringList>

#include <vector>

class TaskController;

// The to-do tab's multi-select mode: the mode flag and the selection, held for the process (not
// stored), and the three bulk actions (restore, complete, delete) on the live list. The
// selection holds uids, in the order they were chosen, so it survives edits of the tasks, tab
// and filter changes and rebuilds of the list; uids whose tasks have left the list still count
// until the mode ends, and the actions ignore them.
//
// An action resolves the selection against the tasks it is given before its question opens and
// writes the statuses after it has closed, on the live tasks of the uids it resolved then: a
// change of the list while the question is open does not change what is acted on.
class TaskBatchEdit {
public:
    TaskBatchEdit() = delete;

    // Whether the mode is on.
    static Holder<bool>& active();
    // The selected uids, each at most once, in the order selected.
    static Holder<QStringList>& selected();

    // Empties the selection, then turns the mode on.
    static void enter();
    // Turns the mode off, then empties the selection.
    static void exit();
    static void toggle(const Task& task);
    static void toggle(const QString& uid);
    static bool isSelected(const Task& task);
    static bool isSelected(const QString& uid);
    static int count();
    // The tasks of `tasks` whose uid is selected, in the order of `tasks`.
    static std::vector<Task> resolve(const std::vector<Task>& tasks);
    // The tasks with at least one step that is not done.
    static std::vector<Task> withUnfinishedSubtasks(const std::vector<Task>& tasks);

    // Completes (true) or restores (false) the selected tasks of `tasks`. With none found it
    // shows "没有可完成的待办" / "没有可恢复的待办" and leaves the mode as it is; completing
    // tasks with open steps asks first, and anything but "一起完成" changes nothing. Only the
    // status changes (steps keep their marks), and every changed task takes now as its change
    // time so the change reaches other devices; then the controller's pass runs and the mode
    // ends.
    static QCoro::Task<void> setCompleted(TaskController* controller, std::vector<Task> tasks, bool completed);
    // Deletes the selected tasks of `tasks` after asking; the controller's pass removes them with
    // tombstones. With none found nothing happens; an answer other than "删除" changes nothing.
    static QCoro::Task<void> deleteSelected(TaskController* controller, std::vector<Task> tasks);

    // A copy of the registered controller's live list; empty when none is registered.
    static std::vector<Task> _allTasks();
    // The pass, the new update time and a refresh of the live list.
    static void _persist(TaskController& controller);
};
