#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class ScholarController;

// Put inside the academic tab: when the tab is built it constructs the tab's ScholarController,
// registers it in the service locator by type (replacing an earlier one) and runs its ready
// hook. While the shared values "scholar" and "option" are not registered yet (a screen test
// that sets up none) it looks again every quarter of a second. The registration, and so the
// controller, lives on after the tab is gone; the anchor then runs the close hook.
class ScholarControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ScholarController* controller READ controller NOTIFY controllerChanged)

public:
    explicit ScholarControllerAnchor(QObject* parent = nullptr);
    ~ScholarControllerAnchor() override;

    ScholarController* controller() const { return m_controller; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();

private:
    bool tryRegister();

    QTimer m_retry;
    QPointer<ScholarController> m_controller;
};
