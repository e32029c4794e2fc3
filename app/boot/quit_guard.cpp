#include "boot/quit_guard.h"

#include "database/pending_writes.h"
#include "design/kept_input_store.h"
#include "design/kit_alert.h"
#include "design/unsaved_input.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/task_box_writes.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/disk_trouble.h"
#include "utils/run_detached.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The last try of the kept changes and of the task box's last writes, each.
constexpr std::chrono::milliseconds kLastTry = 2s;
// How long "再试一次" waits for the writes it started.
constexpr std::chrono::milliseconds kRetryWait = 3s;

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signalled = 0;

extern "C" void onTerminationSignal(int signal)
{
    if (g_signalled) {
        // A second signal while the first one's end runs: end at once, as without a handler.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_signalled = 1;
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitGuard& QuitGuard::instance()
{
    static QuitGuard* guard = new QuitGuard;
    return *guard;
}

void QuitGuard::watch(QQuickWindow* window)
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
    }
    // However the event loop ends, the pages' input goes with their copies, and copies still
    // being made for them stop.
    static const QMetaObject::Connection atEnd = QCoreApplication::instance()
        ? connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                  [] {
                      UnsavedInput::discardAll();
                      abandonCopiesInFlight();
                  })
        : QMetaObject::Connection();
    Q_UNUSED(atEnd);
}

void QuitGuard::catchTerminationSignals()
{
    if (m_signals || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, &QuitGuard::signalArrived);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void QuitGuard::setQuit(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

void QuitGuard::reset()
{
    m_asking = false;
    m_mayEnd = false;
    m_ending = false;
    if (m_signals) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
        delete m_signals;
        m_signals = nullptr;
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    g_signalled = 0;
}

void QuitGuard::signalArrived()
{
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    devLog(kMiravetTag, QStringLiteral("收到结束信号，像关闭窗口一样退出"));
    endWithoutQuestion();
}

void QuitGuard::endWithoutQuestion()
{
    if (m_ending) {
        return;
    }
    m_ending = true;
    m_mayEnd = true;
    // No one is there to answer a question: what the places hold is kept for the next start
    // (written whole before anything lets go of it), and only what none keeps goes.
    KeptInputStore::write(UnsavedInput::keepAll());
    UnsavedInput::discardAll();
    abandonCopiesInFlight();
    // The same last tries as the end of the event loop makes (they find nothing left then).
    TaskBoxWrites::flush(kLastTry);
    if (PendingWrites::count() > 0 && !PendingWrites::flush(kLastTry)) {
        devLog(kMiravetTag, QStringLiteral("退出时仍有 %1 处修改没能写入磁盘").arg(PendingWrites::count()));
    }
    if (m_quit) {
        m_quit();
    } else {
        QCoreApplication::quit();
    }
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || watched != m_window || m_mayEnd) {
        return false;
    }
    if (!UnsavedInput::any() && !UnsavedInput::anyOwnWayOut() && PendingWrites::waiting() == 0) {
        return false;
    }
    // Stays open until the student has answered.
    event->ignore();
    if (!m_asking) {
        runDetached([this] { return askBeforeClosing(); }, kMiravetTag);
    }
    return true;
}

QString QuitGuard::keptTitle(int count)
{
    return QStringLiteral("还有 %1 处修改没存到磁盘").arg(count);
}

QString QuitGuard::keptMessage(int osError, bool alsoPages)
{
    QString message = DiskTrouble::cause(osError) +
                      QStringLiteral("，这些修改还留在内存里，现在退出就会丢失。可以腾出空间后再试一次，或者先不退出，等 Miravet 自动存好。");
    if (alsoPages) {
        message += u'\n' + UnsavedInput::pagesLost();
    }
    return message;
}

QCoro::Task<void> QuitGuard::askBeforeClosing()
{
    m_asking = true;
    // A place with a way out of its own goes by it first (the focus page asks about its run);
    // staying there keeps the program running.
    const bool placesWent = co_await UnsavedInput::leaveOwnWays();
    if (!placesWent) {
        m_asking = false;
        co_return;
    }
    bool close = false;
    for (;;) {
        const int kept = PendingWrites::waiting();
        const bool pages = UnsavedInput::any();
        if (kept == 0 && !pages) {
            close = true;
            break;
        }
        if (kept > 0) {
            const QStringList actions{QStringLiteral("先不退出"), QStringLiteral("再试一次"), QStringLiteral("放弃并退出")};
            const QString title = keptTitle(kept);
            const QString message = keptMessage(PendingWrites::keptOsError(), pages);
            const QList<int> destructive{2};
            const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true, destructive);
            if (answer == 2) {
                close = true;
                break;
            }
            if (answer != 1) {
                break;
            }
            PendingWrites::retryNow();
            for (auto waited = 0ms; PendingWrites::retrying() && waited < kRetryWait; waited += 50ms) {
                co_await delay(50ms);
            }
            continue;
        }
        const QStringList actions{UnsavedInput::keepEditing(), QStringLiteral("放弃并退出")};
        const QString title = QStringLiteral("还有没保存的内容");
        const QString message = UnsavedInput::pagesLost();
        const QList<int> destructive{1};
        const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true, destructive);
        close = answer == 1;
        break;
    }
    m_asking = false;
    if (close) {
        closeNow();
    }
}

void QuitGuard::closeNow()
{
    m_mayEnd = true;
    UnsavedInput::discardAll();
    abandonCopiesInFlight();
    // Posted: the question may have been answered without waiting (a place that went by its
    // own way out at once), inside the close event that asked it, where a close is ignored.
    if (m_window) {
        QMetaObject::invokeMethod(m_window, &QWindow::close, Qt::QueuedConnection);
    }
}
