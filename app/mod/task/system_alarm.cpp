/*
 * Hands a task's time to the device clock: setSystemAlarmForTask checks support, picks the moment,
 * asks the user, calls set and reports the result. Calls to the platform pass through invokeAlarm
 * and the one installed invoker; isSupported and set turn its exceptions into false. The invoker
 * and the last outcome text are shared by all callers, so setInvoker has to come before any call
 * that should succeed, and each finished set replaces the text.
 */
#include "mod/task/system_alarm.h"

#include "mod/task/task_prompt.h"
#include "model/task.h"
#include "utils/clock.h"

#include <chrono>
#include <exception>

namespace {

SystemAlarm::Invoker g_invoker;
QString g_lastOutcome;

// As this is a coroutine, even the exception for a missing invoker surfaces at the caller's
// co_await, so callers must await it inside their try block. Arguments are taken by value so that
// they outlive a suspension.
QCoro::Task<QVariant> invokeAlarm(QString method, QVariantMap arguments)
{
    if (!g_invoker) {
        throw std::runtime_error("missing_plugin: No implementation found for method " + method.toStdString() +
                                 " on channel velkaro/alarm");
    }
    QVariant answer = co_await g_invoker(method, arguments);
    co_return answer;
}

bool answerIsTrue(const QVariant& answer)
{
    // The type is checked because toBool would also convert other values: a number 1 or the string
    // "true" counts as false here.
    return answer.isValid() && !answer.isNull() && answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<void> info(QString title, QString message)
{
    const QList<TaskPromptAction> ok{{QStringLiteral("好"), true}};
    co_await TaskPrompt::instance().ask(title, message, ok, false);
}

}  // namespace

void SystemAlarm::setInvoker(Invoker invoker)
{
    g_invoker = std::move(invoker);
}

QCoro::Task<bool> SystemAlarm::isSupported()
{
    try {
        const QString method = QStringLiteral("canSetSystemAlarm");
        const QVariantMap none;
        const QVariant answer = co_await invokeAlarm(method, none);
        co_return answerIsTrue(answer);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SystemAlarm::set(DateTime time, QString label)
{
    // Built before the try block so that both handlers can name the time too.
    const QString hm = _two(time.hour()) + QLatin1Char(':') + _two(time.minute());
    try {
        const QString method = QStringLiteral("setSystemAlarm");
        const QVariantMap arguments{{QStringLiteral("hour"), time.hour()},
                                    {QStringLiteral("minutes"), time.minute()},
                                    {QStringLiteral("label"), label}};
        const QVariant answer = co_await invokeAlarm(method, arguments);
        const bool ok = answerIsTrue(answer);
        // A refusal and an exception both make set return false; only this text tells them apart.
        g_lastOutcome = hm + QLatin1Char(' ') + (ok ? QStringLiteral("已提交给系统时钟") : QStringLiteral("系统时钟拒绝了这次请求"));
        co_return ok;
    } catch (const std::exception& e) {
        g_lastOutcome = hm + QStringLiteral(" 调用系统闹钟失败：") + QString::fromUtf8(e.what());
    } catch (...) {
        g_lastOutcome = hm + QStringLiteral(" 调用系统闹钟失败：unknown");
    }
    co_return false;
}

QString SystemAlarm::lastOutcome()
{
    return g_lastOutcome;
}

std::optional<DateTime> SystemAlarm::systemAlarmTimeFor(const Task& task, const DateTime& now)
{
    if (task.status == TaskStatus::completed || task.status == TaskStatus::deleted || task.type == TaskType::memo) {
        return std::nullopt;
    }
    DateTime time;
    if (task.reminderEnabled) {
        // A reminder that is on but has no time ends here and does not fall back to the task's
        // start or end.
        if (!task.reminderTime) {
            return std::nullopt;
        }
        time = *task.reminderTime;
    } else {
        const bool activity = task.type == TaskType::fixed || task.type == TaskType::fixedlegacy;
        time = activity ? task.startTime : task.endTime;
    }
    // Only hour and minute are sent, so the seconds are lost. More than 60 s ahead keeps the cut
    // time ahead of `now` too: at 08:00:10, 08:01:05 is refused, while 08:01:15 passes and is sent
    // as 08:01.
    if (!(time > now + std::chrono::seconds(60))) {
        return std::nullopt;
    }
    return time;
}

QString SystemAlarm::systemAlarmLabelFor(const Task& task)
{
    const QString summary = task.summary.trimmed();
    return QStringLiteral("Miravet · ") + (summary.isEmpty() ? QStringLiteral("待办") : summary);
}

QString SystemAlarm::_two(int n)
{
    // The width is a minimum: 7 gives "07", and a longer number is not cut.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> SystemAlarm::setSystemAlarmForTask(QPointer<QObject> context, Task task)
{
    // A QPointer is null both when no screen was given and when the screen has been destroyed.
    // Noting the first case before any suspension lets gone() report only the second, so a call
    // without a screen runs to its end.
    const bool hadContext = !context.isNull();
    auto gone = [&]() { return hadContext && context.isNull(); };

    const bool supported = co_await isSupported();
    // The screen may be destroyed during a co_await, so this is asked again after each one that
    // has more work behind it.
    if (gone()) {
        co_return;
    }
    QString title;
    QString message;
    if (!supported) {
        title = QStringLiteral("没有可用的系统时钟");
        message = QStringLiteral("这台设备上没有能接收设置闹钟的应用，无法使用系统闹钟。");
        co_await info(title, message);
        co_return;
    }
    const std::optional<DateTime> time = systemAlarmTimeFor(task, Clock::now());
    if (!time) {
        title = QStringLiteral("这条待办不适合交给系统闹钟");
        message = task.type == TaskType::memo
                      ? QStringLiteral("备忘型不提醒，所以没有可设的时刻。")
                      : QStringLiteral("它的时间已经过去（或就在此刻）。系统闹钟设到过去只会立刻响。");
        co_await info(title, message);
        co_return;
    }
    const QString when = QString::number(time->year()) + QLatin1Char('-') + _two(time->month()) + QLatin1Char('-') +
                         _two(time->day()) + QLatin1Char(' ') + _two(time->hour()) + QLatin1Char(':') +
                         _two(time->minute());
    title = QStringLiteral("交给系统闹钟？");
    message = task.summary + QLatin1Char('\n') + when +
              QStringLiteral("\n\n系统闹钟是**一次性**的，而且**不会随着待办完成或删除而撤销**， "
                             "以后要改时间或取消，得自己打开时钟应用操作。");
    const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false}, {QStringLiteral("设成闹钟"), true}};
    const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, false);
    // 1 is the place of "设成闹钟" in `actions`, counted from 0, so reordering that list would change
    // what is confirmed. An empty answer also differs from 1 and ends the dialogue.
    if (answer != 1 || gone()) {
        co_return;
    }
    const QString label = systemAlarmLabelFor(task);
    const DateTime at = *time;
    const bool ok = co_await set(at, label);
    // By now the request has been made; a vanished screen only drops the report, not the alarm.
    if (gone()) {
        co_return;
    }
    if (ok) {
        title = QStringLiteral("已交给系统时钟");
        message = QStringLiteral("闹钟已写入时钟应用，到点会像起床闹钟一样响。\n要改时间或取消，请到时钟应用里操作（我们撤不掉它）。");
    } else {
        title = QStringLiteral("没能设成闹钟");
        message = QStringLiteral("系统拒绝了这次请求。可以打开时钟应用手动加一个闹钟。");
    }
    co_await info(title, message);
}
