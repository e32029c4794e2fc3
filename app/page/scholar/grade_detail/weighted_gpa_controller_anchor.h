/*
 * Declares the QML element that holds the weighted GPA page's controller. It is a QQmlParserStatus
 * so that the controller is made in componentComplete(), after the page's bindings have been set
 * up, and not in the constructor.
 */
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

class WeightedGpaController;

// Put inside the weighted GPA page: as GradeDetailControllerAnchor, for WeightedGpaController.
class WeightedGpaControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(WeightedGpaController* controller READ controller NOTIFY controllerChanged)

public:
    explicit WeightedGpaControllerAnchor(QObject* parent = nullptr);
    ~WeightedGpaControllerAnchor() override;

    // Null until componentComplete() has run; controllerChanged then makes bindings read it again.
    WeightedGpaController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();

private:
    std::shared_ptr<WeightedGpaController> m_controller;
};
