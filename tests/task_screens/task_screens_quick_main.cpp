/*
 * Runs the task screens' QML tests under Qt Quick Test, with a setup object that applies the
 * style, prepares the engine and offers a C++ store to QML as a singleton. The tests attach and
 * detach that store themselves, and the setup detaches it once more when the test case ends.
 */
#include "database/db_test_env.h"
#include "mod/database_mod_ext.h"
#include "platform/ui_setup.h"
#include "services/shared_values.h"
#include "utils/locator.h"

#include <QQmlEngine>
#include <QtQuickTest>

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
        // The empty deleter leaves ownership with m_run, so the locator's pointer is good only
        // while m_run lives; detach() therefore removes the entry before it resets m_run.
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

class TaskScreensSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { UiSetup::applyStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        UiSetup::prepare(*engine);
        qmlRegisterSingletonInstance("TaskScreenTest", 1, 0, "TestStore", &m_store);
    }
    void cleanupTestCase() { m_store.detach(); }

private:
    TestStore m_store;
};

QUICK_TEST_MAIN_WITH_SETUP(task_screens, TaskScreensSetup)

#include "task_screens_quick_main.moc"
