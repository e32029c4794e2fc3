#pragma once

#include "mod/task/scheduled_notifications.h"

// The scheduled-notification service where none is installed (the core's tests, and a start
// before the program installs its own, DesktopReminderNotifications in platform/): initialisation
// has nothing to prepare and succeeds, and every other call answers "unavailable" at once,
// without suspending the caller.
class DesktopScheduledNotifications final : public ScheduledNotifications {
public:
    QCoro::Task<NotifyResult> initialize() override;
    QCoro::Task<NotifyResult> cancel(int id) override;
    QCoro::Task<NotifyResult> schedule(int id, QString title, QString body, DateTime moment,
                                       const NotificationChannel& channel, ScheduleMode mode,
                                       std::optional<QString> payload) override;
    QCoro::Task<NotifyResult> show(int id, QString title, QString body, const NotificationChannel& channel) override;
    bool canSchedule() const override { return false; }
};
