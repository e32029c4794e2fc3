#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// Put inside the to-do tab: when the tab is built it constructs a TaskController and registers
// it by type, as every page that needs the controller does. The first registration in the
// process wins and is started; later ones hand back that one. Does nothing (and says so on the
// debug console) when the shared task values are not registered, as in screen tests.
class TaskControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool active READ active CONSTANT)

public:
    explicit TaskControllerAnchor(QObject* parent = nullptr);

    // Whether a controller serves the process.
    bool active() const;

    void classBegin() override {}
    void componentComplete() override;
};
