// Signatures are built for every task and step every second: one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "mod/task/task_reminder.h"

#include "database/database_helper.h"
#include "http/single_flight.h"
#include "mod/task/desktop_scheduled_notifications.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <QSet>
#include <QStringList>

#include <exception>
#include <memory>
#include <utility>

namespace {

ScheduledNotifications* g_service = nullptr;
bool g_initialized = false;
bool g_exactRequested = false;

SingleFlight<NotifyResult>& initFlight()
{
    static SingleFlight<NotifyResult> flight;
    return flight;
}

ScheduledNotifications& desktopService()
{
    static DesktopScheduledNotifications service;
    return service;
}

const QString kNull = QStringLiteral("null");

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString msText(const std::optional<DateTime>& t)
{
    return t ? QString::number(t->millisecondsSinceEpoch()) : kNull;
}

bool isOpen(TaskStatus status)
{
    return status == TaskStatus::running || status == TaskStatus::suspended;
}

// One item of a pass whose signature differs from its record: everything its handling needs,
// taken from the list before the pass waits for the first time.
struct ReminderWork {
    QString key;
    QString signature;
    bool isSubtask = false;
    // The moment to schedule at; none when the item is only cancelled.
    std::optional<DateTime> moment;
    // Task: its summary. Step: its title.
    QString title;
    // Step only: the owning task's summary and the step's location.
    QString taskSummary;
    QString location;
    // Task: its end time. Step: its start, else its end, when it has either.
    std::optional<DateTime> bodyTime;
    const NotificationChannel* channel = nullptr;
};

struct ReminderSnapshot {
    std::vector<ReminderWork> work;
    QSet<QString> liveKeys;
};

// Exact first; once more inexact when that fails.
QCoro::Task<NotifyResult> scheduleExactThenInexact(int id, QString title, QString body, DateTime moment,
                                                   const NotificationChannel& channel,
                                                   std::optional<QString> payload)
{
    ScheduledNotifications& service = TaskReminder::_plugin();
    const DateTime local = moment.toLocal();
    QCoro::Task<NotifyResult> exactCall = service.schedule(id, title, body, local, channel, ScheduleMode::exact, payload);
    const NotifyResult exact = co_await std::move(exactCall);
    if (exact.ok) {
        co_return exact;
    }
    QCoro::Task<NotifyResult> inexactCall =
        service.schedule(id, title, body, local, channel, ScheduleMode::inexact, payload);
    const NotifyResult inexact = co_await std::move(inexactCall);
    co_return inexact;
}

QCoro::Task<NotifyResult> _schedule(const ReminderWork& w, int id)
{
    const QString title = w.title.isEmpty() ? QStringLiteral("待办提醒") : w.title;
    const QString body = QStringLiteral("截止于 ") + TimeHelper::chineseDateTime(*w.bodyTime);
    const std::optional<QString> payload = w.key;
    QCoro::Task<NotifyResult> call = scheduleExactThenInexact(id, title, body, *w.moment, *w.channel, payload);
    const NotifyResult r = co_await std::move(call);
    co_return r;
}

QCoro::Task<NotifyResult> _scheduleSubtask(const ReminderWork& w, int id)
{
    QString title = w.title;
    if (title.isEmpty()) {
        title = w.taskSummary.isEmpty() ? QStringLiteral("下一步") : w.taskSummary;
    }
    QStringList parts;
    if (!w.taskSummary.isEmpty()) {
        parts.append(w.taskSummary);
    }
    if (w.bodyTime) {
        parts.append(TimeHelper::chineseDateTime(*w.bodyTime));
    }
    if (!w.location.isEmpty()) {
        parts.append(w.location);
    }
    const QString body = parts.isEmpty() ? QStringLiteral("到点了，这一步该开始了") : parts.join(QStringLiteral(" · "));
    const std::optional<QString> payload = w.key;
    QCoro::Task<NotifyResult> call = scheduleExactThenInexact(id, title, body, *w.moment, *w.channel, payload);
    const NotifyResult r = co_await std::move(call);
    co_return r;
}

// Cancel, then schedule when there is a moment. Success means the record may be updated.
QCoro::Task<bool> handle(const ReminderWork& w)
{
    const int id = TaskReminder::_idOf(w.key);
    const NotifyResult cancelled = co_await TaskReminder::_plugin().cancel(id);
    if (!cancelled.ok) {
        co_return false;
    }
    if (!w.moment) {
        co_return true;
    }
    co_await TaskReminder::_requestExactAlarmOnce();
    if (w.isSubtask) {
        const NotifyResult r = co_await _scheduleSubtask(w, id);
        co_return r.ok;
    }
    const NotifyResult r = co_await _schedule(w, id);
    co_return r.ok;
}

ReminderSnapshot takeSnapshot(const std::vector<Task>& list)
{
    ReminderSnapshot snap;
    std::size_t items = list.size();
    for (const Task& task : list) {
        items += std::size_t(task.subtasks.size());
    }
    snap.liveKeys.reserve(qsizetype(items));
    const DateTime now = Clock::now();
    const std::int64_t lead = TaskReminder::_defaultLeadMinutes();
    const NotificationChannel& channel = TaskReminder::_details();
    for (const Task& task : list) {
        const DateTime fireTime = TaskReminder::_fireTimeOf(task);
        const QString signature = TaskReminder::_signatureOf(task, fireTime);
        snap.liveKeys.insert(task.uid);
        const auto recorded = TaskReminder::_synced.constFind(task.uid);
        if (recorded == TaskReminder::_synced.constEnd() || *recorded != signature) {
            ReminderWork w;
            w.key = task.uid;
            w.signature = signature;
            if (TaskReminder::_shouldSchedule(task, now)) {
                w.moment = fireTime;
            }
            w.title = task.summary;
            w.bodyTime = task.endTime;
            w.channel = &channel;
            snap.work.push_back(std::move(w));
        }
        for (const SubTask& sub : task.subtasks) {
            QString key = TaskReminder::_subKey(task, sub);
            QString subSignature = TaskReminder::_subSignatureOf(task, sub, lead);
            snap.liveKeys.insert(key);
            const auto subRecorded = TaskReminder::_synced.constFind(key);
            if (subRecorded != TaskReminder::_synced.constEnd() && *subRecorded == subSignature) {
                continue;
            }
            ReminderWork w;
            w.key = std::move(key);
            w.signature = std::move(subSignature);
            w.isSubtask = true;
            w.moment = TaskReminder::_subFireTimeOf(task, sub, lead, now);
            w.title = sub.title;
            w.taskSummary = task.summary;
            w.location = sub.location;
            w.bodyTime = sub.startTime ? sub.startTime : sub.endTime;
            w.channel = &channel;
            snap.work.push_back(std::move(w));
        }
    }
    return snap;
}

QCoro::Task<void> nothingToDo()
{
    co_return;
}

QCoro::Task<void> runPass(ReminderSnapshot snap)
{
    const NotifyResult init = co_await TaskReminder::_ensureInit();
    if (!init.ok) {
        co_return;
    }
    for (const ReminderWork& w : snap.work) {
        bool handled = false;
        try {
            handled = co_await handle(w);
        } catch (...) {
            // A service that throws counts as a failed call: the item is tried again next pass.
        }
        if (handled) {
            TaskReminder::_synced.insert(w.key, w.signature);
        }
    }
    QStringList stale;
    for (auto it = TaskReminder::_synced.constBegin(); it != TaskReminder::_synced.constEnd(); ++it) {
        if (!snap.liveKeys.contains(it.key())) {
            stale.append(it.key());
        }
    }
    for (const QString& key : stale) {
        TaskReminder::_synced.remove(key);
        TaskReminder::_snoozed.remove(key);
        try {
            const NotifyResult ignored = co_await TaskReminder::_plugin().cancel(TaskReminder::_idOf(key));
            Q_UNUSED(ignored);
        } catch (...) {
        }
    }
}

}  // namespace

// ---- signatures, keys and times ----

QString TaskReminder::_signatureOf(const Task& task, const DateTime& fireTime)
{
    return boolText(task.reminderEnabled) + QLatin1Char('|') + QString::number(fireTime.millisecondsSinceEpoch())
        + QLatin1Char('|') + QString::number(int(task.status)) + QLatin1Char('|') + task.summary + QLatin1Char('|')
        + QString::number(mode);
}

QString TaskReminder::_signatureOf(const Task& task)
{
    return _signatureOf(task, _fireTimeOf(task));
}

QString TaskReminder::_subSignatureOf(const Task& task, const SubTask& subtask, std::int64_t defaultLead)
{
    return QString::number(int(task.status)) + QLatin1Char('|') + boolText(subtask.done) + QLatin1Char('|')
        + subtask.title + QLatin1Char('|') + msText(subtask.startTime) + QLatin1Char('|') + msText(subtask.endTime)
        + QLatin1Char('|') + (subtask.reminderMinutes ? QString::number(*subtask.reminderMinutes) : kNull)
        + QLatin1Char('|') + QString::number(defaultLead);
}

QString TaskReminder::_subKey(const Task& task, const SubTask& subtask)
{
    return QStringLiteral("sub:") + task.uid + QLatin1Char(':') + subtask.uid;
}

int TaskReminder::_idOf(const QString& key)
{
    std::uint32_t h = 0;
    for (const QChar c : key) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3fffffffu;
    if (h == 0) {
        h = 1;
    }
    return int(h & 0x7fffffffu);
}

DateTime TaskReminder::_fireTimeOf(const Task& task)
{
    const auto snoozed = _snoozed.constFind(task.uid);
    if (snoozed != _snoozed.constEnd()) {
        return *snoozed;
    }
    return task.reminderTargetTime();
}

bool TaskReminder::_shouldSchedule(const Task& task, const DateTime& now)
{
    return task.schedulesReminder() && isOpen(task.status) && _fireTimeOf(task).isAfter(now);
}

std::optional<DateTime> TaskReminder::_subFireTimeOf(const Task& task, const SubTask& subtask,
                                                     std::int64_t defaultLead, const DateTime& now)
{
    if (!isOpen(task.status)) {
        return std::nullopt;
    }
    const std::optional<DateTime> t = subtask.reminderAt(defaultLead);
    if (t && t->isAfter(now)) {
        return t;
    }
    return std::nullopt;
}

std::int64_t TaskReminder::_defaultLeadMinutes()
{
    try {
        if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
            return db->getReminderLeadMinutes();
        }
    } catch (...) {
    }
    return 30;
}

QString TaskReminder::_focusWorkLabel()
{
    try {
        if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
            const int m = db->getFocusWorkMinutes();
            if (m % 60 != 0) {
                return QString::number(m) + QStringLiteral(" 分钟");
            }
            return QString::number(m / 60) + QStringLiteral(" 小时");
        }
    } catch (...) {
    }
    return QStringLiteral("一段时间");
}

const NotificationChannel& TaskReminder::_details()
{
    return mode == 1 ? NotificationChannel::taskAlarm() : NotificationChannel::taskReminder();
}

// ---- the service ----

ScheduledNotifications& TaskReminder::_plugin()
{
    return g_service ? *g_service : desktopService();
}

void TaskReminder::setService(ScheduledNotifications* service)
{
    g_service = service;
}

QCoro::Task<NotifyResult> TaskReminder::_ensureInit()
{
    if (g_initialized) {
        co_return NotifyResult::done();
    }
    SingleFlight<NotifyResult>::Factory factory = [] { return TaskReminder::_plugin().initialize(); };
    QCoro::Task<NotifyResult> flight = initFlight().run(factory);
    const NotifyResult r = co_await std::move(flight);
    if (r.ok) {
        g_initialized = true;
    }
    co_return r;
}

QCoro::Task<void> TaskReminder::_requestExactAlarmOnce()
{
    // No exact-alarm permission exists on this platform: the flag is all there is.
    g_exactRequested = true;
    co_return;
}

bool TaskReminder::exactAlarmRequested()
{
    return g_exactRequested;
}

bool TaskReminder::isInitialized()
{
    return g_initialized;
}

void TaskReminder::reset()
{
    mode = 0;
    _synced.clear();
    _snoozed.clear();
    g_initialized = false;
    g_exactRequested = false;
}

// ---- operations ----

QCoro::Task<void> TaskReminder::syncAll(const std::vector<Task>& list)
{
    if (list.empty() && _synced.isEmpty()) {
        return nothingToDo();
    }
    return runPass(takeSnapshot(list));
}

QCoro::Task<void> TaskReminder::ensureReminderPermission()
{
    try {
        const NotifyResult init = co_await _ensureInit();
        Q_UNUSED(init);
        co_await _requestExactAlarmOnce();
    } catch (...) {
    }
}

QCoro::Task<void> TaskReminder::scheduleFocusRestNotice(DateTime moment, QString label)
{
    try {
        const NotifyResult init = co_await _ensureInit();
        if (!init.ok) {
            co_return;
        }
        const NotifyResult cancelled = co_await _plugin().cancel(kFocusRestId);
        if (!cancelled.ok) {
            co_return;
        }
        const QString trimmed = label.trimmed();
        QString body;
        if (trimmed.isEmpty()) {
            body = QStringLiteral("这一轮工作了 ") + _focusWorkLabel() + QStringLiteral("，起来走走、喝口水。");
        } else {
            body = trimmed + QStringLiteral("这一轮结束了，起来走走、喝口水。");
        }
        const QString title = QStringLiteral("该休息了");
        if (!moment.isAfter(Clock::now())) {
            QCoro::Task<NotifyResult> showCall = _plugin().show(kFocusRestId, title, body, NotificationChannel::focusRest());
            const NotifyResult shown = co_await std::move(showCall);
            Q_UNUSED(shown);
            co_return;
        }
        co_await _requestExactAlarmOnce();
        const std::optional<QString> noPayload;
        QCoro::Task<NotifyResult> call =
            scheduleExactThenInexact(kFocusRestId, title, body, moment, NotificationChannel::focusRest(), noPayload);
        const NotifyResult scheduled = co_await std::move(call);
        Q_UNUSED(scheduled);
    } catch (...) {
    }
}

QCoro::Task<void> TaskReminder::cancelFocusRestNotice()
{
    try {
        const NotifyResult init = co_await _ensureInit();
        if (!init.ok) {
            co_return;
        }
        const NotifyResult cancelled = co_await _plugin().cancel(kFocusRestId);
        Q_UNUSED(cancelled);
    } catch (...) {
    }
}

void syncTaskReminders(const TaskList& list)
{
    Locator::find<DatabaseHelper>(SharedTags::db);
    TaskReminder::mode = 0;
    // The pass takes its snapshot before it first waits, so the list is not held past this call.
    runDetached([&list]() { return TaskReminder::syncAll(list.items()); }, QStringLiteral("[Miravet]"));
}
