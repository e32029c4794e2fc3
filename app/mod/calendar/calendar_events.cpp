/*
 * Groups timetable periods by the date they start on and answers lookups by day. A rebuild
 * collects addresses, sorts each day's group and fills a new index on the side, then swaps it in
 * and signals, so observers that read the index in response find it complete.
 */
#include "mod/calendar/calendar_events.h"

#include <algorithm>

void CalendarEvents::rebuild(const QList<Period>& periods)
{
    std::vector<const Period*> all;
    all.reserve(static_cast<size_t>(periods.size()));
    for (const Period& p : periods) {
        all.push_back(&p);
    }
    rebuild(all);
}

void CalendarEvents::rebuild(const std::vector<const Period*>& periods)
{
    // Periods are grouped and sorted by address; each is copied once, into its day's list.
    QHash<QDate, std::vector<const Period*>> byDay;
    QList<QDate> days;
    // Many periods in a row share a day: the last day's group skips the hash lookup.
    QDate lastDay;
    std::vector<const Period*>* lastGroup = nullptr;
    // The pointers must not be null and must stay valid until the call returns; they are not kept
    // afterwards.
    for (const Period* p : periods) {
        const QDate day = p->startTime.date();
        if (!lastGroup || day != lastDay) {
            auto it = byDay.find(day);
            if (it == byDay.end()) {
                it = byDay.insert(day, {});
                days.append(day);
            }
            // An insert can move the values of the hash, so the pointer is taken anew after it and
            // not carried across one.
            lastGroup = &it.value();
            lastDay = day;
        }
        lastGroup->push_back(p);
    }
    QHash<QDate, QList<Period>> index;
    index.reserve(days.size());
    for (const QDate& day : days) {
        std::vector<const Period*>& group = byDay[day];
        // Periods with the same start keep the order in which they were given.
        std::stable_sort(group.begin(), group.end(),
                         [](const Period* a, const Period* b) { return a->startTime < b->startTime; });
        QList<Period> list;
        list.reserve(static_cast<qsizetype>(group.size()));
        for (const Period* p : group) {
            list.append(*p);
        }
        index.insert(day, std::move(list));
    }
    m_byDay = std::move(index);
    emit changed();
}

void CalendarEvents::clear()
{
    m_byDay.clear();
    emit changed();
}

// The pointer leads into the index and holds only until the next rebuild or clear.
const QList<Period>* CalendarEvents::on(QDate day) const
{
    const auto it = m_byDay.constFind(day);
    return it == m_byDay.constEnd() ? nullptr : &it.value();
}
