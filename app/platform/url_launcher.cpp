/*
 * Sends web addresses, folders and files to the desktop by one of three routes: an installed
 * handler, a plug-in channel or QDesktopServices. launchUrl and launchFolder build a QUrl and end
 * in launch; openLocal tries the channel itself and goes through launch only when a handler is
 * set. Handler and channel override are process-wide statics, so setting one affects later calls
 * everywhere.
 */
#include "platform/url_launcher.h"

#include "engine/channel_registry.h"
#include "engine/engine.h"
#include "utils/dev_log.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QQmlEngine>
#include <QVariantMap>

namespace {

const QString kOpenChannel = QStringLiteral("miravet/url_launcher");

UrlLauncher::Handler& launcherHandler()
{
    static UrlLauncher::Handler fn;
    return fn;
}

ChannelRegistry*& channelOverride()
{
    static ChannelRegistry* channels = nullptr;
    return channels;
}

ChannelRegistry* launcherChannels()
{
    if (channelOverride()) {
        return channelOverride();
    }
    Engine* engine = Engine::current();
    return engine ? &engine->channels() : nullptr;
}

}  // namespace

UrlLauncher* UrlLauncher::instance()
{
    static UrlLauncher* launcher = new UrlLauncher();
    return launcher;
}

UrlLauncher* UrlLauncher::create(QQmlEngine*, QJSEngine*)
{
    UrlLauncher* launcher = instance();
    // Without this the QML engine could claim the shared object and delete it while C++ still uses
    // it.
    QJSEngine::setObjectOwnership(launcher, QJSEngine::CppOwnership);
    return launcher;
}

void UrlLauncher::setHandler(Handler fn)
{
    launcherHandler() = std::move(fn);
}

bool UrlLauncher::launch(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    emit instance()->launched(url);
    try {
        // Works on a copy, so a handler that calls setHandler while running does not destroy
        // itself.
        if (const Handler fn = launcherHandler()) {
            return fn(url);
        }
        return QDesktopServices::openUrl(url);
    } catch (...) {
        return false;
    }
}

bool UrlLauncher::launchUrl(const QString& url)
{
    // StrictMode makes a malformed address invalid instead of repairing it. "example.com" parses,
    // but has no scheme, so launch refuses it.
    return launch(QUrl(url, QUrl::StrictMode));
}

bool UrlLauncher::launchFolder(const QString& folderPath)
{
    if (folderPath.isEmpty()) {
        return false;
    }
    return launch(QUrl::fromLocalFile(folderPath));
}

QCoro::Task<bool> UrlLauncher::openLocal(QString path)
{
    if (path.isEmpty()) {
        co_return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (launcherHandler()) {
        co_return launch(url);
    }
    // Emitted only past the handler branch, because launch emits it there; one open signals once.
    emit instance()->launched(url);
    if (ChannelRegistry* channels = launcherChannels()) {
        const QVariantMap arguments{{QStringLiteral("path"), path}};
        const QString method = QStringLiteral("open");
        QCoro::Task<ChannelResult> opening = channels->invoke(kOpenChannel, method, arguments);
        const ChannelResult result = co_await std::move(opening);
        if (result.ok) {
            co_return true;
        }
        // Only a missing plug-in falls through to QDesktopServices; any other failure is the final
        // answer.
        if (!result.isMissingPlugin()) {
            devLog(kMiravetTag, QStringLiteral("nothing opened ") + path + QStringLiteral(": ") + result.message);
            co_return false;
        }
    }
    co_return QDesktopServices::openUrl(url);
}

// Keeps the bare pointer without owning it: the registry must outlive its use here.
void UrlLauncher::setChannels(ChannelRegistry* channels)
{
    channelOverride() = channels;
}

DesktopFileOpener& DesktopFileOpener::instance()
{
    static DesktopFileOpener opener;
    return opener;
}

QCoro::Task<bool> DesktopFileOpener::openFile(QString path)
{
    const bool opened = co_await UrlLauncher::openLocal(path);
    co_return opened;
}
