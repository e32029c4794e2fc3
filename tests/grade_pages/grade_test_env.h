#pragma once

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "utils/clock.h"

#include <quarn/future.h>
#include <quarn/quarn_impl.h>

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// What the grade pages' tests run against: a real database gateway over box files in a scratch
// Documents folder (reopened on demand, as after a restart), the shared values "db", "option",
// "scholar" and "fuse" registered as start-up registers them, and a manual clock with stepped
// timers. QML tests reach it as the singleton GradeTestEnv (module "GradeTest").
//
// The fixture student ("fixture"): semesters newest first —
//   2024-2025春夏  three grades (4 credits 5.0 of them a major course), 10 credits in all
//   2023-2024春夏  one grade: 30 credits at 3.0 (major)
//   2023-2024秋冬  one grade: 10 credits at 4.0
//   2022-2023秋冬  one grade: 2 credits at 3.6
//   2021-2022春夏  no grades
// The demo student ("demo"): the demo account's sample data applied to the record.
class GradeTestEnv : public QObject {
    Q_OBJECT

public:
    explicit GradeTestEnv(QObject* parent = nullptr);
    ~GradeTestEnv() override;

    Q_INVOKABLE void setUp(const QString& student = QStringLiteral("fixture"));
    Q_INVOKABLE void tearDown();
    // Closes every box and opens the same files with a new gateway, as a restart does; the new
    // gateway replaces "db", the student record stays.
    Q_INVOKABLE void reopen();
    // Replaces the semesters with the first `count` of the fixture's (fewer: a refresh that
    // dropped some) and refreshes "scholar".
    Q_INVOKABLE void keepSemesters(int count);
    Q_INVOKABLE void setStudent(const QString& student);
    // Stored "selectList" as {id: bool}, or undefined when absent.
    Q_INVOKABLE QVariant storedSelection() const;
    Q_INVOKABLE QVariant storedWeights() const;
    // Stored directly under a key of "dbCustomGpa" (a text: a value the gateway cannot read).
    Q_INVOKABLE void storeRaw(const QString& key, const QString& text);
    // Installs the manual clock and timer source until tearDown; advance moves them by `ms`.
    Q_INVOKABLE void useSteppedTimers();
    Q_INVOKABLE void advance(int ms);
    Q_INVOKABLE void settle();
    Q_INVOKABLE QString screensFolder() const;
    // Ids of the grades of a semester of the record, in its order.
    Q_INVOKABLE QStringList gradeIds(int semester) const;

    static Scholar fixtureStudent();
    static Scholar demoStudent();
    static Grade grade(const QString& id, const QString& name, double credit, double fivePoint, bool major = false);

    DatabaseHelper* db() const { return m_db.get(); }
    ScholarHolder* scholar() const;

private:
    void open();
    void closeStore();

    std::unique_ptr<QTemporaryDir> m_dir;
    quarn::InlineScheduler m_scheduler;
    std::unique_ptr<quarn::QuarnImpl> m_quarn;
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<DatabaseHelper> m_db;
    bool m_stepped = false;
};
