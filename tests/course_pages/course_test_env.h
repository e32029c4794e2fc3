#pragma once

#include "model/semester.h"

#include <QList>
#include <QObject>
#include <QString>

// The student record of the course page tests: the demo account's semester copied under the
// names of successive half-years, newest first ("2025-2026秋冬", "2025-2026春夏", "2024-2025秋冬",
// …), as the start-up benchmark builds them. Every copy holds the same courses with the same ids.
//
// QML tests reach it as the singleton CourseTestEnv (module "CourseTest"); setUp registers the
// record as "scholar" in the service locator (or gives the registered one these semesters),
// tearDown removes it and the pages' controllers.
class CourseTestEnv : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    static QList<Semester> demoSemesters(int count);
    static QString semesterName(int position);

    Q_INVOKABLE void setUp(int semesters);
    Q_INVOKABLE void tearDown();
    Q_INVOKABLE QString semesterNameAt(int position) const { return semesterName(position); }
    // Keeps the first `count` semesters (a refresh that returned fewer), or makes `count` anew.
    Q_INVOKABLE void setSemesterCount(int count);
    // Takes the course of that name out of the semester at `position`, or out of every semester
    // for -1, as a refresh that no longer lists it.
    Q_INVOKABLE void removeCourse(const QString& name, int position = -1);
    // The id of the course of that name in the first semester, or "".
    Q_INVOKABLE QString courseId(const QString& name) const;
    // <build>/screens/course_pages, made when missing.
    Q_INVOKABLE QString screensFolder() const;
};
