/*
 * Shows the update dialog and carries out its two actions, opening the release page and quitting.
 * show() opens the popup and waits for its request to finish, while button presses arrive through
 * the triggered signal and are handled beside that wait. Opening a page and quitting each go
 * through a replaceable function first, and use the built-in way when none is set.
 */
#include "platform/update_prompt.h"

#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "engine/engine.h"
#include "model/fuse.h"
#include "utils/run_detached.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString kUrlLauncherChannel = QStringLiteral("miravet/url_launcher");

// The popup's actions that leave it to us (ModalRequest::trigger).
constexpr int kDownload = 0;
constexpr int kQuit = 1;

std::function<QCoro::Task<bool>(QUrl)>& urlOpener()
{
    static std::function<QCoro::Task<bool>(QUrl)> opener;
    return opener;
}

std::function<void()>& quitter()
{
    static std::function<void()> quit;
    return quit;
}

QCoro::Task<bool> openThroughPlugin(QUrl url)
{
    // The channel plug-in is tried first; with no engine, or when the call is not ok, Qt's own
    // opener takes over.
    if (Engine* engine = Engine::current()) {
        const QVariantMap arguments{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
        const QString method = QStringLiteral("launch");
        const ChannelResult result = co_await engine->channels().invoke(kUrlLauncherChannel, method, arguments);
        if (result.ok) {
            co_return true;
        }
    }
    co_return QDesktopServices::openUrl(url);
}

QCoro::Task<bool> openUrl(QUrl url)
{
    if (urlOpener()) {
        const bool opened = co_await urlOpener()(url);
        co_return opened;
    }
    const bool opened = co_await openThroughPlugin(url);
    co_return opened;
}

QCoro::Task<void> download(UpdateInfo info, QPointer<ModalRequest> request)
{
    co_await openUrl(info.page);
    // A forced dialog stays: the program cannot be used before the update.
    if (!info.forced && request && !request->isDone()) {
        request->complete(QStringLiteral("download"));
    }
}

void quitProgram()
{
    if (quitter()) {
        quitter()();
        return;
    }
    // Exiting from the event loop's next round lets the button's signal handler return first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace

namespace UpdatePrompt {

QString title(const UpdateInfo& info)
{
    return info.forced ? QStringLiteral("需要更新后才能继续使用") : QStringLiteral("更新可用");
}

QString message(const UpdateInfo& info)
{
    if (!info.forced) {
        return info.message();
    }
    // A forced update names both versions and adds the release's first line, instead of using the
    // release's own message.
    return QStringLiteral("当前版本 ") + Fuse::displayVersion() + QStringLiteral(" 已经太旧，请更新到 ") + info.tag
           + QStringLiteral("。\n\n") + info.firstLine;
}

QCoro::Task<void> show(UpdateInfo info)
{
    const QVariantMap properties{{QStringLiteral("title"), title(info)},
                                 {QStringLiteral("message"), message(info)},
                                 {QStringLiteral("forced"), info.forced}};
    // Not a route: the dialog stays when pages under it close.
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../platform/UpdatePromptPopup.qml"), properties, false);
    // The download runs detached and can outlast the dialog, so it gets a guarded pointer and its
    // own copy of info.
    QPointer<ModalRequest> guard(request);
    // With the request as context object, the connection ends together with it.
    QObject::connect(request, &ModalRequest::triggered, request, [info, guard](int action) {
        if (action == kDownload) {
            runDetached([info, guard]() { return download(info, guard); }, QStringLiteral("[update]"));
        } else if (action == kQuit) {
            quitProgram();
        }
    });
    // Suspends until the request is completed; a forced dialog is not completed by the download
    // action.
    co_await *request;
}

void setUrlOpener(std::function<QCoro::Task<bool>(QUrl)> opener)
{
    urlOpener() = std::move(opener);
}

void setQuitter(std::function<void()> quit)
{
    quitter() = std::move(quit);
}

}  // namespace UpdatePrompt
