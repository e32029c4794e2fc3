#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Hands files to the desktop for sharing from the screens; QML knows it as ShareSheet. (Exported
// logs go through the core's ShareSheet instead, which hands them to the share plug-in.) A share
// request carries the files, a subject (the title of a message or mail that carries them) and a
// text (the message itself, empty for none), and all three reach the handler. The desktop has
// no share sheet of its own, so the default shows the file in the system's file manager (its
// folder opened by the desktop, see FileOpener), from where it can be sent anywhere; tests
// install their own handler.
class DesktopShareSheet : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShareSheet)
    QML_SINGLETON

public:
    using Handler = std::function<void(const QStringList& paths, const QString& subject, const QString& text)>;

    static DesktopShareSheet* instance();
    static DesktopShareSheet* create(class QQmlEngine*, class QJSEngine*);

    // nullptr restores the default.
    static void setHandler(Handler handler);

    Q_INVOKABLE void shareFile(const QString& path, const QString& subject, const QString& text = QString());
    void shareFiles(const QStringList& paths, const QString& subject, const QString& text = QString());
    // As shareFiles, completing with whether the files were shown: false when nothing opened
    // their folder (the caller then tells where they are). A handler always takes them.
    QCoro::Task<bool> offerFiles(QStringList paths, QString subject, QString text = QString());

signals:
    void shared(const QStringList& paths, const QString& subject, const QString& text);

private:
    explicit DesktopShareSheet(QObject* parent = nullptr) : QObject(parent) {}
};
