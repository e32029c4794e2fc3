/*
 * Holds the fixed presentation settings of the task reminder, task alarm and focus rest notices.
 * Each accessor builds its channel on the first call and returns the same constant object from
 * then on, so callers may keep the reference.
 */
#include "mod/task/notification_channel.h"

const NotificationChannel& NotificationChannel::taskReminder()
{
    // The values are matched to the struct's fields by position. The five flags are sound,
    // vibration, badge, removedWhenTapped and fullScreen, so reordering those fields in the header
    // would silently swap their meaning here.
    static const NotificationChannel channel{
        QStringLiteral("task_reminder_v3"),
        QStringLiteral("待办提醒"),
        QStringLiteral("待办截止提醒：横幅弹出 + 响铃"),
        Importance::max,
        Importance::high,
        Category::reminder,
        SoundUsage::notification,
        true,
        true,
        true,
        true,
        false,
        {{QStringLiteral("snooze"), QStringLiteral("延迟提醒"), true},
         {QStringLiteral("dismiss"), QStringLiteral("划掉"), false}},
    };
    return channel;
}

const NotificationChannel& NotificationChannel::taskAlarm()
{
    static const NotificationChannel channel{
        QStringLiteral("task_reminder_alarm_v2"),
        QStringLiteral("待办闹钟"),
        QStringLiteral("闹钟模式：全屏提醒 + 闹钟铃声，可延迟或划掉"),
        Importance::max,
        Importance::max,
        Category::alarm,
        SoundUsage::alarm,
        true,
        true,
        true,
        false,
        true,
        {{QStringLiteral("snooze"), QStringLiteral("延迟提醒"), true},
         {QStringLiteral("dismiss"), QStringLiteral("划掉"), true}},
    };
    return channel;
}

const NotificationChannel& NotificationChannel::focusRest()
{
    static const NotificationChannel channel{
        QStringLiteral("focus_rest_v1"),
        QStringLiteral("专注休息提醒"),
        QStringLiteral("专注计时进入休息时提醒起来走走"),
        Importance::high,
        Importance::high,
        Category::reminder,
        SoundUsage::notification,
        true,
        true,
        true,
        true,
        false,
        {},
    };
    return channel;
}
