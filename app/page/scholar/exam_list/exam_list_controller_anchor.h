#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ExamListController;

// Put inside the exam list page: when the page is built it removes the ExamListController
// registered in the service locator (by type), builds the page's own for `semesterName` and
// registers it in its place; when the page goes, it removes the registration if it is still
// its own (a later page may have replaced it).
class ExamListControllerAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString semesterName READ semesterName WRITE setSemesterName NOTIFY semesterNameChanged)
    Q_PROPERTY(ExamListController* controller READ controller NOTIFY controllerChanged)

public:
    explicit ExamListControllerAnchor(QObject* parent = nullptr);
    ~ExamListControllerAnchor() override;

    QString semesterName() const { return m_semesterName; }
    void setSemesterName(const QString& name);
    ExamListController* controller() const { return m_controller.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void semesterNameChanged();
    void controllerChanged();

private:
    QString m_semesterName;
    std::shared_ptr<ExamListController> m_controller;
};
