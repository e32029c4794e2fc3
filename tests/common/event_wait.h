#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

// Handles what the event loop holds; when it holds nothing, sleeps until an event arrives (a
// socket's bytes, a posted event, a timer) or `wait` passes. processEvents with a time limit
// alone returns at once when no event is waiting (it drops WaitForMoreEvents), and a loop around
// it keeps a core busy for as long as it waits.
inline void handleEventsOrWait(std::chrono::milliseconds wait)
{
    // A precise timer never fires early, so the wait ends when it should.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(std::max(wait, std::chrono::milliseconds(0)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Handles the events that come, asleep between them, until `done()` holds. It is looked at after
// every batch of events and at least every 50 ms, for a state that another thread sets without
// posting an event here.
template <class Done>
void handleEventsUntil(Done&& done)
{
    while (!done()) {
        handleEventsOrWait(std::chrono::milliseconds(50));
    }
}
