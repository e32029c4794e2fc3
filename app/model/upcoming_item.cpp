/*
 * Builds one list entry and answers which thing it stands for and whether it is under way at a
 * given moment. The member key delegates to the static one, so a key made from loose parts equals
 * that of an item built from them.
 */
#include "model/upcoming_item.h"

UpcomingItem::UpcomingItem(UpcomingKind kind, DateTime start, std::optional<DateTime> end, QString title,
                           QString location, QString detail, std::shared_ptr<const Task> task,
                           std::shared_ptr<const Period> period)
    : m_kind(kind),
      m_start(start),
      m_end(end),
      m_title(std::move(title)),
      m_location(std::move(location)),
      m_detail(std::move(detail)),
      m_task(std::move(task)),
      m_period(std::move(period))
{
}

QString UpcomingItem::dedupeKey() const
{
    return dedupeKeyOf(m_task.get(), m_period.get(), m_title, m_start);
}

bool UpcomingItem::isRunningAt(const DateTime& t) const
{
    // Half-open range: an item from 8:00 to 9:35 runs at 8:00 but no longer at 9:35.
    return m_end && !m_start.isAfter(t) && m_end->isAfter(t);
}

QString UpcomingItem::dedupeKeyOf(const Task* task, const Period* period, const QString& title, const DateTime& start)
{
    if (task) {
        return QStringLiteral("task:") + task->uid;
    }
    if (period && !period->uid.isEmpty()) {
        return QStringLiteral("period:") + period->uid;
    }
    return QStringLiteral("period:") + title + QLatin1Char('@') + start.toIso8601String();
}
