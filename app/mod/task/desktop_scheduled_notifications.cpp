/*
 * Answers each notification request with a fixed result, ignoring the arguments and keeping no
 * state.
 */
#include "mod/task/desktop_scheduled_notifications.h"

QCoro::Task<NotifyResult> DesktopScheduledNotifications::initialize()
{
    co_return NotifyResult::done();
}

QCoro::Task<NotifyResult> DesktopScheduledNotifications::cancel(int)
{
    co_return NotifyResult::unavailable();
}

QCoro::Task<NotifyResult> DesktopScheduledNotifications::schedule(int, QString, QString, DateTime,
                                                                  const NotificationChannel&, ScheduleMode,
                                                                  std::optional<QString>)
{
    // Agrees with canSchedule(), which is false: a caller that skips that check still learns from
    // the result that nothing was scheduled.
    co_return NotifyResult::unavailable();
}

QCoro::Task<NotifyResult> DesktopScheduledNotifications::show(int, QString, QString, const NotificationChannel&)
{
    co_return NotifyResult::unavailable();
}
