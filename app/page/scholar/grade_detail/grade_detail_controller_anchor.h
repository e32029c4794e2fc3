#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

class GradeDetailController;

// Put inside the grade page: when the page is built it replaces the GradeDetailController
// registered in the service locator (by type) with a new one and initialises it, so every
// opening starts at semester 0 with custom mode off and the selection read again. When the page
// goes, the controller stops following "scholar" and its registration is removed unless a later
// page has replaced it.
class GradeDetailControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(GradeDetailController* controller READ controller NOTIFY controllerChanged)

public:
    explicit GradeDetailControllerAnchor(QObject* parent = nullptr);
    ~GradeDetailControllerAnchor() override;

    GradeDetailController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();

private:
    std::shared_ptr<GradeDetailController> m_controller;
};
