#pragma once

#include "model/course_map.h"
#include "model/exam.h"
#include "model/grade.h"
#include "model/period.h"
#include "model/session.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class ExamDto;

// What the student has in one semester: its courses, the flat lists of all sessions, exams and
// grades, its GPA figures, and its academic calendar (period clock times, the dates of every
// weekday by half-term and week parity, holidays, exchanged days).
//
// Sessions, exams and courses are shared objects: a session filed through addSession stands in
// `sessions` and in its course, and a change made through the course is seen in both. A copy of
// a Semester shares them too. After the stored form is read back, the flat lists and the
// courses hold separate objects.
//
// The dated calendar periods are built on first use and cached; every operation that changes
// sessions, exams or the calendar drops the cache.
class Semester {
public:
    // [half-term 0/1][parity 0 odd / 1 even][weekday 1..7; slot 0 stays empty] → dates, ascending.
    using DayTables = QList<QList<QList<QList<QDate>>>>;
    using ClockTable = QList<QList<std::chrono::minutes>>;

    explicit Semester(QString name);

    // Filing of fetched records under the course key (semester key + course name).
    void addSession(const SessionPtr& session, const QString& semesterKey, bool graduate = false);
    void addGradeWithSemester(const Grade& grade, const QString& semesterKey, bool graduate = false);
    void addExamWithSemester(const ExamDto& dto, const QString& semesterKey);

    // Replaces the calendar tables from a calendar configuration map. Throws FormatException
    // ("校历缺少四个有效的学期起止日期", "校历缺少有效的节次时间") and keeps the old tables.
    void addKvuCalendar(const Json& config);

    // gpa and credits from the grades; grades then sorted by score, highest first.
    void calculateGPA();
    // Exams by start, earliest first.
    void sortExams();
    // Merges a semester of the same name into this one without duplicating sessions, grades or
    // exams, then recomputes the GPA.
    void mergePartialFrom(const Semester& other);

    double courseCredit() const;
    QString firstHalfName() const;   // 秋 or 春; empty when the name does not follow the pattern
    QString secondHalfName() const;  // 冬 or 夏; likewise
    QList<QList<SessionPtr>> firstHalfTimetable() const;
    QList<QList<SessionPtr>> secondHalfTimetable() const;
    double firstHalfSessionCount() const;
    double secondHalfSessionCount() const;

    // The first Monday of the first half-term (local midnight), else now.
    DateTime firstDay() const;
    // The last Sunday of the second half-term (local midnight), else now.
    DateTime lastDay() const;
    bool hasCalendar() const;
    // "08:00 - 09:35" for a run of periods; none when either end has no clock time.
    std::optional<QString> clockRangeOf(int firstPeriod, int lastPeriod) const;

    // The dated calendar periods: weekly classes, classes of explicit week lists, exams. The
    // same list object is returned until the semester changes.
    std::shared_ptr<const QList<Period>> periods() const;
    // A fresh build, bypassing the cache.
    QList<Period> buildPeriods() const;

    static Semester fromJson(const Json& map);
    Json toJson() const;

    QString name;
    CourseMap courses;
    QList<ExamPtr> exams;
    QList<Grade> grades;
    QList<SessionPtr> sessions;
    ClockTable sessionToTime;
    DayTables dayOfWeekToDays;
    QMap<QDate, QString> holidays;
    QMap<QDate, QDate> exchanges;
    QList<double> gpa = {0.0, 0.0, 0.0, 0.0};
    double credits = 0.0;

    static DayTables emptyDayTables();

private:
    void invalidatePeriodsCache() const { m_periods.reset(); }
    QList<QList<SessionPtr>> halfTimetable(bool second) const;
    double halfSessionCount(bool second) const;

    mutable std::shared_ptr<const QList<Period>> m_periods;
};

// Gives every new semester whose timetable came back empty the timetable of its namesake among
// the old ones; returns the names of the semesters so treated, in order.
QStringList carryOverTimetablesFrom(QList<Semester>& newSemesters, const QList<Semester>& oldSemesters);
