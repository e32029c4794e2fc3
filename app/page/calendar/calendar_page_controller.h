#pragma once

#include "mod/calendar/calendar_day_cards.h"
#include "mod/calendar/calendar_month_grid.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class CalendarController;
class TaskController;

// The state of the calendar tab's page (CalendarPage.qml). Building the page registers the
// calendar controller and the task controller by type (the first registration in the process
// wins; while the shared values are not there yet it looks again every quarter of a second).
// What the page shows is read from them: the day grid (CalendarMonthGrid) and the selected day's
// cards (CalendarDayCards) are rebuilt when the focused or selected day, the format, the student
// record or the task list changes.
//
// Cards hold copies; every action takes the live task by uid when it runs (a task that has gone
// changes nothing, and the list is still brought up to date). Whoever changes a task here sets
// its update time, so sync carries the change.
class CalendarPageController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QObject* calendar READ calendarObject NOTIFY readyChanged)
    // Rows of the grid (1 in week format) and its cells, row by row, Monday first: {day, inRange,
    // disc (0 none, 1 selected, 2 today), numberColor (transparent for the label colour),
    // markers: [{shape, size, color}]}.
    Q_PROPERTY(int gridRows READ gridRows NOTIFY gridChanged)
    Q_PROPERTY(QVariantList gridCells READ gridCells NOTIFY gridChanged)
    // The selected day's cards: {kind (0 period, 1 task), periodType, title, timeLine,
    // timeLineRed, placeLine, stepsLine, flagColor, markerShape, markerColor, checkUid, checked}.
    Q_PROPERTY(QVariantList dayCards READ dayCards NOTIFY dayChanged)
    // The day header: the selected day's week name and its special-date text (empty: no chip).
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY dayChanged)
    Q_PROPERTY(QString specialDate READ specialDate NOTIFY dayChanged)
    // The upcoming face's items (UpcomingItems' list), read again on every tick of the
    // controller and every change of the record or the task list while that face shows.
    Q_PROPERTY(QVariant upcomingItems READ upcomingItems NOTIFY upcomingChanged)

public:
    explicit CalendarPageController(QObject* parent = nullptr);
    ~CalendarPageController() override;

    void classBegin() override {}
    void componentComplete() override;

    bool ready() const { return m_calendar != nullptr && m_tasks != nullptr; }
    QObject* calendarObject() const;
    CalendarController* calendar() const { return m_calendar; }
    int gridRows() const { return m_grid.rows; }
    QVariantList gridCells() const { return m_gridCells; }
    QVariantList dayCards() const { return m_dayCards; }
    QString dayTitle() const { return m_dayTitle; }
    QString specialDate() const { return m_specialDate; }
    QVariant upcomingItems() const { return m_upcomingItems; }

    // A tap on the cell at `index`: ignored outside the grid's days; else the focused and the
    // selected day follow (CalendarMonthGrid::focusAfterTap) and the focused day's observers
    // are told even when it did not change.
    Q_INVOKABLE void tapDay(int index);
    // The grid's keys: the selected day moves by `days` days or `pages` pages
    // (CalendarMonthGrid::dayAfterKey) and the focused day follows it, paging the grid when it
    // leaves the shown month or week.
    Q_INVOKABLE void stepSelection(int days, int pages);
    // "今天": the focused and then the selected day become now.
    Q_INVOKABLE void goToday();
    // "+": the new-task sheet for the selected day at the current hour and minute; afterwards
    // the list is brought up to date once more.
    Q_INVOKABLE void addTask();
    // The upcoming face's add: the new-task sheet at the current date and time.
    Q_INVOKABLE void addTaskNow();
    // A card's check button, on the task with this uid.
    Q_INVOKABLE void toggleTaskDone(const QString& uid);
    // A tap on the card at `index` of dayCards.
    Q_INVOKABLE void openCard(int index);
    // One scroll notice of the day list for the fold gesture (CalendarController's map form).
    Q_INVOKABLE bool relayScroll(const QVariantMap& notice);

    // newDeadline: opens the new-task sheet for a blank task at `time`; a task that comes back
    // not marked deleted joins the list. Whether one did.
    QCoro::Task<bool> newDeadline(DateTime time);
    QCoro::Task<void> _addTask();
    // _toggleTaskDone: reopens a completed task, else completes it when confirmCompleteTask
    // agrees. Whether the task changed.
    QCoro::Task<bool> _toggleTaskDone(QString uid);
    // The dialog of the activity with this uid, and what its choice does.
    QCoro::Task<void> showCardDialog(QString uid);

    // The card models behind dayCards.
    const QList<CalendarDayCards::Card>& cards() const { return m_cards; }
    const CalendarMonthGrid::Page& grid() const { return m_grid; }

    void rebuildGrid();
    void rebuildDay();
    void rebuildUpcoming();

signals:
    void readyChanged();
    void gridChanged();
    void dayChanged();
    void upcomingChanged();

private:
    bool tryRegister();

    QPointer<CalendarController> m_calendar;
    QPointer<TaskController> m_tasks;
    CalendarMonthGrid::Page m_grid;
    QVariantList m_gridCells;
    QList<CalendarDayCards::Card> m_cards;
    QVariantList m_dayCards;
    QString m_dayTitle;
    QString m_specialDate;
    QVariant m_upcomingItems;
    QTimer m_retry;
};
