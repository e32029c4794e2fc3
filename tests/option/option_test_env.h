#pragma once

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "model/shared_values.h"

#include <quarn/future.h>
#include <quarn/quarn_impl.h>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class OptionController;

// What the settings page's tests run against: a real database gateway over a scratch
// Documents folder with an in-memory secure store, the shared values registered as start-up
// registers them, a recording URL launcher and a scripted timetable export. QML tests reach it
// as the singleton OptionTestEnv (module "OptionTest"); C++ tests construct one.
class OptionTestEnv : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList launched READ launched NOTIFY launchedChanged)

public:
    explicit OptionTestEnv(QObject* parent = nullptr);
    ~OptionTestEnv() override;

    // Opens the stores and registers "db", "option", "scholar" and "fuse"; a fresh student that
    // is signed out. Calls tearDown first when a run is still up.
    Q_INVOKABLE void setUp();
    // Drops every registration, the installed handlers and the stores.
    Q_INVOKABLE void tearDown();

    Q_INVOKABLE void signIn(const QString& username, bool loginExpired = false);
    Q_INVOKABLE void setPush(bool onGradeChange, bool onDdlReminder);
    Q_INVOKABLE void setHasNewVersion(bool value);
    // The value stored in the options box (bool, number or text), or undefined.
    Q_INVOKABLE QVariant boxValue(const QString& key) const;
    // The secure-store entry, or undefined.
    Q_INVOKABLE QVariant secureValue(const QString& key) const;
    Q_INVOKABLE void setSecureValue(const QString& key, const QString& value);
    Q_INVOKABLE void removeBoxValue(const QString& key);
    Q_INVOKABLE void setAppErrorCount(int count);
    // From now on every address handed to the launcher fails (as with no browser).
    Q_INVOKABLE void failLauncher();
    // The export hands back `path` after the next tap (empty: no file, as after a failure), having
    // left out `undatedExams` exams without a date.
    Q_INVOKABLE void setExportPath(const QString& path, int undatedExams = 0);
    Q_INVOKABLE QString downloadsFolder() const;
    Q_INVOKABLE void addMapping(const QString& id1, const QString& id2, const QString& comment);
    // Rows of the stored "courseIdMappingList".
    Q_INVOKABLE int storedMappingRows() const;
    // The logged-out mark cannot be written: the next sign-out meets a failing store there.
    Q_INVOKABLE void failLogoutMark();
    // The controller registered as "optionController", or null.
    Q_INVOKABLE QObject* registeredController() const;
    Q_INVOKABLE int reminderMode() const;
    QStringList launched() const { return m_launched; }
    Q_INVOKABLE void clearLaunched();
    // Lets the event loop run until the store writes started without waiting have landed; false
    // when they never did.
    Q_INVOKABLE bool settle();

    DatabaseHelper* db() const { return m_db.get(); }
    MemorySecureStore* secure() const { return m_secure.get(); }
    Option* option() const;
    ScholarHolder* scholar() const;

signals:
    void launchedChanged();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    quarn::InlineScheduler m_scheduler;
    std::unique_ptr<quarn::QuarnImpl> m_quarn;
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<DatabaseHelper> m_db;
    std::unique_ptr<class FailingReloginOptions> m_failingMark;
    QString m_exportPath;
    int m_exportUndated = 0;
    QStringList m_launched;
};
