#pragma once

#include "model/period.h"
#include "model/task.h"
#include "model/upcoming_kind.h"
#include "utils/date_time.h"

#include <QString>

#include <memory>
#include <optional>

// One entry of the upcoming list. Read only once made; copies share the task and period they
// were made from.
class UpcomingItem {
public:
    UpcomingItem(UpcomingKind kind, DateTime start, std::optional<DateTime> end, QString title, QString location,
                 QString detail, std::shared_ptr<const Task> task = nullptr,
                 std::shared_ptr<const Period> period = nullptr);

    UpcomingKind kind() const { return m_kind; }
    // When it begins; for a deadline or a reminder the moment it falls due.
    const DateTime& start() const { return m_start; }
    // Absent for deadlines and reminders.
    const std::optional<DateTime>& end() const { return m_end; }
    const QString& title() const { return m_title; }
    const QString& location() const { return m_location; }
    const QString& detail() const { return m_detail; }
    // The task or the period the item was made from; null when none.
    const Task* task() const { return m_task.get(); }
    const Period* period() const { return m_period.get(); }

    // "task:<uid>", else "period:<uid>", else "period:<title>@<start as ISO-8601>": items with
    // one key stand for one thing (every weekly class of a session shares the period uid).
    QString dedupeKey() const;
    // Has an end, start ≤ t < end.
    bool isRunningAt(const DateTime& t) const;

    // The key an item of these parts would have (a period uid that is empty counts as none).
    static QString dedupeKeyOf(const Task* task, const Period* period, const QString& title, const DateTime& start);

private:
    UpcomingKind m_kind;
    DateTime m_start;
    std::optional<DateTime> m_end;
    QString m_title;
    QString m_location;
    QString m_detail;
    std::shared_ptr<const Task> m_task;
    std::shared_ptr<const Period> m_period;
};
