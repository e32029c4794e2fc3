#pragma once

#include "model/period.h"
#include "utils/holder.h"

#include <QDate>
#include <QHash>
#include <QList>

#include <vector>

// The student's timetable periods indexed by the local date on which each starts, every day's
// list in order of start (a period that runs past midnight is listed under its first day only).
// A reactive value: observers are told once per rebuild.
class CalendarEvents : public HolderBase {
    Q_OBJECT

public:
    using HolderBase::HolderBase;

    // Replaces the index with `periods` (in their order, then sorted by start within each day)
    // and tells the observers once.
    void rebuild(const QList<Period>& periods);
    // The same from the periods' addresses, so lists held elsewhere are copied only once.
    void rebuild(const std::vector<const Period*>& periods);
    // Empties the index and tells the observers.
    void clear();

    // The periods starting on `day`; null when there are none.
    const QList<Period>* on(QDate day) const;
    const QHash<QDate, QList<Period>>& value() const { return m_byDay; }
    bool isEmpty() const { return m_byDay.isEmpty(); }

private:
    QHash<QDate, QList<Period>> m_byDay;
};
