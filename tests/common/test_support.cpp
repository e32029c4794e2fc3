/*
 * Gives tests scratch paths, a temporary switch of the time zone, and two waits that keep the
 * event loop running, both built on handleEventsOrWait.
 */
#include "common/test_support.h"
#include "common/test_time_scale.h"

#include <ctime>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>

#include <algorithm>

ScratchDir::ScratchDir()
    : m_dir(std::make_unique<QTemporaryDir>())
{
}

QString ScratchDir::path() const
{
    return m_dir->path();
}

QString ScratchDir::file(const QString& name) const
{
    return QDir(m_dir->path()).filePath(name);
}

QString fixturePath(const QString& relative)
{
    return QDir(QStringLiteral(MIRAVET_TEST_FIXTURES)).filePath(relative);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    // The C library keeps the zone it last read, so each change of TZ needs a tzset() to take
    // hold.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_had) {
        qputenv("TZ", m_old);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Asleep between events, but looking at `done` at least every 10 ms: it may turn on what
    // another thread or process did, which posts no event here.
    const QDeadlineTimer deadline(timeout * testTimeScale());
    while (!done()) {
        // Checked after done(), so a state reached during the last wait still counts and a zero
        // timeout looks once.
        if (deadline.hasExpired()) {
            return false;
        }
        // With 250 ms left this waits at most 10, with 4 left at most 4.
        handleEventsOrWait(std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 1, 10)));
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds span)
{
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) {
        handleEventsOrWait(std::max(std::chrono::milliseconds(deadline.remainingTime()), std::chrono::milliseconds(1)));
    }
}
