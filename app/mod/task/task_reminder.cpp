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

#include <algorithm>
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

QString reminderBoolText(bool b)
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
// (The small members come last, so that a list of thousands of items wastes no padding.)
struct ReminderWork {
    QString key;
    QString signature;
    // The moment to schedule at; none when the item is only cancelled.
    std::optional<DateTime> moment;
    // Task: its summary. Step: its title.
    QString title;
    // Step only: the owning task's summary and the step's location.
    QString taskSummary;
    QString location;
    // Task: its end time. Step: its start, else its end, when it has either.
    std::optional<DateTime> bodyTime;
    // Where the outcome is noted: the task's uid, and the step's for a step.
    QString taskUid;
    QString stepUid;
    const NotificationChannel* channel = nullptr;
    int id = 0;
    bool isSubtask = false;
};

// Emptied work lists kept for the next pass: a list of thousands of items is a fresh mapping of
// memory each time otherwise, and its page faults cost more than the pass itself.
std::vector<std::vector<ReminderWork>> g_spareWork;

struct ReminderSnapshot {
    std::vector<ReminderWork> work;

    ReminderSnapshot()
    {
        if (!g_spareWork.empty()) {
            work = std::move(g_spareWork.back());
            g_spareWork.pop_back();
        }
    }
    ReminderSnapshot(ReminderSnapshot&&) = default;
    ReminderSnapshot& operator=(ReminderSnapshot&&) = delete;
    ~ReminderSnapshot()
    {
        if (work.capacity() != 0 && g_spareWork.size() < 2) {
            work.clear();
            g_spareWork.push_back(std::move(work));
        }
    }
};

// What a task's signature is built from.
struct TaskInputs {
    bool reminderEnabled = false;
    std::int64_t fireMs = 0;
    int status = 0;
    QString summary;
    int mode = 0;
};

// What a step's signature is built from.
struct StepInputs {
    int taskStatus = 0;
    bool done = false;
    QString title;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::optional<std::int64_t> reminderMinutes;
    std::int64_t lead = 0;
};

// What the passes remember of one item between them: its key, id and last signature with what
// it was built from. A quiet list thus costs a lookup and a few comparisons per item a second,
// not new texts and hashes. Only a cache: an item whose inputs differ is rebuilt in full.
template <typename Inputs>
struct ItemMemo {
    QString key;
    int id = 0;
    Inputs inputs;
    QString signature;
    // Whether the last successful handling only cancelled, nothing being ahead to schedule. Such
    // an item is handled again once a moment is ahead with the same signature, which only a
    // clock set back brings (a machine that started hours ahead until network time corrected
    // it). One whose notification was scheduled is not: its moment passing is the notification
    // being shown, and a cancel would take it off the screen. A new memo does not know, and
    // says so: at worst an item due ahead is handled once more.
    bool cancelledOnly = true;
};

struct StepMemo {
    QString stepUid;
    ItemMemo<StepInputs> item;
    std::uint64_t seen = 0;
};

struct TaskMemo {
    ItemMemo<TaskInputs> item;
    std::vector<StepMemo> steps;
    std::uint64_t seen = 0;
};

// Task uid → its memo, as of the latest snapshot; entries of tasks and steps gone from the list
// are dropped by the snapshot that misses them.
QHash<QString, TaskMemo> g_memo;
// The keys of every item in the latest snapshot.
QSet<QString> g_liveKeys;
std::uint64_t g_pass = 0;
// The wall-clock time of the latest snapshot. Only a clock set back since then can bring ahead a
// moment that an earlier pass found past, so only then are the items that were merely cancelled
// looked at again.
std::optional<std::int64_t> g_lastPassMs;

template <typename Inputs>
void initMemo(ItemMemo<Inputs>& memo, QString key)
{
    memo.key = std::move(key);
    memo.id = TaskReminder::_idOf(memo.key);
    g_liveKeys.insert(memo.key);
}

StepMemo& stepMemoOf(TaskMemo& owner, const Task& task, const SubTask& sub, qsizetype index)
{
    // Steps keep their order from pass to pass: look at the same place first.
    if (index < qsizetype(owner.steps.size()) && owner.steps[size_t(index)].stepUid == sub.uid) {
        return owner.steps[size_t(index)];
    }
    for (StepMemo& step : owner.steps) {
        if (step.stepUid == sub.uid) {
            return step;
        }
    }
    StepMemo& step = owner.steps.emplace_back();
    step.stepUid = sub.uid;
    initMemo(step.item, TaskReminder::_subKey(task, sub));
    return step;
}

std::optional<std::int64_t> msOf(const std::optional<DateTime>& t)
{
    return t ? std::optional<std::int64_t>(t->millisecondsSinceEpoch()) : std::nullopt;
}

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

QCoro::Task<NotifyResult> _schedule(const ReminderWork& w)
{
    const QString title = w.title.isEmpty() ? QStringLiteral("待办提醒") : w.title;
    const QString body = QStringLiteral("截止于 ") + TimeHelper::chineseDateTime(*w.bodyTime);
    const std::optional<QString> payload = w.key;
    QCoro::Task<NotifyResult> call = scheduleExactThenInexact(w.id, title, body, *w.moment, *w.channel, payload);
    const NotifyResult r = co_await std::move(call);
    co_return r;
}

QCoro::Task<NotifyResult> _scheduleSubtask(const ReminderWork& w)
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
    QCoro::Task<NotifyResult> call = scheduleExactThenInexact(w.id, title, body, *w.moment, *w.channel, payload);
    const NotifyResult r = co_await std::move(call);
    co_return r;
}

// The schedule half of an item's handling, after its cancel succeeded.
QCoro::Task<bool> scheduleItem(const ReminderWork& w)
{
    co_await TaskReminder::_requestExactAlarmOnce();
    if (w.isSubtask) {
        const NotifyResult r = co_await _scheduleSubtask(w);
        co_return r.ok;
    }
    const NotifyResult r = co_await _schedule(w);
    co_return r.ok;
}

ReminderSnapshot takeSnapshot(const std::vector<Task>& list)
{
    ReminderSnapshot snap;
    const std::uint64_t pass = ++g_pass;
    const DateTime now = Clock::now();
    const std::int64_t nowMs = now.millisecondsSinceEpoch();
    const bool clockSetBack = g_lastPassMs && nowMs < *g_lastPassMs;
    g_lastPassMs = nowMs;
    const std::int64_t lead = TaskReminder::_defaultLeadMinutes();
    const NotificationChannel& channel = TaskReminder::_details();
    for (const Task& task : list) {
        const DateTime fireTime = TaskReminder::_fireTimeOf(task);
        auto found = g_memo.find(task.uid);
        if (found == g_memo.end()) {
            found = g_memo.insert(task.uid, TaskMemo());
            initMemo(found->item, task.uid);
            found->steps.reserve(size_t(task.subtasks.size()));
        }
        TaskMemo& memo = *found;
        memo.seen = pass;
        const TaskInputs& known = memo.item.inputs;
        const std::int64_t fireMs = fireTime.millisecondsSinceEpoch();
        if (memo.item.signature.isNull() || known.reminderEnabled != task.reminderEnabled || known.fireMs != fireMs
            || known.status != int(task.status) || known.mode != TaskReminder::mode || known.summary != task.summary) {
            memo.item.signature = TaskReminder::_signatureOf(task, fireTime);
            memo.item.inputs = TaskInputs{task.reminderEnabled, fireMs, int(task.status), task.summary, TaskReminder::mode};
        }
        const auto recorded = TaskReminder::_synced.constFind(memo.item.key);
        const bool changed = recorded == TaskReminder::_synced.constEnd() || *recorded != memo.item.signature;
        if (changed || (clockSetBack && memo.item.cancelledOnly && TaskReminder::_shouldSchedule(task, now))) {
            ReminderWork w;
            w.key = memo.item.key;
            w.id = memo.item.id;
            w.signature = memo.item.signature;
            if (TaskReminder::_shouldSchedule(task, now)) {
                w.moment = fireTime;
            }
            w.title = task.summary;
            w.bodyTime = task.endTime;
            w.taskUid = task.uid;
            w.channel = &channel;
            snap.work.push_back(std::move(w));
        }
        for (qsizetype i = 0; i < task.subtasks.size(); ++i) {
            const SubTask& sub = task.subtasks[i];
            StepMemo& step = stepMemoOf(memo, task, sub, i);
            step.seen = pass;
            const StepInputs& seen = step.item.inputs;
            const std::optional<std::int64_t> startMs = msOf(sub.startTime);
            const std::optional<std::int64_t> endMs = msOf(sub.endTime);
            const std::optional<std::int64_t> minutes =
                sub.reminderMinutes ? std::optional<std::int64_t>(*sub.reminderMinutes) : std::nullopt;
            if (step.item.signature.isNull() || seen.taskStatus != int(task.status) || seen.done != sub.done
                || seen.startMs != startMs || seen.endMs != endMs || seen.reminderMinutes != minutes
                || seen.lead != lead || seen.title != sub.title) {
                step.item.signature = TaskReminder::_subSignatureOf(task, sub, lead);
                step.item.inputs = StepInputs{int(task.status), sub.done, sub.title, startMs, endMs, minutes, lead};
            }
            const auto subRecorded = TaskReminder::_synced.constFind(step.item.key);
            const bool stepRecorded =
                subRecorded != TaskReminder::_synced.constEnd() && *subRecorded == step.item.signature;
            if (stepRecorded && !(clockSetBack && step.item.cancelledOnly)) {
                continue;
            }
            const std::optional<DateTime> moment = TaskReminder::_subFireTimeOf(task, sub, lead, now);
            if (stepRecorded && !moment) {
                continue;
            }
            ReminderWork w;
            w.key = step.item.key;
            w.id = step.item.id;
            w.signature = step.item.signature;
            w.isSubtask = true;
            w.moment = moment;
            w.title = sub.title;
            w.taskSummary = task.summary;
            w.location = sub.location;
            w.bodyTime = sub.startTime ? sub.startTime : sub.endTime;
            w.taskUid = task.uid;
            w.stepUid = sub.uid;
            w.channel = &channel;
            snap.work.push_back(std::move(w));
        }
        if (memo.steps.size() != size_t(task.subtasks.size())) {
            std::erase_if(memo.steps, [&](const StepMemo& s) {
                if (s.seen == pass) {
                    return false;
                }
                g_liveKeys.remove(s.item.key);
                return true;
            });
        }
    }
    if (qsizetype(g_memo.size()) != qsizetype(list.size())) {
        for (auto it = g_memo.begin(); it != g_memo.end();) {
            if (it->seen == pass) {
                ++it;
                continue;
            }
            g_liveKeys.remove(it->item.key);
            for (const StepMemo& s : it->steps) {
                g_liveKeys.remove(s.item.key);
            }
            it = g_memo.erase(it);
        }
    }
    return snap;
}

// Notes in the item's memo whether its handling scheduled or only cancelled.
void noteOutcome(const ReminderWork& w)
{
    const auto task = g_memo.find(w.taskUid);
    if (task == g_memo.end()) {
        return;
    }
    ItemMemo<TaskInputs>& item = task->item;
    if (!w.isSubtask) {
        if (item.key == w.key) {
            item.cancelledOnly = !w.moment;
        }
        return;
    }
    for (StepMemo& step : task->steps) {
        if (step.stepUid == w.stepUid && step.item.key == w.key) {
            step.item.cancelledOnly = !w.moment;
            return;
        }
    }
}

QCoro::Task<void> nothingToDo()
{
    co_return;
}

// What a pass does when the service cannot schedule: the service is still prepared once.
QCoro::Task<void> initOnly()
{
    const NotifyResult init = co_await TaskReminder::_ensureInit();
    Q_UNUSED(init);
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
            // Cancel, then schedule when there is a moment. Success means the record may be updated.
            const NotifyResult cancelled = co_await TaskReminder::_plugin().cancel(w.id);
            if (cancelled.ok) {
                if (w.moment) {
                    handled = co_await scheduleItem(w);
                } else {
                    handled = true;
                }
            }
        } catch (...) {
            // A service that throws counts as a failed call: the item is tried again next pass.
        }
        if (handled) {
            TaskReminder::_synced.insert(w.key, w.signature);
            noteOutcome(w);
        }
    }
    // Records of items gone from the list (as the latest snapshot saw it) are cancelled.
    QStringList stale;
    for (auto it = TaskReminder::_synced.constBegin(); it != TaskReminder::_synced.constEnd(); ++it) {
        if (!g_liveKeys.contains(it.key())) {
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
    return reminderBoolText(task.reminderEnabled) + QLatin1Char('|') + QString::number(fireTime.millisecondsSinceEpoch())
        + QLatin1Char('|') + QString::number(int(task.status)) + QLatin1Char('|') + task.summary + QLatin1Char('|')
        + QString::number(mode);
}

QString TaskReminder::_signatureOf(const Task& task)
{
    return _signatureOf(task, _fireTimeOf(task));
}

QString TaskReminder::_subSignatureOf(const Task& task, const SubTask& subtask, std::int64_t defaultLead)
{
    return QString::number(int(task.status)) + QLatin1Char('|') + reminderBoolText(subtask.done) + QLatin1Char('|')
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
    g_memo.clear();
    g_liveKeys.clear();
    g_lastPassMs.reset();
    g_initialized = false;
    g_exactRequested = false;
}

// ---- operations ----

QCoro::Task<void> TaskReminder::syncAll(const std::vector<Task>& list)
{
    if (list.empty() && _synced.isEmpty()) {
        g_memo.clear();
        g_liveKeys.clear();
        return nothingToDo();
    }
    if (!_plugin().canSchedule()) {
        // Every call would answer "unavailable" and no record would change: the keys, signatures
        // and work items of thousands of tasks and steps would be built every second for nothing.
        g_memo.clear();
        g_liveKeys.clear();
        g_spareWork.clear();
        return initOnly();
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
