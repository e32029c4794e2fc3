#pragma once

#include "mod/calendar/calendar_events.h"
#include "mod/calendar/calendar_fold.h"
#include "mod/calendar/calendar_format.h"
#include "mod/calendar/task_day_index.h"
#include "mod/task/calendar_day_markers.h"
#include "model/shared_values.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class Semester;

// The calendar tab's three faces, in this order. Never stored.
enum class CalendarViewMode { calendar = 0, schedule = 1, upcoming = 2 };

// The state of the calendar tab (日程) and the answers its faces ask for: which face shows, the
// selected day and the focused month or week, whether the grid is folded to one week, what
// happens on a day (timetable periods, activities, deadlines), which semester applies now and
// how a day is named within it.
//
// The single sources of truth are the shared student record "scholar" (periods and semesters)
// and the live task list "taskList"; the controller keeps the timetable periods indexed by day
// (`events`, rebuilt on every change of the record) and the task list indexed by day (dropped on
// every change of the list). Day queries read the year, month and day of the value they are
// given as a local date, whatever its zone or time of day: the grid hands over UTC midnights.
//
// One controller serves the process, registered in the service locator by type without a tag
// (and as the date-time sheet's CalendarDayMarkers): the first registration wins and is started
// at once; later candidates are dropped. Time comes from Clock, the 20-second tick of the
// upcoming face from the timer source.
class CalendarController : public QObject, public CalendarDayMarkers {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("CalendarController is registered in the service locator by the calendar page.")
    Q_PROPERTY(int viewMode READ viewModeValue NOTIFY viewModeChanged)
    Q_PROPERTY(QString faceKey READ faceKeyValue NOTIFY faceKeyChanged)
    Q_PROPERTY(bool isScheduleMode READ isScheduleMode NOTIFY viewModeChanged)
    Q_PROPERTY(QDateTime selectedDay READ selectedDayValue WRITE setSelectedDayValue NOTIFY selectedDayChanged)
    Q_PROPERTY(QDateTime focusedDay READ focusedDayValue WRITE setFocusedDayValue NOTIFY focusedDayChanged)
    Q_PROPERTY(int calendarFormat READ calendarFormatValue NOTIFY calendarFormatChanged)
    Q_PROPERTY(int upcomingTick READ upcomingTickValue NOTIFY upcomingTickChanged)
    // The schedule face's title; read again whenever the student record changes.
    Q_PROPERTY(QString currentSemesterDisplayName READ getCurrentSemesterDisplayName NOTIFY scholarChanged)

public:
    // Looks up "scholar" and "taskList"; while one is missing it reads as empty.
    explicit CalendarController(QObject* parent = nullptr);
    ~CalendarController() override;

    // Registers `candidate` when no controller is registered and starts it (onInit); otherwise
    // drops it. Returns the registered controller either way.
    static CalendarController& registerController(std::unique_ptr<CalendarController> candidate);

    // Indexes the periods, follows the student record and the task list, starts the 20 s tick
    // and unfolds the grid whenever the calendar face is entered.
    void onInit();
    // Stops the tick; the followers stay until the controller goes.
    void onClose();
    bool isTicking() const { return m_timer != nullptr; }

    // ---- days ----
    void refreshEvents();
    QList<Period> getEventsForDay(QDate day);
    QList<Task> getDeadlinesForDay(QDate day);
    QList<DayEntry> getMarkersForDay(QDate day) override;
    // The same for the calendar fields of a date-time, read without conversion.
    QList<Period> getEventsForDay(const QDateTime& day) { return getEventsForDay(day.date()); }
    QList<Task> getDeadlinesForDay(const QDateTime& day) { return getDeadlinesForDay(day.date()); }
    QList<DayEntry> getMarkersForDay(const QDateTime& day) { return getMarkersForDay(day.date()); }
    // Local midnight of the calendar day of `dt`.
    static DateTime chopDate(const DateTime& dt);
    static DateTime chopDate(const QDateTime& dt);

    // ---- grid ----
    Q_INVOKABLE void setCalendarFormat(int format);
    void setCalendarFormat(CalendarFormat format);
    // Week when folded, month otherwise.
    Q_INVOKABLE void setFolded(bool folded);
    // Pages the focused day (month or week by the format), kept within the grid's days.
    Q_INVOKABLE void shiftFocused(int steps);
    // One scroll notice of the day list; always false, so the notice travels on.
    bool handleDayListScroll(const ScrollNotice& notice);
    // The same from QML: {"kind": "start"|"update"|"overscroll"|"end", "vertical", "byDrag",
    // "delta" (absent when the notice has none), "offset"}.
    Q_INVOKABLE bool handleDayListScroll(const QVariantMap& notice);

    // ---- faces ----
    Q_INVOKABLE void toggleViewMode();
    Q_INVOKABLE void toggleUpcoming();
    bool isScheduleMode() const { return m_viewMode.value() == CalendarViewMode::schedule; }

    // ---- semesters (now from Clock at each call) ----
    const Semester* getCurrentSemester() const;
    const Semester* getUpcomingSemester() const;
    const Semester* getDisplayedSemester() const;
    bool isBeforeSemester(const Semester& semester) const;
    bool isFirstHalfSemester(const Semester& semester) const;
    Q_INVOKABLE QString getCurrentSemesterDisplayName() const;
    QString dayDescription(QDate day) const;
    Q_INVOKABLE QString dayDescription(const QDateTime& day) const { return dayDescription(day.date()); }

    // ---- the reactive fields ----
    Holder<DateTime>& selectedDay() { return m_selectedDay; }
    Holder<DateTime>& focusedDay() { return m_focusedDay; }
    Holder<CalendarFormat>& calendarFormat() { return m_calendarFormat; }
    CalendarEvents& events() { return m_events; }
    Holder<CalendarViewMode>& viewMode() { return m_viewMode; }
    Holder<int>& upcomingTick() { return m_upcomingTick; }
    Holder<QString>& faceKey() { return m_faceKey; }
    CalendarViewMode lastFace() const { return m_lastFace; }
    CalendarFoldGesture& foldGesture() { return m_foldGesture; }
    ScholarHolder* scholar() const { return m_scholar.data(); }
    TaskList* taskList() const { return m_taskList.data(); }

    // The Q_PROPERTY sides.
    int viewModeValue() const { return static_cast<int>(m_viewMode.value()); }
    QString faceKeyValue() const { return m_faceKey.value(); }
    QDateTime selectedDayValue() const { return m_selectedDay.value().toQDateTime(); }
    void setSelectedDayValue(const QDateTime& day);
    QDateTime focusedDayValue() const { return m_focusedDay.value().toQDateTime(); }
    void setFocusedDayValue(const QDateTime& day);
    int calendarFormatValue() const { return static_cast<int>(m_calendarFormat.value()); }
    int upcomingTickValue() const { return m_upcomingTick.value(); }

signals:
    void viewModeChanged();
    void faceKeyChanged();
    void selectedDayChanged();
    void focusedDayChanged();
    void calendarFormatChanged();
    void upcomingTickChanged();
    void eventsChanged();
    // Every change of the student record "scholar" (a refresh, a login, a sign-out).
    void scholarChanged();

private:
    const QList<Semester>& semesters() const;
    const std::vector<Task>& tasks() const;

    Holder<DateTime> m_selectedDay;
    Holder<DateTime> m_focusedDay;
    Holder<CalendarFormat> m_calendarFormat{CalendarFormat::month};
    CalendarEvents m_events;
    QPointer<ScholarHolder> m_scholar;
    QPointer<TaskList> m_taskList;
    Holder<CalendarViewMode> m_viewMode{CalendarViewMode::upcoming};
    Holder<int> m_upcomingTick{0};
    std::unique_ptr<TimerHandle> m_timer;
    CalendarViewMode m_lastFace = CalendarViewMode::upcoming;
    Holder<QString> m_faceKey{QStringLiteral("upcoming")};
    CalendarFoldGesture m_foldGesture;
    TaskDayIndex m_taskIndex;
    bool m_started = false;
};
