#pragma once

#include "database/db_test_env.h"
#include "model/period.h"
#include "utils/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class CalendarController;

// The world of the calendar faces' Qt Quick Tests (the QML singleton CalendarFacesEnv of the
// module "CalendarFacesTest"): a manual clock, the student record "scholar", the live task list
// "taskList" on a real store "db", the task controller and a calendar controller.
//
//   demo    the demo account's semester (its first day is the day offsets' origin)
//   dense   the timetable benchmark's dense week with the demo semester's day tables
//   none    no semester
//
// The upcoming items are built as the calendar page builds them, from the periods the test
// adds (not the semester's own classes, so each case holds only what it names) and the open
// tasks of the live list, at the clock's time.
class CalendarFacesEnv : public QObject {
    Q_OBJECT

public:
    explicit CalendarFacesEnv(QObject* parent = nullptr);
    ~CalendarFacesEnv() override;

    Q_INVOKABLE void setUp(const QString& record);
    Q_INVOKABLE void tearDown();
    Q_INVOKABLE QObject* controller() const;

    // The clock at the demo semester's first day + `days`, at hour:minute.
    Q_INVOKABLE void setDay(int days, int hour = 10, int minute = 0);
    Q_INVOKABLE void advanceMinutes(int minutes);
    Q_INVOKABLE QString now() const;

    // A class ("class") or an exam ("exam") from now + startMinutes to now + endMinutes; a class
    // of a demo course carries that course's id as its source uid.
    Q_INVOKABLE void addPeriod(const QString& kind, const QString& uid, const QString& summary, int startMinutes,
                               int endMinutes, const QString& location = {}, const QString& description = {});
    // A task of kind "deadline", "activity" (fixed, with an end) or "remind" in the live list.
    Q_INVOKABLE void addTask(const QString& kind, const QString& uid, const QString& summary, int startMinutes,
                             int endMinutes = 0, const QString& location = {}, const QString& description = {});
    // Takes the task out of the live list (as a sync or another page would).
    Q_INVOKABLE void removeTask(const QString& uid);
    Q_INVOKABLE QVariant items() const;
    Q_INVOKABLE QString taskSummary(const QString& uid) const;
    Q_INVOKABLE int taskCount() const;
    // The id of the demo course of that name, or "".
    Q_INVOKABLE QString courseId(const QString& name) const;
    // <build>/screens/calendar_faces, made when missing.
    Q_INVOKABLE QString screensFolder() const;

private:
    ManualClock m_clock;
    DbRun m_run;
    bool m_dbUp = false;
    QDate m_origin;
    QList<Period> m_periods;
    std::unique_ptr<CalendarController> m_controller;
};
