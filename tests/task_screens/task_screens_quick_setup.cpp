#include "database/db_test_env.h"
#include "design/task_filter_sheets.h"
#include "design/task_time_panel.h"
#include "mod/database_mod_ext.h"
#include "model/shared_values.h"
#include "page/task/task_edit_controller.h"
#include "quick_setup.h"
#include "utils/locator.h"

#include <QQmlEngine>

#include <memory>

// A real store on a scratch folder that QML tests register as "db" or take away.
class TestStore : public QObject {
    Q_OBJECT

public:
    // Registers a fresh, empty store as "db".
    Q_INVOKABLE void attach()
    {
        detach();
        m_run = std::make_unique<DbRun>();
        DatabaseHelper& db = m_run->start();
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    }
    // No store registered.
    Q_INVOKABLE void detach()
    {
        Locator::remove<DatabaseHelper>(SharedTags::db);
        m_run.reset();
    }
    Q_INVOKABLE QStringList library() const
    {
        return m_run ? DatabaseModExt::getTagLibrary(*m_run->db) : QStringList();
    }
    Q_INVOKABLE void setLibrary(const QStringList& tags)
    {
        if (m_run) {
            runTask(DatabaseModExt::setTagLibrary(*m_run->db, tags));
        }
    }

private:
    std::unique_ptr<DbRun> m_run;
};

// Tasks and view states for the task sheets' tests: a task of a kind with its time panel state,
// and a bare view state (the controller's filter and sort part) with the sheets' working copies.
class TaskSheetFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)

public:
    // A task of `kind` (TaskType index) on 2025-03-04: an activity 14:00-16:00, else due 18:00;
    // `reminderOn` turns its reminder on at 17:30. Returns the time panel state over it.
    Q_INVOKABLE QObject* timePanel(int kind, bool reminderOn = false)
    {
        m_panel.reset();
        const DateTime end = DateTime::local(2025, 3, 4, kind == 1 || kind == 2 ? 16 : 18);
        m_task = std::make_unique<Task>(end, Task::endlessRepeatEnd(), kind == 1 || kind == 2 ? end - std::chrono::hours(2) : end);
        m_task->type = TaskType(kind);
        if (reminderOn) {
            m_task->reminderEnabled = true;
            m_task->reminderTime = DateTime::local(2025, 3, 4, 17, 30);
        }
        m_changes = 0;
        emit changesChanged();
        m_panel = std::make_unique<TaskTimePanelState>(*m_task, [this] {
            ++m_changes;
            emit changesChanged();
        });
        QQmlEngine::setObjectOwnership(m_panel.get(), QQmlEngine::CppOwnership);
        return m_panel.get();
    }
    Q_INVOKABLE bool taskReminderEnabled() const { return m_task && m_task->reminderEnabled; }
    int changes() const { return m_changes; }

    // A fresh view state with no filters.
    Q_INVOKABLE QObject* controller()
    {
        m_filterState.reset();
        m_kindState.reset();
        m_controller = std::make_unique<TaskListFilterMod>();
        QQmlEngine::setObjectOwnership(m_controller.get(), QQmlEngine::CppOwnership);
        return m_controller.get();
    }
    // The working copies the sheets take from the view state when they open.
    Q_INVOKABLE QObject* filterState()
    {
        m_filterState = std::make_unique<TaskFilterSheetState>(*m_controller);
        QQmlEngine::setObjectOwnership(m_filterState.get(), QQmlEngine::CppOwnership);
        return m_filterState.get();
    }
    Q_INVOKABLE QObject* kindFilterState()
    {
        m_kindState = std::make_unique<TaskKindFilterSheetState>(*m_controller);
        QQmlEngine::setObjectOwnership(m_kindState.get(), QQmlEngine::CppOwnership);
        return m_kindState.get();
    }
    // Sets the start of the range in the view state, as a picked day would.
    Q_INVOKABLE void setFilterStart(int year, int month, int day)
    {
        m_controller->setFilterStart(DateTime::local(year, month, day));
    }

    // Starts a detail page's controller on a task of `kind` (TaskType index) on 2025-03-04, due
    // 18:00 (an activity 16:00-18:00), with `focusMinutes` recorded and its reminder on or off.
    Q_INVOKABLE void loadEdit(QObject* controller, int kind, int focusMinutes = 0, bool reminderOn = false)
    {
        auto* edit = qobject_cast<TaskEditController*>(controller);
        if (!edit) {
            return;
        }
        const DateTime end = DateTime::local(2025, 3, 4, 18);
        Task task(end, Task::endlessRepeatEnd(), end);
        task.summary = QStringLiteral("<b>实验报告</b>");
        task.applyKind(TaskType(kind));
        task.timeSpent = std::chrono::minutes(focusMinutes);
        if (reminderOn) {
            task.reminderEnabled = true;
        }
        edit->load(task);
    }

signals:
    void changesChanged();

private:
    std::unique_ptr<Task> m_task;
    std::unique_ptr<TaskTimePanelState> m_panel;
    int m_changes = 0;
    std::unique_ptr<TaskListFilterMod> m_controller;
    std::unique_ptr<TaskFilterSheetState> m_filterState;
    std::unique_ptr<TaskKindFilterSheetState> m_kindState;
};

class TaskScreensSetup final : public QuickEnvSetup {
public:
    TaskScreensSetup() : QuickEnvSetup(false) {}

protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("TaskScreenTest", 1, 0, "TestStore", &m_store);
        qmlRegisterSingletonInstance("TaskScreenTest", 1, 0, "TaskSheetFixture", &m_sheets);
    }
    void tearDown() override { m_store.detach(); }

private:
    TestStore m_store;
    TaskSheetFixture m_sheets;
};

MIRAVET_QUICK_SETUP(task_screens, task_screens, TaskScreensSetup)

#include "task_screens_quick_setup.moc"
