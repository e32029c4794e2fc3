#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CourseScheduleController;

// Put inside the timetable page: when the page is built it removes the CourseScheduleController
// registered in the service locator (by type), builds the page's own for `semesterName` and
// `firstHalf` and registers it in its place. The page never removes it; the next opening of the
// page replaces it, and the page keeps its own controller for as long as it lives.
class CourseScheduleControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString semesterName READ semesterName WRITE setSemesterName NOTIFY semesterNameChanged)
    Q_PROPERTY(bool firstHalf READ firstHalf WRITE setFirstHalf NOTIFY firstHalfChanged)
    Q_PROPERTY(CourseScheduleController* controller READ controller NOTIFY controllerChanged)

public:
    explicit CourseScheduleControllerAnchor(QObject* parent = nullptr);
    ~CourseScheduleControllerAnchor() override;

    QString semesterName() const { return m_semesterName; }
    void setSemesterName(const QString& name);
    bool firstHalf() const { return m_firstHalf; }
    void setFirstHalf(bool firstHalf);
    CourseScheduleController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void semesterNameChanged();
    void firstHalfChanged();
    void controllerChanged();

private:
    QString m_semesterName;
    bool m_firstHalf = true;
    std::shared_ptr<CourseScheduleController> m_controller;
};
