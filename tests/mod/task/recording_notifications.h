/*
 * Stands in for the real notification service in tests. Each cancel, schedule or show is appended
 * to calls first and only then answered with success or failure according to the matching flag, so
 * failed attempts show up too. A test sets the flags, runs the code that uses the service, and
 * reads calls directly or through lines().
 */
#pragma once

#include "mod/task/scheduled_notifications.h"
#include "mod/task/task_reminder.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A scheduled-notification service that writes down every call and fails on demand.
class RecordingNotifications final : public ScheduledNotifications {
public:
    // Filled by position in the methods below, so the field order matters. A cancel carries only
    // its id, and a show has neither moment nor payload.
    struct Call {
        QString op;  // "cancel", "exact", "inexact", "show"
        int id = 0;
        QString title;
        QString body;
        std::optional<DateTime> moment;
        QString channel;
        std::optional<QString> payload;
    };

    // Initialisation is only counted here and leaves no entry in calls.
    int initCount = 0;
    bool failInit = false;
    bool failCancel = false;
    bool failExact = false;
    bool failInexact = false;
    bool failShow = false;
    std::vector<Call> calls;

    QCoro::Task<NotifyResult> initialize() override
    {
        ++initCount;
        co_return failInit ? NotifyResult::failed(QStringLiteral("init")) : NotifyResult::done();
    }
    QCoro::Task<NotifyResult> cancel(int id) override
    {
        calls.push_back({QStringLiteral("cancel"), id, {}, {}, std::nullopt, {}, std::nullopt});
        co_return failCancel ? NotifyResult::failed(QStringLiteral("cancel")) : NotifyResult::done();
    }
    QCoro::Task<NotifyResult> schedule(int id, QString title, QString body, DateTime moment,
                                       const NotificationChannel& channel, ScheduleMode mode,
                                       std::optional<QString> payload) override
    {
        // The mode picks both the recorded op and the flag consulted, so a test can fail exact
        // scheduling while inexact still succeeds.
        const bool exact = mode == ScheduleMode::exact;
        calls.push_back({exact ? QStringLiteral("exact") : QStringLiteral("inexact"), id, title, body, moment,
                         channel.id, payload});
        const bool fail = exact ? failExact : failInexact;
        co_return fail ? NotifyResult::failed(QStringLiteral("schedule")) : NotifyResult::done();
    }
    QCoro::Task<NotifyResult> show(int id, QString title, QString body, const NotificationChannel& channel) override
    {
        calls.push_back({QStringLiteral("show"), id, title, body, std::nullopt, channel.id, std::nullopt});
        co_return failShow ? NotifyResult::failed(QStringLiteral("show")) : NotifyResult::done();
    }

    // The calls as "op key" lines, each id named by the key among `keys` it belongs to.
    QStringList lines(const QStringList& keys) const
    {
        QStringList out;
        for (const Call& c : calls) {
            // An id that matches none of the keys stays a plain number, so an unexpected call
            // remains visible in the result.
            QString name = QString::number(c.id);
            for (const QString& key : keys) {
                if (TaskReminder::_idOf(key) == c.id) {
                    name = key;
                }
            }
            out.append(c.op + QLatin1Char(' ') + name);
        }
        return out;
    }
};
