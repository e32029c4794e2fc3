#pragma once

#include "utils/date_time.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Task;

// Hands a task's time to the device's own alarm clock as a one-off alarm, over the named channel
// "velkaro/alarm" ("canSetSystemAlarm"; "setSystemAlarm" with {"hour", "minutes", "label"}). Only
// the time of day travels: the clock rings at its next occurrence. Once handed over the alarm
// belongs to the clock app; nothing here changes or removes it later.
class SystemAlarm {
public:
    SystemAlarm() = delete;

    static inline const QString kChannel = QStringLiteral("velkaro/alarm");

    // How a method of the channel is called: the answer, or a throw on any failure (a channel
    // with no native side fails like a missing plug-in). The screens connect it to the engine's
    // named channels; until then every call fails.
    using Invoker = std::function<QCoro::Task<QVariant>(QString method, QVariantMap arguments)>;
    static void setInvoker(Invoker invoker);

    // Whether some app takes alarm requests; any failure or a missing answer is false.
    static QCoro::Task<bool> isSupported();
    // Asks for an alarm at the time of day of `time`; any failure or a missing answer is false.
    static QCoro::Task<bool> set(DateTime time, QString label);
    // The text describing the last set() attempt ("08:00 已提交给系统时钟", …).
    static QString lastOutcome();

    // The alarm time of a task, or none: not for completed, deleted or memo tasks; the explicit
    // reminder time when the reminder is on (none without one), else the start of an activity
    // or the end of any other task; only when more than 60 s ahead of now.
    static std::optional<DateTime> systemAlarmTimeFor(const Task& task, const DateTime& now);
    // "Miravet · " and the trimmed summary, or "Miravet · 待办".
    static QString systemAlarmLabelFor(const Task& task);

    // The dialogue of the detail page's "设为系统闹钟": explains, asks, hands over, reports.
    // Stops quietly when `context` (the calling screen) was given and is gone.
    static QCoro::Task<void> setSystemAlarmForTask(QPointer<QObject> context, Task task);

    // Two digits at least, with a leading zero.
    static QString _two(int n);
};
