#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// How screens open the course pages on the root navigator: a course's detail page by its id,
// the course list of a semester, and the course search.
class CoursePages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static CoursePages* create(QQmlEngine*, QJSEngine*);

    // The detail page of the course with this id, looked up now; an empty id or one no semester
    // holds opens the not-found face.
    Q_INVOKABLE static void openCourse(const QString& id);
    Q_INVOKABLE static void openCourseList(const QString& semesterName);
    Q_INVOKABLE static void openSearch();

private:
    explicit CoursePages(QObject* parent = nullptr) : QObject(parent) {}
};
