#include "mod/task/task_box_writes.h"

#include "utils/dev_log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <exception>

namespace {

int g_pending = 0;

QCoro::Task<void> counted(std::function<QCoro::Task<void>()> write, QString what)
{
    try {
        co_await write();
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("%1失败：%2").arg(what, QString::fromUtf8(e.what())));
    } catch (...) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("%1失败").arg(what));
    }
    --g_pending;
}

}  // namespace

void TaskBoxWrites::start(std::function<QCoro::Task<void>()> write, const QString& what)
{
    if (!write) {
        return;
    }
    ++g_pending;
    // The coroutine frame keeps the callable alive until the write has finished.
    counted(std::move(write), what);
}

int TaskBoxWrites::pending()
{
    return g_pending;
}

bool TaskBoxWrites::flush(std::chrono::milliseconds limit)
{
    if (g_pending == 0) {
        return true;
    }
    if (!QCoreApplication::instance()) {
        return false;
    }
    // A timer ends the wait at the limit; the writes' own completions are posted events.
    // processEvents rather than a nested QEventLoop: a loop refuses to run once the
    // application has been told to quit, and this runs exactly then. The wait ends when the
    // timer has fired, not by a clock of its own: a coarse timer may fire a little early, and a
    // wait that outlived its only timer would block for good.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(limit);
    while (g_pending > 0 && wake.isActive()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return g_pending == 0;
}

void TaskBoxWrites::flushBeforeExit(std::chrono::milliseconds limit)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [limit] {
        const int before = g_pending;
        if (!flush(limit)) {
            devLog(QStringLiteral("[Miravet]"), QStringLiteral("退出前仍有 %1 次待办写入未完成").arg(g_pending));
        } else if (before > 0) {
            devLog(QStringLiteral("[Miravet]"), QStringLiteral("退出前已写完 %1 次待办写入").arg(before));
        }
    });
}
