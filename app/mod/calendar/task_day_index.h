#pragma once

#include "model/date_time_pair.h"
#include "model/period.h"
#include "model/task.h"

#include <QDate>
#include <QHash>
#include <QList>

#include <memory>
#include <vector>

// What the task list puts on a calendar day: the periods of its activities (fixed tasks and past
// copies that are not completed; a repeating one in each occurrence that touches the day) and
// its open deadlines (every kind but activities and memos, neither completed nor deleted, ending
// on the day, by end).
//
// The calendar grid asks for every day cell it draws, so asking each task about each day (the
// direct scans below) would walk every repeating task from its start once per cell. The index
// reads the list once per change: deadlines go to their end date at once; activities are laid
// out one month at a time, when a day of that month is first asked for, and a repeating task's
// occurrences are walked once and kept. The answers are those of the scans, day for day.
//
// The index holds positions into the list it was built from: whoever owns it calls invalidate()
// on every change of the list (add, remove, sort, refresh after an in-place edit).
class TaskDayIndex {
public:
    TaskDayIndex();
    ~TaskDayIndex();
    TaskDayIndex(const TaskDayIndex&) = delete;
    TaskDayIndex& operator=(const TaskDayIndex&) = delete;

    void invalidate();

    // The activities' periods on `day` (Task::getPeriodOfDay), by start; equal starts in list order.
    QList<Period> activityPeriodsOn(const std::vector<Task>& tasks, QDate day);
    // The open deadlines ending on `day`, earliest end first (list order among equal ends).
    QList<Task> deadlinesOn(const std::vector<Task>& tasks, QDate day);

    // The same answers, asking every task (the periods task by task in list order, unsorted).
    static QList<Period> scanActivityPeriods(const std::vector<Task>& tasks, QDate day);
    static QList<Task> scanDeadlines(const std::vector<Task>& tasks, QDate day);

    // Whether a task counts for the day's activities, and for its deadlines.
    static bool isCalendarActivity(const Task& task);
    static bool isOpenDeadline(const Task& task);

private:
    struct State;
    State& ensure(const std::vector<Task>& tasks);

    std::unique_ptr<State> m_state;
};
