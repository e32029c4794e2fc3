#pragma once

#include "model/course.h"
#include "model/semester.h"
#include "utils/holder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Scholar;

// The state of the course list page "课程": the shared student record "scholar" and the position
// of the chosen semester in its semester list. The page shows the courses of the semester at
// that position, in the order of its course map.
//
// The position is kept as it is when it names no semester (see SemesterPosition): the list is
// then empty and no chip is marked until a chip is chosen or the semester list grows back.
class CourseListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the course list page")
    Q_PROPERTY(int semesterIndex READ semesterIndex WRITE setSemesterIndex NOTIFY semesterIndexChanged)
    // Goes up with every change of the student record; the page's bindings read it.
    Q_PROPERTY(int revision READ revision NOTIFY scholarChanged)

public:
    // Finds "scholar" in the service locator (an empty record is read when it is missing) and
    // selects the first semester named `semesterName`.
    explicit CourseListController(const QString& semesterName, QObject* parent = nullptr);

    int semesterIndex() const { return m_semesterIndex; }
    // Tells the observers even when the position stays the same.
    void setSemesterIndex(int index);
    int revision() const { return m_revision; }

    // The semester at the position, or null when it names none.
    const Semester* semester() const;
    // The chosen semester's courses in course-map order; none without a semester.
    QList<CoursePtr> courses() const;

    Q_INVOKABLE QStringList semesterNames() const;
    // The brief-card lines of courses() (CourseBriefFormat::toVariant).
    Q_INVOKABLE QVariantList courseCards() const;

signals:
    void semesterIndexChanged();
    void scholarChanged();

private:
    const QList<Semester>& semesters() const;

    QPointer<Holder<Scholar>> m_scholar;
    int m_semesterIndex = -1;
    int m_revision = 0;
};
