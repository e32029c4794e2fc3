#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

// The task box's writes that nobody waits for: the upkeep's saves of the list and the
// tombstones of removed tasks. Each is started here and counted until it has finished, so
// that the program can give them a moment to land before it exits (a change stored in the
// last second before the window closes would otherwise be lost with the event loop).
class TaskBoxWrites {
public:
    TaskBoxWrites() = delete;

    // Starts `write` now, without waiting. A failure is written to the debug console with
    // `what` and goes no further: background storage never fails its caller.
    static void start(std::function<QCoro::Task<void>()> write, const QString& what);
    // Writes started and not yet finished.
    static int pending();
    // Runs the event loop until every started write has finished or `limit` has passed,
    // whichever comes first; true when none is left. Usable while the application quits.
    static bool flush(std::chrono::milliseconds limit);
    // Connects flush(limit) to the application's last moment before its event loop ends.
    static void flushBeforeExit(std::chrono::milliseconds limit);
};
