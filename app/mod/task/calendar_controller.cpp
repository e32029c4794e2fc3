/*
 * Looks the controller up on every call, so one registered later is still found.
 */
#include "mod/task/calendar_controller.h"

#include "utils/locator.h"

QList<DayEntry> calendarEventsOfDay(QDate day)
{
    CalendarController* controller = Locator::tryFind<CalendarController>();
    return controller ? controller->getMarkersForDay(day) : QList<DayEntry>{};
}
