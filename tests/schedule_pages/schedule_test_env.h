#pragma once

#include "model/semester.h"
#include "utils/clock.h"

#include <QObject>
#include <QString>

#include <memory>

// The student records of the timetable and exam list tests, registered as "scholar" in the
// service locator. QML tests reach it as the singleton ScheduleTestEnv (module "ScheduleTest").
//
//   demo        the demo account's semester copied under the names of successive half-years,
//               newest first (CourseTestEnv::demoSemesters)
//   dense week  the benchmark's dense week (bench/schedule/dense_week.h) as "2024-2025秋冬",
//               before the demo semester as "2024-2025春夏"
//   exam week   exams on placeholder days of the exam week and on dated days, listed out of
//               order (examWeekSemester)
class ScheduleTestEnv : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An exam-week semester: two exams on the exam week's second day (1970 placeholder dates,
    // one label), a dated midterm in April, and three exams on 20 June, one of them filed under a
    // label of its own.
    static Semester examWeekSemester(const QString& name);

    Q_INVOKABLE void setUpDemo(int semesters);
    Q_INVOKABLE void setUpDenseWeek();
    Q_INVOKABLE void setUpExamWeek();
    // The demo account's record as a refresh leaves it (the registered "scholar").
    Q_INVOKABLE void giveDemoData();
    // Keeps the first `count` semesters (a refresh that returned fewer).
    Q_INVOKABLE void setSemesterCount(int count);
    // Ends what the test set up (the stepped timers too).
    Q_INVOKABLE void tearDown();
    // From now on the program's delays (the cards' tap window) wait for advanceTimers.
    Q_INVOKABLE void stepTimers();
    Q_INVOKABLE void advanceTimers(int ms);
    Q_INVOKABLE QString semesterNameAt(int position) const;
    // Whether the registered timetable / exam list controller is this object.
    Q_INVOKABLE bool isRegisteredSchedule(QObject* controller) const;
    Q_INVOKABLE bool isRegisteredExamList(QObject* controller) const;
    Q_INVOKABLE bool examListRegistered() const;
    // The names of the exams of the semester at `position` in stored order.
    Q_INVOKABLE QStringList storedExamNames(int position) const;
    // <build>/screens/schedule_pages, made when missing.
    Q_INVOKABLE QString screensFolder() const;

private:
    void setSemesters(QList<Semester> semesters);

    std::unique_ptr<ManualClock> m_timerClock;
    std::unique_ptr<ManualTimerSource> m_timers;
};
