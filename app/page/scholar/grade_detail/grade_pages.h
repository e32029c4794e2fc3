#pragma once

#include "grade_detail_controller.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// How screens open the grade pages on the root navigator, and how a grade card finds the
// controller of the grade page it belongs to (registered by type).
class GradePages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static GradePages* create(QQmlEngine*, QJSEngine*);

    // The grade page "成绩", pushed as a full-screen dialog (the academic tab's grade brief).
    Q_INVOKABLE static QQuickItem* openGradeDetail();
    // The weighted GPA page "加权成绩".
    Q_INVOKABLE static QQuickItem* openWeightedGpa();
    // The course detail page of a grade: the course with the grade's id and its semester.
    Q_INVOKABLE static QQuickItem* openCourseOfGrade(const QString& gradeId);
    // The GradeDetailController registered now, or null.
    Q_INVOKABLE static GradeDetailController* gradeDetailController();

private:
    explicit GradePages(QObject* parent = nullptr) : QObject(parent) {}
};
