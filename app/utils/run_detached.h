#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

class TimerHandle;

// Starts an asynchronous operation nobody waits for. An exception escaping such an operation
// would end the process, so every failure is caught here and written to the debug console after
// `what` ("[boot] …"), its text passed through the diagnostic sanitiser first; callers that must
// report in their own words catch inside.
//
// A detached operation lives no longer than the application. It waits through pauseDetached:
// when the application quits (or its object goes) during such a pause, the pause ends at once by
// throwing DetachedOperationEnded, which unwinds the operation, every coroutine it is waiting
// in, back to here, where it ends without a word. A coroutine parked at exit is otherwise never
// resumed nor freed: nothing else will ever fire what it waits for.
void runDetached(std::function<QCoro::Task<void>()> operation, QString what = {});

// Detached operations started and not yet finished, less the pauses in progress: none once
// everything started has gone as far as it can before time passes (what tests wait for).
int busyDetachedOperations();

// What a pause throws when the application ends during it. Deliberately not a std::exception, so
// that a handler turning failures into error values lets it pass on its way out.
struct DetachedOperationEnded {};

// co_await pauseDetached(1s): resumes after the time, through the installed timer source; when
// the application quits or is destroyed first, resumes at that moment by throwing
// DetachedOperationEnded.
class DetachedPause {
public:
    explicit DetachedPause(std::chrono::milliseconds time);
    // A pause may move only before it begins: `co_await pauseDetached(…)` hands the temporary to
    // the coroutine, which GCC does by moving it into the frame (clang awaits it in place). Once
    // suspended, the list of pauses in progress holds its address, so it never moves again.
    DetachedPause(DetachedPause&& other) noexcept;
    DetachedPause(const DetachedPause&) = delete;
    DetachedPause& operator=(const DetachedPause&) = delete;
    DetachedPause& operator=(DetachedPause&&) = delete;
    ~DetachedPause();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume();

    // Ends every pause now in progress (what quitting does). For the program's own end only.
    static void endAll();

private:
    void resume(bool ended);

    std::chrono::milliseconds m_time;
    std::coroutine_handle<> m_waiting;
    std::unique_ptr<TimerHandle> m_timer;
    bool m_pending = false;
    bool m_ended = false;
};

inline DetachedPause pauseDetached(std::chrono::milliseconds time)
{
    return DetachedPause(time);
}
