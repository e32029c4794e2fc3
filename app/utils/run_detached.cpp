#include "utils/run_detached.h"

#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// A failure's text may carry what the failing code had in hand (a password, a ticket, a cookie,
// an address with its query): it reaches the console only through the diagnostic sanitiser.
void report(const QString& what, const QString& failure)
{
    devLogPlain((what.isEmpty() ? QStringLiteral("[Miravet]") : what) + QLatin1Char(' ') + sanitizeDiagnosticText(failure));
}

// Detached operations started and not yet finished.
int& runningDetached()
{
    static int running = 0;
    return running;
}

QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> operation, QString what)
{
    struct Running {
        Running() { ++runningDetached(); }
        ~Running() { --runningDetached(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } const running;
    try {
        co_await operation();
    } catch (const DetachedOperationEnded&) {
        // The application ended while the operation paused: it ends with it.
    } catch (const std::exception& e) {
        report(what, QString::fromUtf8(e.what()));
    } catch (...) {
        report(what, QStringLiteral("unknown failure"));
    }
}

// The pauses in progress, in the order they began. Every one lives in a suspended coroutine
// frame, which stays put until the pause resumes it.
std::vector<DetachedPause*>& pauses()
{
    static std::vector<DetachedPause*> list;
    return list;
}

void endPausesAtPostRoutine()
{
    if (pauses().empty()) {
        return;
    }
    DetachedPause::endAll();
    // Their timers are released with deleteLater, and no event loop runs after this to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each application object (tests make one per process, the program one) ends the pauses both
// when it quits, while the window and everything the operations use are still there, and, for an
// application that is destroyed without quitting, first thing in its destructor.
void watchTheApplication()
{
    static QPointer<QCoreApplication> watched;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watched == app) {
        return;
    }
    watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { DetachedPause::endAll(); });
    qAddPostRoutine(endPausesAtPostRoutine);
}

}  // namespace

int busyDetachedOperations()
{
    return std::max(0, runningDetached() - int(pauses().size()));
}

void runDetached(std::function<QCoro::Task<void>()> operation, QString what)
{
    if (!operation) {
        return;
    }
    // The coroutine frame keeps the callable alive until the operation has finished.
    guarded(std::move(operation), std::move(what));
}

DetachedPause::DetachedPause(std::chrono::milliseconds time) : m_time(time) {}

DetachedPause::DetachedPause(DetachedPause&& other) noexcept : m_time(other.m_time)
{
    Q_ASSERT(!other.m_pending && !other.m_timer);
}

DetachedPause::~DetachedPause()
{
    // A frame destroyed while it waits here (never by this program, but by whoever owns it)
    // leaves no dangling entry behind.
    if (m_pending) {
        std::erase(pauses(), this);
    }
}

void DetachedPause::await_suspend(std::coroutine_handle<> waiting)
{
    watchTheApplication();
    m_waiting = waiting;
    m_pending = true;
    pauses().push_back(this);
    m_timer = TimerSource::instance().singleShot(m_time, [this] { resume(false); });
}

void DetachedPause::await_resume()
{
    m_timer.reset();
    if (m_ended) {
        throw DetachedOperationEnded{};
    }
}

void DetachedPause::resume(bool ended)
{
    if (!m_pending) {
        return;
    }
    m_pending = false;
    m_ended = ended;
    std::erase(pauses(), this);
    // The frame may be gone once it is resumed: nothing of this pause is touched afterwards.
    m_waiting.resume();
}

void DetachedPause::endAll()
{
    // Each resumption unwinds a whole operation, which may end or start other pauses: only those
    // in progress now are ended, each once.
    const std::vector<DetachedPause*> now = pauses();
    for (DetachedPause* pause : now) {
        if (std::find(pauses().begin(), pauses().end(), pause) != pauses().end()) {
            pause->m_timer.reset();
            pause->resume(true);
        }
    }
}
