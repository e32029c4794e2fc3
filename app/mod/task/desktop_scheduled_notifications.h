#pragma once

#include "mod/task/scheduled_notifications.h"

// The desktop side of the scheduled-notification service. This platform has no such service:
// initialisation has nothing to prepare and succeeds, and every other call answers
// "unavailable" at once, without suspending the caller.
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
