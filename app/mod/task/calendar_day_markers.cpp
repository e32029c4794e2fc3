/*
 * Asks the locator anew on each call and keeps no pointer between calls.
 */
#include "mod/task/calendar_day_markers.h"

#include "utils/locator.h"

QList<DayEntry> calendarEventsOfDay(QDate day)
{
    CalendarDayMarkers* markers = Locator::tryFind<CalendarDayMarkers>();
    return markers ? markers->getMarkersForDay(day) : QList<DayEntry>{};
}
