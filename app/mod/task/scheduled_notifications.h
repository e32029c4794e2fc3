#pragma once

#include "mod/task/notification_channel.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The outcome of one call to the notification service. Failures are values: the reminder pass
// calls the service for thousands of items a second on a platform where every call fails, so
// nothing here throws and nothing is logged per call.
struct NotifyResult {
    bool ok = true;
    QString error;

    static NotifyResult done() { return {}; }
    static NotifyResult failed(QString error) { return {false, std::move(error)}; }
    static NotifyResult unavailable();
};

// Exact: at the moment itself; inexact: the platform may batch it a little later. Both are
// allowed while the device idles.
enum class ScheduleMode { exact, inexact };

// The platform's scheduled-notification service, reduced to the four operations the reminders
// use. The reminder code relies only on completion versus failure.
class ScheduledNotifications {
public:
    virtual ~ScheduledNotifications() = default;

    // Prepares the service and its time-zone data.
    virtual QCoro::Task<NotifyResult> initialize() = 0;
    // Removes a scheduled or shown notification.
    virtual QCoro::Task<NotifyResult> cancel(int id) = 0;
    // Shows the notification at `moment` (a local time).
    virtual QCoro::Task<NotifyResult> schedule(int id, QString title, QString body, DateTime moment,
                                               const NotificationChannel& channel, ScheduleMode mode,
                                               std::optional<QString> payload) = 0;
    // Shows the notification now.
    virtual QCoro::Task<NotifyResult> show(int id, QString title, QString body,
                                           const NotificationChannel& channel) = 0;
    // False when the platform has no scheduling at all: every cancel and schedule then answers
    // "unavailable", so the reminder passes have nothing to hand over and keep no per-task state.
    virtual bool canSchedule() const { return true; }

    // Told of every scheduled notification the service shows, with the payload and the moment it
    // was scheduled for, as the service shows it. The reminders use it to show no reminder twice
    // when a clock set back brings its moment ahead again. A service that cannot tell when it
    // shows a notification keeps the listener and never calls it.
    using ShownListener = std::function<void(const std::optional<QString>& payload, const DateTime& moment)>;
    virtual void setShownListener(ShownListener listener) { m_shownListener = std::move(listener); }

protected:
    ShownListener m_shownListener;
};
