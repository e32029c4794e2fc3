#include "mod/calendar/calendar_events.h"

#include <algorithm>

void CalendarEvents::rebuild(const QList<Period>& periods)
{
    QHash<QDate, QList<Period>> byDay;
    QList<QDate> days;
    // Many periods share a day: remember the last day's list so consecutive periods of one day
    // (the usual order of a timetable) skip the hash lookup.
    QDate lastDay;
    QList<Period>* lastList = nullptr;
    for (const Period& p : periods) {
        const QDate day = p.startTime.date();
        if (!lastList || day != lastDay) {
            auto it = byDay.find(day);
            if (it == byDay.end()) {
                it = byDay.insert(day, {});
                days.append(day);
            }
            lastList = &it.value();
            lastDay = day;
        }
        lastList->append(p);
    }
    for (const QDate& day : days) {
        QList<Period>& list = byDay[day];
        std::stable_sort(list.begin(), list.end(),
                         [](const Period& a, const Period& b) { return a.startTime < b.startTime; });
    }
    m_byDay = std::move(byDay);
    emit changed();
}

void CalendarEvents::clear()
{
    m_byDay.clear();
    emit changed();
}

const QList<Period>* CalendarEvents::on(QDate day) const
{
    const auto it = m_byDay.constFind(day);
    return it == m_byDay.constEnd() ? nullptr : &it.value();
}
