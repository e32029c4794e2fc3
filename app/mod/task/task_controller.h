#pragma once

#include "mod/task/task_list_filter_mod.h"
#include "model/shared_values.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>

class DatabaseHelper;

// Keeps the live task list up to date: once a second, and after every edit anywhere in the
// program, it purges deleted tasks, refreshes statuses, rolls repeating activities forward
// (leaving past copies behind), spawns the next occurrence of completed repeating tasks, drops
// orphaned past copies, keeps the list in its display order (homeworkFirst), stores it when
// anything changed and re-syncs the reminders.
//
// After an edit, callers change the tasks in place (or add a saved task, never one marked
// deleted), then call updateDeadlineList, then updateDeadlineListTime, then refresh the list.
//
// One controller serves the process: it is registered in the service locator by type, the first
// registration wins and only that one is started (registerController, ensureRegistered). Its
// tick comes from the timer source. It carries the to-do tab's view state (TaskListFilterMod).
class TaskController : public TaskListFilterMod {
    Q_OBJECT

public:
    // Looks up "taskList", "taskListLastUpdate" and "db"; throws Locator::NotFound when one of
    // them is not registered.
    explicit TaskController(QObject* parent = nullptr);
    ~TaskController() override;

    // Registers `candidate` when no controller is registered and starts it (onInit); otherwise
    // drops it. Returns the registered controller either way.
    static TaskController& registerController(std::unique_ptr<TaskController> candidate);
    // The registered controller, created, registered and started when there is none.
    static TaskController& ensureRegistered();

    // Start hook: one pass, then the 1-second tick.
    void onInit();
    // Stops the tick.
    void onClose();

    // The upkeep pass; whether anything changed (then the list was sorted and a save started).
    bool updateDeadlineList();
    // Sets the last-update time to now (its observers are told) and starts a save.
    void updateDeadlineListTime();
    // Writes the list, then the last-update time, then refreshes the home-screen widget.
    QCoro::Task<void> saveDeadlineListToDb();
    // Remove every completed task, or every failed deadline, with tombstones, and start a save
    // (the last-update time is left as it is).
    void removeCompletedDeadline();
    void removeFailedDeadline();
    // Adds the next occurrence of every completed repeating task that nothing follows yet (no
    // occurrence points back at it, and its series has none on a later day) and whose repeat does
    // not end at it (`endsAt`, given the ticked task, the occurrence it would go on to and their
    // series: the student deleted the occurrence it went on to, or ended its series); whether any
    // was added. The series is the one the chains of the list name (SeriesChains, an earlier
    // build's chains too), and the occurrence is named into it (newOccurrenceUid).
    static bool spawnNextOccurrences(
        TaskList& list, const std::function<bool(const Task&, const Task&, const QString&)>& endsAt = {});

    // One tick: skipped while the last one runs; times the pass and the alarm check and reports
    // a slow one (300 ms) with the task count; a failure reaches the error handler after the busy
    // flag is cleared.
    void tick();
    bool isBusy() const { return m_busy; }
    bool isTicking() const { return m_timer != nullptr; }
    TaskList& list() const { return *m_list; }

    // Where failures of the tick go: the application's error handler. nullptr restores the
    // default, which writes them to the debug console.
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    static void setErrorHandler(ErrorHandler handler);

protected:
    // The tick's work: the pass, then the in-app alarm check over the list.
    virtual void tickBody();
    // The pass's last step: reminders re-synchronised with the list (syncTaskReminders).
    virtual void syncReminders();

private:
    void startSave();
    static void reportFailure(std::exception_ptr failure);

    TaskList* m_list;
    DateTimeHolder* m_lastUpdate;
    DatabaseHelper* m_db;
    std::unique_ptr<TimerHandle> m_timer;
    // Ticked tasks whose repeat the student ended there, by the change time of the tick.
    QHash<QString, DateTime> m_endedRepeats;
    bool m_busy = false;
    bool m_started = false;
};
