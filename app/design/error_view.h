#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What becomes of a view that failed to load or build (a card, a pushed page, a sheet). Before
// start-up installs the program's builder, the failure only goes to the console; start-up
// installs ScholarErrorHandler, so the view leaves an empty gap and one application-error entry.
// The view's owner draws nothing in its place either way.
class ErrorView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Builder = std::function<void(const QString& details)>;

    static ErrorView* instance();
    static ErrorView* create(class QQmlEngine*, class QJSEngine*);

    // An empty builder restores the console-only default.
    static void install(Builder builder);
    static bool isInstalled();

    // Hands the failure's details to the installed builder; never throws.
    Q_INVOKABLE void viewFailed(const QString& details);

private:
    explicit ErrorView(QObject* parent = nullptr) : QObject(parent) {}
};
