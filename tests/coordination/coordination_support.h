#pragma once

#include "services/refresh_coordination_log.h"
#include "utils/date_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <ostream>
#include <vector>

// The refresh machinery's log lines written while one test runs.
class CoordinationLog {
public:
    CoordinationLog();
    ~CoordinationLog();

    const std::vector<CoordinationEvent>& events() const { return m_events; }
    QStringList operations() const;
    int count(const QString& operation) const;
    // The first event of that operation; fails the test when there is none.
    CoordinationEvent first(const QString& operation) const;
    bool has(const QString& operation, const QString& message) const;

private:
    std::vector<CoordinationEvent> m_events;
};

// Runs the event loop until `done` answers true or the time is up; answers `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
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

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& content);
DateTime fileTime(const QString& path);
void setFileTime(const QString& path, const DateTime& when);

// Readable QString values in test failure messages.
void PrintTo(const QString& value, std::ostream* os);
