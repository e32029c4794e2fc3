#pragma once

#include "event_wait.h"
#include "test_time_scale.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

// A temporary folder that lives for one test and is removed with it.
class ScratchDir {
public:
    ScratchDir();
    QString path() const;
    QString file(const QString& name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Path of a file below tests/fixtures/ in the source tree.
QString fixturePath(const QString& relative);

// Switches the process's local zone for one test and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// Runs the event loop until `done` answers true or the time (scaled by testTimeScale()) is up;
// answers `done()`. Without a time given, the wait for a state (kStateWait).
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kStateWait);

// handleEventsOrWait(wait): see event_wait.h.

// Handles every event that comes during `span` of real time, asleep between them.
void runEventsFor(std::chrono::milliseconds span);
