#include "platform/url_launcher.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QQmlEngine>

namespace {

UrlLauncher::Handler& launcherHandler()
{
    static UrlLauncher::Handler fn;
    return fn;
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
    return launch(QUrl(url, QUrl::StrictMode));
}

bool UrlLauncher::launchFolder(const QString& folderPath)
{
    if (folderPath.isEmpty()) {
        return false;
    }
    return launch(QUrl::fromLocalFile(folderPath));
}
