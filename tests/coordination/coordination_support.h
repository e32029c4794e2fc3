#pragma once

#include "common/qt_print.h"
#include "common/test_support.h"
#include "utils/date_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace coordination_test {

// The student number whose lock and refreshes the coordination tests exercise.
inline const QString kAccount = QStringLiteral("2023123456");

// One line of the refresh machinery (module "refresh") as the diagnostic log wrote it.
struct LoggedLine {
    QString operation;
    QString message;  // empty when the line has none
    QString level;
    QString source;
    QString refreshId;
    QString relatedRefreshId;
    QString exceptionType;
};

// The diagnostic log of one test: the service starts empty and keeps its buffer file in a
// folder of the test's own.
class CoordinationLog {
public:
    CoordinationLog();
    ~CoordinationLog();

    std::vector<LoggedLine> lines() const;
    QStringList operations() const;
    int count(const QString& operation) const;
    // The first line of that operation; fails the test when there is none.
    LoggedLine first(const QString& operation) const;
    bool has(const QString& operation, const QString& message) const;

private:
    ScratchDir m_folder;
};

// Runs the event loop for a while.
void spinFor(std::chrono::milliseconds time);

// A point an action waits at until the test opens it.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    // co_await gate.passed(): the coroutine machinery copies awaiters, so the gate hands out one
    // that points back at it.
    Awaiter passed() { return Awaiter{this}; }
    void open();
    bool hasWaiters() const { return !m_waiters.empty(); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// The outcome of a run, filled in when it ends.
template <class T>
struct Outcome {
    std::optional<T> value;
    QString error;  // the failure's text, when it failed
    bool done = false;
};

// Starts a run and keeps its outcome, so that a test can start several before any finishes.
template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, Outcome<T>& out)
{
    try {
        out.value = co_await std::move(task);
    } catch (const std::exception& e) {
        out.error = QString::fromStdString(e.what());
    }
    out.done = true;
}

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& content);
DateTime fileTime(const QString& path);
void setFileTime(const QString& path, const DateTime& when);

}  // namespace coordination_test
