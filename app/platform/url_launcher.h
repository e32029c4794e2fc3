#pragma once

#include "services/file_opener.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ChannelRegistry;

// Hands addresses to the desktop: web pages open in the default browser, file URIs in the
// system's file browser. QML knows it as UrlLauncher. The default asks the desktop
// (QDesktopServices); tests install their own handler. Every failure (no browser, a malformed
// address, a handler that throws) comes back as false and shows nothing.
//
// openLocal hands a local file or folder to the desktop's default application through the URL
// launcher plug-in, which watches the desktop's launcher and so knows when nothing took the file.
class UrlLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Handler = std::function<bool(const QUrl&)>;

    static UrlLauncher* instance();
    static UrlLauncher* create(class QQmlEngine*, class QJSEngine*);

    // nullptr restores the default.
    static void setHandler(Handler handler);

    static bool launch(const QUrl& url);
    Q_INVOKABLE bool launchUrl(const QString& url);
    // Opens the folder as a file URI.
    static bool launchFolder(const QString& folderPath);

    // Opens a local file or folder with the desktop's default application: through the handler
    // when one is installed (as a file URI), else through the plug-in's channel "open", else
    // (no plug-in) through QDesktopServices. Whether an application took it; never throws.
    static QCoro::Task<bool> openLocal(QString path);
    // The channels openLocal calls; nullptr: the running engine's.
    static void setChannels(ChannelRegistry* channels);

signals:
    // Every address handed on, before the handler runs.
    void launched(const QUrl& url);

private:
    explicit UrlLauncher(QObject* parent = nullptr) : QObject(parent) {}
};

// The desktop's FileOpener: UrlLauncher::openLocal.
class DesktopFileOpener final : public FileOpener {
public:
    static DesktopFileOpener& instance();
    QCoro::Task<bool> openFile(QString path) override;
};
