#pragma once

#include "model/course.h"
#include "model/semester.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QQuickItem;

// The course detail page "课程详情" (CourseDetailPage.qml shows it): one course of the student
// with its semester, as the caller looked them up when the page was built. The page observes
// nothing; a refresh shows when the page is opened again.
//
// Every place that shows a course opens the page by the course's id (open(id)): the course is
// the first one with that id when walking the student's semesters in order, and the semester is
// the one that holds it. A course map is keyed by semester key and name, not by id, so the walk
// compares the courses' own id fields. No course gives the not-found face.
class CourseDetailPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool found READ found CONSTANT)
    // The brief card's lines (CourseBriefFormat::toVariant); empty without a course.
    Q_PROPERTY(QVariantMap course READ courseCard CONSTANT)
    // {time, location, color, clock} per session, ordered by first period; clock is empty when
    // the entry has no clock line.
    Q_PROPERTY(QVariantList sessions READ sessionCards CONSTANT)
    // {time, location, seat, midterm} per exam, in the course's order.
    Q_PROPERTY(QVariantList exams READ examCards CONSTANT)
    // The id the student's own sections are kept under: the course's id, or empty.
    Q_PROPERTY(QString courseId READ courseId CONSTANT)

public:
    // The page for a course id (absent, empty or unknown ids give the not-found face).
    explicit CourseDetailPage(const std::optional<QString>& id, QObject* parent = nullptr);
    // The page for a course and the semester that holds it; both may be absent. Without a
    // semester the sessions show no clock line.
    CourseDetailPage(CoursePtr course, std::optional<Semester> semester, QObject* parent = nullptr);

    // The first course with this id across the semesters of "scholar", in their order; null for
    // an absent or empty id or when none matches.
    static CoursePtr _findCourse(const std::optional<QString>& id);
    // The first semester holding a course with this id; none likewise.
    static std::optional<Semester> _findSemester(const std::optional<QString>& id);
    // The same walks over a given list; -1 when nothing matches.
    static int semesterIndexOfCourse(const QList<Semester>& semesters, const std::optional<QString>& id);
    static CoursePtr courseIn(const Semester& semester, const QString& id);

    // Pushes the page on the root navigator; the page owns this object. Null when there is no
    // navigator.
    static QQuickItem* open(const std::optional<QString>& id);
    static QQuickItem* open(CoursePtr course, std::optional<Semester> semester);

    struct SessionEntry {
        QString time;
        QString location;
        QColor color;
        std::optional<QString> clock;
    };
    struct ExamEntry {
        QString time;
        QString location;
        QString seat;
        bool midterm = false;
    };
    // The session entries sorted by first period (stable; a session without periods counts as
    // period 0); clock lines only with a semester that has clock times for both ends.
    static QList<SessionEntry> sessionEntries(const Course& course, const Semester* semester);
    static QList<ExamEntry> examEntries(const Course& course);
    // The dot colour of a session starting in this period.
    static QColor periodColor(int firstPeriod);

    bool found() const { return m_course != nullptr; }
    QVariantMap courseCard() const;
    QVariantList sessionCards() const;
    QVariantList examCards() const;
    QString courseId() const;

    CoursePtr course() const { return m_course; }
    const std::optional<Semester>& semester() const { return m_semester; }

private:
    static QQuickItem* push(CourseDetailPage* detail);

    CoursePtr m_course;
    std::optional<Semester> m_semester;
};
