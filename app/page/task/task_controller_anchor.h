#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Put inside the to-do tab: when the tab is built it constructs a TaskController and registers
// it by type, as every page that needs the controller does. The first registration in the
// process wins and is started; later ones hand back that one. While the shared task values are
// not registered yet (the list is still being read, or a screen test has none) it looks again
// every quarter of a second.
class TaskControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit TaskControllerAnchor(QObject* parent = nullptr);

    // Whether a controller serves the process.
    bool active() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void activeChanged();

private:
    // True once a controller is registered (or cannot be built at all).
    bool tryRegister();

    QTimer m_retry;
};
