/*
 * Answers each calendar request with a failed result carrying the same text. The methods are
 * coroutines because of their co_return, yet they await nothing, so no call waits for a user or a
 * device.
 */
#include "mod/sync/system_calendar_service.h"

const QString DesktopSystemCalendarService::kUnavailable = QStringLiteral("此设备没有可用的系统日历");

QCoro::Task<SystemCalendarResult<bool>> DesktopSystemCalendarService::hasPermissions()
{
    co_return SystemCalendarResult<bool>::failure(kUnavailable);
}

QCoro::Task<SystemCalendarResult<bool>> DesktopSystemCalendarService::requestPermissions()
{
    co_return SystemCalendarResult<bool>::failure(kUnavailable);
}

QCoro::Task<SystemCalendarResult<QList<SystemCalendar>>> DesktopSystemCalendarService::retrieveCalendars()
{
    co_return SystemCalendarResult<QList<SystemCalendar>>::failure(kUnavailable);
}

QCoro::Task<SystemCalendarResult<QList<SystemCalendarEvent>>> DesktopSystemCalendarService::retrieveEvents(QString,
                                                                                                          DateTime,
                                                                                                          DateTime)
{
    // The data of a failure is an empty list, the same as for a calendar without events, so
    // callers must look at isSuccess first.
    co_return SystemCalendarResult<QList<SystemCalendarEvent>>::failure(kUnavailable);
}

QCoro::Task<SystemCalendarResult<bool>> DesktopSystemCalendarService::deleteEvent(QString, QString)
{
    co_return SystemCalendarResult<bool>::failure(kUnavailable);
}
