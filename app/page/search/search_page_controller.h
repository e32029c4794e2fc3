#pragma once

#include "model/course.h"
#include "model/semester.h"
#include "utils/holder.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Scholar;

// The state of the course search page: every course of the student, collected semester by
// semester in list order and course-map order (a course held in two semesters is there twice),
// and the search text. The result is every collected course whose name contains the text
// exactly (case-sensitive, nothing trimmed), in collection order; nothing for an empty text.
//
// After onInit the collection follows every change of the "scholar" holder until the controller
// is destroyed.
class SearchPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the search page")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // The brief-card lines of courseResult() (CourseBriefFormat::toVariant).
    Q_PROPERTY(QVariantList resultCards READ resultCards NOTIFY changed)

public:
    // Finds "scholar" in the service locator (an empty record is read when it is missing).
    explicit SearchPageController(QObject* parent = nullptr);

    // Collects the courses and starts following the holder.
    void onInit();
    void refreshAllCourses();

    const QList<CoursePtr>& allCourses() const { return m_allCourses; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QList<CoursePtr> courseResult() const;
    QVariantList resultCards() const;

    static QList<CoursePtr> collectCourses(const QList<Semester>& semesters);
    static QList<CoursePtr> match(const QList<CoursePtr>& courses, const QString& text);

signals:
    void changed();

private:
    QPointer<Holder<Scholar>> m_scholar;
    QMetaObject::Connection m_worker;
    QList<CoursePtr> m_allCourses;
    QString m_searchText;
};
