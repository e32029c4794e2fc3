#pragma once

#include "common/data_folder.h"
#include "database/data_change.h"
#include "database/db_test_env.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// The program's storage on a scratch folder registered as "db", the live list as "taskList",
// the Documents folder in a scratch home, a clock that stands still, and a count of the synced-
// data signal.
class BackupStoreTest : public ::testing::Test {
protected:
    static inline const DateTime kNow = DateTime::local(2026, 5, 6, 14, 3, 9, 250);

    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        Clock::install(&clock);
        Locator::reset();
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        data_change::registerSyncScheduler(QStringLiteral("test"), [this] { ++dataChanges; });
        QObject::connect(&list, &ListModelBase::changed, [this] { ++listChanges; });
    }
    void TearDown() override
    {
        data_change::unregisterSyncScheduler(QStringLiteral("test"));
        Locator::reset();
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
        if (!m_savedConfig.isEmpty()) {
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        }
    }
    DatabaseHelper& db() { return *run.db; }
    // The before-import backup's folder, beside the store in the data folder.
    QString backupFolder() const { return dataFolderOfHome(home.path()) + QStringLiteral("/velkaro_backup"); }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every box file with its size, to tell whether anything was written.
    QMap<QString, qint64> boxFileSizes() const
    {
        QMap<QString, qint64> out;
        for (const QFileInfo& f : QDir(run.folder()).entryInfoList(QDir::Files)) {
            out.insert(f.fileName(), f.size());
        }
        return out;
    }
    void setList(const QList<Task>& tasks)
    {
        list.assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
        runTask(db().setTaskList(tasks));
    }
    QList<Task> listNow() const { return QList<Task>(list.items().cbegin(), list.items().cend()); }

    ScratchDir home;
    ManualClock clock{kNow};
    DbRun run;
    TaskList list;
    int dataChanges = 0;
    int listChanges = 0;

private:
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

// A task of the given uid, end time and change times (never edited when updated equals created).
inline Task taskAt(const QString& uid, const DateTime& end, std::optional<DateTime> created,
                   std::optional<DateTime> updated, const QString& summary = {})
{
    Task t(end, DateTime::local(2099, 12, 31), end.addSeconds(-3600));
    t.uid = uid;
    t.summary = summary.isEmpty() ? QStringLiteral("任务 ") + uid : summary;
    t.createdAt = created;
    t.updatedAt = updated;
    return t;
}
