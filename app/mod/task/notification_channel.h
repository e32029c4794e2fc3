#pragma once

#include <QList>
#include <QString>

// How a scheduled notification presents itself: the settings handed to the notification
// service with every request. A channel is created by the service on first use when missing.
struct NotificationAction {
    QString id;
    QString title;
    bool bringsAppForward = false;

    bool operator==(const NotificationAction&) const = default;
};

struct NotificationChannel {
    enum class Importance { high, max };
    enum class Category { reminder, alarm };
    enum class SoundUsage { notification, alarm };

    QString id;
    QString name;
    QString description;
    Importance importance = Importance::high;
    Importance priority = Importance::high;
    Category category = Category::reminder;
    SoundUsage soundUsage = SoundUsage::notification;
    bool sound = true;
    bool vibration = true;
    bool badge = true;
    bool removedWhenTapped = true;
    bool fullScreen = false;
    QList<NotificationAction> actions;

    bool operator==(const NotificationChannel&) const = default;

    // Task reminders in notification mode: a banner with the notification sound.
    static const NotificationChannel& taskReminder();
    // Task reminders in alarm mode: full screen with the alarm sound, kept until acted on.
    static const NotificationChannel& taskAlarm();
    // The focus timer's single rest notice.
    static const NotificationChannel& focusRest();
};
