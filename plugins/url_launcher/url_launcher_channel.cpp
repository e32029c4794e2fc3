/*
 * Answers channel calls that open a web address or a local path outside this program. Web
 * addresses go straight to Qt's desktop services after a check of their scheme. For a local path a
 * launcher process is started and watched: its end, a failed start and a timer all feed one shared
 * promise, and the first to arrive decides the result. The coroutine waits on that promise's
 * future, so the thread's event loop must keep running to deliver the process and timer signals.
 */
#include "url_launcher_channel.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace {

QCoro::Task<ChannelResult> launchWebAddress(QVariantMap arguments)
{
    const QUrl url(arguments.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        co_return ChannelResult::failure(QStringLiteral("bad_url"), QStringLiteral("not a web address"));
    }
    if (!QDesktopServices::openUrl(url)) {
        co_return ChannelResult::failure(QStringLiteral("launch"), QStringLiteral("no browser could open the address"));
    }
    co_return ChannelResult::success();
}

// What the launcher answered within the settle time.
struct LauncherAnswer {
    // The other two fields count only with `ended`. A failedToStart answer carries their defaults,
    // 0 and true, which alone would look like a success, so the state has to be examined first.
    enum State { ended, failedToStart, stillRunning } state = stillRunning;
    int exitCode = 0;
    bool normalExit = true;
};

ChannelResult noApplication(const QString& why)
{
    return ChannelResult::failure(QStringLiteral("no_application"), why);
}

QCoro::Task<ChannelResult> openLocal(QVariantMap arguments)
{
    const QFileInfo info(arguments.value(QStringLiteral("path")).toString());
    // A relative path is refused even when it exists, since its meaning would depend on this
    // process's working directory. A symbolic link whose target is gone counts as missing.
    if (info.filePath().isEmpty() || !info.isAbsolute() || !info.exists()) {
        co_return ChannelResult::failure(QStringLiteral("missing"), QStringLiteral("no such file or folder"));
    }
    const QString path = info.absoluteFilePath();
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        // Qt's own search: a desktop's launcher of another name, or the desktop portal.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            co_return noApplication(QStringLiteral("no launcher found"));
        }
        co_return ChannelResult::success();
    }

    // The process is left to itself once it has been watched long enough: it is never deleted
    // while it runs, since deleting a QProcess kills it, and with it an application that the
    // launcher waits for.
    auto* process = new QProcess;
    // This frees the process whenever it ends, even long after the call was answered.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->setProgram(launcher);
    // The path is one argument of its own and always absolute, so it never reads as an option.
    process->setArguments({path});
    // The null device gives the launcher an immediate end of input, so it cannot wait for text
    // from this program's terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // Connected before the start, so no answer can come before anyone listens.
    auto promise = std::make_shared<QPromise<LauncherAnswer>>();
    QFuture<LauncherAnswer> answered = promise->future();
    promise->start();
    // Later answers are ignored, because a promise finishes only once. If the launcher exits after
    // 5000 ms, the timer has already settled stillRunning at 3000 ms, and the exit then only frees
    // the process.
    auto settle = [promise](LauncherAnswer answer) {
        if (promise->future().isFinished()) {
            return;
        }
        promise->addResult(std::move(answer));
        promise->finish();
    };
    QObject::connect(process, &QProcess::finished, process, [settle](int exitCode, QProcess::ExitStatus status) {
        settle({LauncherAnswer::ended, exitCode, status == QProcess::NormalExit});
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [settle, process](QProcess::ProcessError error) {
        // QProcess emits no finished signal after a failed start, so this branch must settle the
        // answer and free the process itself. A crash is followed by finished and is left to that
        // handler.
        if (error == QProcess::FailedToStart) {
            settle({LauncherAnswer::failedToStart});
            process->deleteLater();
        }
    });
    // As a child of the process, the timer is deleted with it and cannot fire afterwards.
    auto* settleTimer = new QTimer(process);
    settleTimer->setSingleShot(true);
    QObject::connect(settleTimer, &QTimer::timeout, process, [settle] { settle({LauncherAnswer::stillRunning}); });
    process->start();
    // Still valid if the start has failed already: deleteLater puts the deletion off until control
    // is back in the event loop.
    settleTimer->start(UrlLauncherChannel::kOpenSettle);

    const LauncherAnswer answer = co_await answered;
    switch (answer.state) {
    case LauncherAnswer::failedToStart:
        co_return noApplication(QStringLiteral("xdg-open did not start"));
    case LauncherAnswer::stillRunning:
        co_return ChannelResult::success();
    case LauncherAnswer::ended:
        break;
    }
    // A crash fails whatever the exit code says; a normal exit with code 4 gives "xdg-open ended
    // with 4".
    if (!answer.normalExit || answer.exitCode != 0) {
        co_return noApplication(QStringLiteral("xdg-open ended with %1").arg(answer.exitCode));
    }
    co_return ChannelResult::success();
}

QCoro::Task<ChannelResult> answer(QString method, QVariantMap arguments)
{
    if (method == QLatin1String("launch")) {
        QCoro::Task<ChannelResult> launching = launchWebAddress(arguments);
        const ChannelResult result = co_await std::move(launching);
        co_return result;
    }
    if (method == QLatin1String("open")) {
        QCoro::Task<ChannelResult> opening = openLocal(arguments);
        const ChannelResult result = co_await std::move(opening);
        co_return result;
    }
    co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
}

}  // namespace

namespace UrlLauncherChannel {

ChannelRegistry::Handler handler()
{
    // Arguments that are not a map become an empty one, so "launch" then fails with "bad_url" and
    // "open" with "missing".
    return [](const QString& method, const QVariant& arguments) { return answer(method, arguments.toMap()); };
}

}  // namespace UrlLauncherChannel
