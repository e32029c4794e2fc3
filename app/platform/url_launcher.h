#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Hands addresses to the desktop: web pages open in the default browser, file URIs in the
// system's file browser. QML knows it as UrlLauncher. The default asks the desktop
// (QDesktopServices); tests install their own handler. Every failure (no browser, a malformed
// address, a handler that throws) comes back as false and shows nothing.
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

signals:
    // Every address handed on, before the handler runs.
    void launched(const QUrl& url);

private:
    explicit UrlLauncher(QObject* parent = nullptr) : QObject(parent) {}
};
