#pragma once

#include <QEventLoop>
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
