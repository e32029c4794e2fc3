#pragma once

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/spider.h"
#include "model/grade.h"
#include "model/practice_score_snapshot.h"
#include "model/scholar.h"
#include "model/semester.h"
#include "model/todo.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <quarn/quarn_impl.h>

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// One diagnostic log line, split into its fields ("module", "operation", "refreshId", …).
struct LogLine {
    QMap<QString, QString> fields;
    QString value(const char* key) const { return fields.value(QString::fromLatin1(key)); }
};

std::vector<LogLine> parseLogLines(const QString& text);

// The diagnostic log of one test: starts empty and keeps its buffer file in a folder of its own.
class TestLog {
public:
    explicit TestLog(const QString& folder);
    ~TestLog();
    std::vector<LogLine> lines() const;
    // Lines of that module and operation.
    std::vector<LogLine> find(const QString& module, const QString& operation) const;
};

// The refresh coordinator's lock files in a folder of the test's own.
class TestLocks {
public:
    explicit TestLocks(const QString& folder);
    ~TestLocks();
};

// Timers that fire `factor` times sooner, so that the demo provider's pauses do not slow the
// tests down. Installed for its lifetime.
class FastTimers final : public TimerSource {
public:
    explicit FastTimers(int factor);
    ~FastTimers() override;
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fn) override;
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval, std::function<void()> fn) override;

private:
    std::chrono::milliseconds scaled(std::chrono::milliseconds d) const;
    int m_factor;
    QtTimerSource m_qt;
};

// The database gateway over box files in a folder, with an in-memory secure store.
class TestDatabase {
public:
    explicit TestDatabase(const QString& folder);
    // With `store` in place of the memory store (secure() is then unused).
    TestDatabase(const QString& folder, std::shared_ptr<SecureStore> store);
    ~TestDatabase();
    DatabaseHelper& helper() { return *m_helper; }
    MemorySecureStore& secure() { return *m_secure; }
    // Closes every box, so that another process can open the files.
    void close();

private:
    quarn::InlineScheduler m_scheduler;
    std::unique_ptr<quarn::QuarnImpl> m_quarn;
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<DatabaseHelper> m_helper;
    bool m_closed = false;
};

// The academic content of a student record in one comparable JSON value: semesters (with their
// courses, sessions, exams, grades and calendar), the grade map, the GPA figures, homework and
// the dated periods.
Json academicContent(const Scholar& scholar);

// A data provider that plays a script: its modules finish one after the other in `order`, each
// writing its result line and, when asked, reporting a partial result built like the real
// providers' reports. What a module delivers is taken over unless its text is a failure without
// cached data.
class ScriptedSpider final : public Spider {
public:
    ScriptedSpider();

    QStringList labels{QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                       QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践")};
    LoginResult loginResult{std::nullopt, std::nullopt};
    // Login errors that the refresh itself reports (a re-login made during it).
    LoginResult refreshLoginErrors{std::nullopt, std::nullopt};
    QList<FailureText> moduleTexts;  // one per label; none for success
    QList<int> order{0, 1, 2, 3, 4, 5, 6};
    QList<Semester> semesters;
    QList<Grade> grades;
    QList<double> majorGrade;
    QMap<QDate, QString> specialDates;
    QList<Todo> todos;
    bool failInRefresh = false;
    // The text of the failure thrown when failInRefresh is set.
    QString refreshFailure = QStringLiteral("scripted refresh failure");
    // When set, login() throws a failure with this text.
    std::optional<QString> loginFailure;
    std::optional<PracticeScoreSnapshot> practice;

    int logins = 0;
    int refreshes = 0;
    DatabaseHelper* db = nullptr;

    void setDb(DatabaseHelper* helper) override { db = helper; }
    QCoro::Task<LoginResult> login() override;
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override { return labels; }
    void logout() override {}
    const PracticeScoreSnapshot* practiceSnapshot() const override { return practice ? &*practice : nullptr; }
};

// QCoro::waitFor, passing a failure of the task on (waitFor alone drops it and hangs or returns
// a default value).
template <class T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> value = QCoro::waitFor(guarded(std::move(task), failure));
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*value);
}

inline void await(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& error) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(guarded(std::move(task), failure));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Record builders.
Grade makeGrade(const QString& id, int score, double credit = 2.0, double fivePoint = 4.0);
Semester makeSemester(const QString& name, int sessions = 1);
