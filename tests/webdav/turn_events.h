#pragma once

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

// Serves the test's event loop (the relays' sockets, the devices' output) for `ms`, asleep
// between events. QCoreApplication::processEvents with a time limit never waits for an event, so
// a loop of it spins while a device's run waits on its timers.
inline void turnEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves the test's event loop, asleep between events, until `process` has written to its
// standard error or ended, at most `ms`: a wait for a device's next line wakes when the line
// comes instead of every few milliseconds.
inline void turnEventsUntilOutput(QProcess& process, int ms)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
}
