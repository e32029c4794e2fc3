#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CourseListController;

// Put inside the course list page: when the page is built it removes the CourseListController
// registered in the service locator (by type), builds the page's own for `semesterName` and
// registers it in its place. The page keeps its controller for as long as it lives, also after
// a later page has replaced the registration.
class CourseListControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString semesterName READ semesterName WRITE setSemesterName NOTIFY semesterNameChanged)
    Q_PROPERTY(CourseListController* controller READ controller NOTIFY controllerChanged)

public:
    explicit CourseListControllerAnchor(QObject* parent = nullptr);
    ~CourseListControllerAnchor() override;

    QString semesterName() const { return m_semesterName; }
    void setSemesterName(const QString& name);
    CourseListController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void semesterNameChanged();
    void controllerChanged();

private:
    QString m_semesterName;
    std::shared_ptr<CourseListController> m_controller;
};
