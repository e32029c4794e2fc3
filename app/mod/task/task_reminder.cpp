// Signatures are built for every task and step every second: one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "mod/task/task_reminder.h"

#include "database/database_helper.h"
#include "http/single_flight.h"
#include "mod/task/desktop_scheduled_notifications.h"
#include "mod/task/missed_reminders.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <limits>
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
    // What the notification carries: the task's uid, or "sub:" + task uid + ":" + step uid.
    QString payload;
    // Where the outcome is noted: the task's uid, and the step's for a step.
    QString taskUid;
    QString stepUid;
    const NotificationChannel* channel = nullptr;
    int id = 0;
    bool isSubtask = false;
    // A reminder of a later occurrence of the task (see UpcomingReminder).
    bool isUpcoming = false;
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
    std::int64_t endMs = 0;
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

// What a repeating activity's reminders of later occurrences are computed from.
struct OccurrenceInputs {
    int status = -1;
    int repeatType = 0;
    std::int64_t period = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t repeatEndMs = 0;
    std::int64_t fireMs = 0;
    bool reminderEnabled = false;
    QString summary;
    std::int64_t lead = 0;

    friend bool operator==(const OccurrenceInputs&, const OccurrenceInputs&) = default;
};

// A reminder of a later occurrence of a repeating activity that falls before the upkeep rolls
// the activity on to that occurrence: a lead longer than the gap between two occurrences (a
// weekly activity reminded 8 days ahead), for the task or one of its steps. The live task holds
// only its present occurrence, so such a reminder would never be scheduled from it. Its key
// names the occurrence by its start, so it is the same item from the moment it is first seen
// until the roll makes that occurrence the present one.
struct UpcomingReminder {
    ItemMemo<int> item;
    QString payload;
    DateTime moment;
    QString title;
    QString taskSummary;
    QString location;
    std::optional<DateTime> bodyTime;
    QString stepUid;
    bool isSubtask = false;
};

struct TaskMemo {
    ItemMemo<TaskInputs> item;
    std::vector<StepMemo> steps;
    OccurrenceInputs occurrence;
    std::vector<UpcomingReminder> upcoming;
    std::uint64_t seen = 0;
};

// Task uid → its memo, as of the latest snapshot; entries of tasks and steps gone from the list
// are dropped by the snapshot that misses them.
QHash<QString, TaskMemo> g_memo;
// The keys of every item in the latest snapshot.
QSet<QString> g_liveKeys;
// Whether a record may have gone stale since the last look for stale records: a key left the
// live ones, or an item was recorded after its key had left. A quiet list then costs no look
// over every record each second.
bool g_maybeStale = true;

void dropLiveKey(const QString& key)
{
    g_liveKeys.remove(key);
    g_maybeStale = true;
}
std::uint64_t g_pass = 0;
// The wall-clock time of the latest snapshot. Only a clock set back since then can bring ahead a
// moment that an earlier pass found past, so only then are the items that were merely cancelled
// looked at again.
std::optional<std::int64_t> g_lastPassMs;
// Payload → the moments (milliseconds) of the notifications of it that the service has shown,
// the latest few. A clock set back brings such a moment ahead again, and what the upkeep undoes
// then (an occurrence it rolled on, a deadline it failed) brings its reminder back: it is not
// shown a second time.
QHash<QString, std::vector<std::int64_t>> g_shown;
constexpr size_t kShownKept = 16;

bool wasShown(const QString& payload, std::int64_t ms)
{
    const auto found = g_shown.constFind(payload);
    return found != g_shown.constEnd() && std::find(found->cbegin(), found->cend(), ms) != found->cend();
}

// How far at least one repeat step moves an occurrence, less the largest clock change.
std::int64_t shortestStepMs(const Task& task)
{
    constexpr std::int64_t kHour = 3600LL * 1000;
    constexpr std::int64_t kDay = 24 * kHour;
    std::int64_t days = 1;
    switch (task.repeatType) {
    case TaskRepeatType::norepeat: return std::numeric_limits<std::int64_t>::max();
    case TaskRepeatType::days: days = std::clamp<std::int64_t>(task.repeatPeriod, 1, 400); break;
    case TaskRepeatType::weekday: days = 1; break;
    case TaskRepeatType::month: days = 28; break;
    case TaskRepeatType::year: days = 365; break;
    }
    return days * kDay - 3 * kHour;
}

// The reminders of later occurrences of a repeating activity that come before the upkeep rolls
// it on to them (see UpcomingReminder). Most activities have none, which their present
// reminders show without a step of the repeat: a later occurrence is reminded no earlier than
// one shortest step after the present one.
std::vector<UpcomingReminder> upcomingOf(const Task& task, std::int64_t lead)
{
    std::vector<UpcomingReminder> out;
    const auto earliestOf = [lead](const Task& t) {
        std::optional<std::int64_t> earliest;
        const auto take = [&earliest](std::int64_t ms) { earliest = earliest ? std::min(*earliest, ms) : ms; };
        if (t.schedulesReminder()) {
            take(t.reminderTargetTime().millisecondsSinceEpoch());
        }
        for (const SubTask& step : t.subtasks) {
            if (const std::optional<DateTime> at = step.reminderAt(lead)) {
                take(at->millisecondsSinceEpoch());
            }
        }
        return earliest;
    };
    const std::optional<std::int64_t> first = earliestOf(task);
    if (!first || *first + shortestStepMs(task) >= task.endTime.millisecondsSinceEpoch()) {
        return out;
    }
    // What comes before the present occurrence is over, and a day more: the day after, the roll
    // has made the next occurrence the present one and this is worked out again from there, so a
    // reminder due around the roll is scheduled once, before it.
    const DateTime horizon = task.endTime + std::chrono::hours(24);
    // A month may be three days longer than the one before: later occurrences are looked at
    // until their reminders come that much after the horizon.
    constexpr std::int64_t kMargin = 4LL * 24 * 3600 * 1000;
    constexpr int kMostOccurrences = 64;
    Task walker = task;
    for (int j = 0; j < kMostOccurrences; ++j) {
        // An occurrence's own reminders are those of the live task once the roll reaches it.
        const DateTime rolledAt = std::min(walker.endTime, horizon);
        if (!walker.advanceRepeatPeriod() || walker.status == TaskStatus::outdated) {
            break;
        }
        const std::optional<std::int64_t> earliest = earliestOf(walker);
        if (!earliest || *earliest >= horizon.millisecondsSinceEpoch() + kMargin) {
            break;
        }
        const QString at = QLatin1Char('@') + QString::number(walker.startTime.millisecondsSinceEpoch());
        if (walker.schedulesReminder() && walker.reminderTargetTime() < rolledAt) {
            UpcomingReminder r;
            r.item.key = task.uid + at;
            r.payload = task.uid;
            r.moment = walker.reminderTargetTime();
            r.title = task.summary;
            r.bodyTime = walker.endTime;
            out.push_back(std::move(r));
        }
        for (const SubTask& step : walker.subtasks) {
            const std::optional<DateTime> moment = step.reminderAt(lead);
            if (!moment || !(*moment < rolledAt)) {
                continue;
            }
            UpcomingReminder r;
            r.payload = TaskReminder::_subKey(task, step);
            r.item.key = r.payload + at;
            r.moment = *moment;
            r.title = step.title;
            r.taskSummary = task.summary;
            r.location = step.location;
            r.bodyTime = step.startTime ? step.startTime : step.endTime;
            r.stepUid = step.uid;
            r.isSubtask = true;
            out.push_back(std::move(r));
        }
    }
    for (UpcomingReminder& r : out) {
        r.item.id = TaskReminder::_idOf(r.item.key);
        r.item.signature = reminderBoolText(r.isSubtask) + QLatin1Char('|') + QString::number(r.moment.millisecondsSinceEpoch())
            + QLatin1Char('|') + r.title + QLatin1Char('|') + r.taskSummary + QLatin1Char('|') + r.location
            + QLatin1Char('|') + msText(r.bodyTime) + QLatin1Char('|') + QString::number(TaskReminder::mode);
    }
    return out;
}

// Brings a task's reminders of later occurrences up to date with the task.
void refreshUpcoming(TaskMemo& memo, const Task& task, std::int64_t lead, bool stepsChanged)
{
    const bool repeatingActivity =
        task.type == TaskType::fixed && task.repeatType != TaskRepeatType::norepeat && isOpen(task.status);
    if (!repeatingActivity) {
        if (!memo.upcoming.empty()) {
            for (const UpcomingReminder& r : memo.upcoming) {
                dropLiveKey(r.item.key);
            }
            memo.upcoming.clear();
        }
        memo.occurrence = OccurrenceInputs();
        return;
    }
    OccurrenceInputs inputs{int(task.status),
                            int(task.repeatType),
                            task.repeatPeriod,
                            task.startTime.millisecondsSinceEpoch(),
                            task.endTime.millisecondsSinceEpoch(),
                            task.repeatEndsTime.millisecondsSinceEpoch(),
                            memo.item.inputs.fireMs,
                            task.reminderEnabled,
                            task.summary,
                            lead};
    if (!stepsChanged && inputs == memo.occurrence) {
        return;
    }
    memo.occurrence = std::move(inputs);
    std::vector<UpcomingReminder> next = upcomingOf(task, lead);
    // An item seen before keeps what its handling noted.
    for (UpcomingReminder& r : next) {
        for (const UpcomingReminder& old : memo.upcoming) {
            if (old.item.key == r.item.key) {
                r.item.cancelledOnly = old.item.cancelledOnly;
                break;
            }
        }
    }
    for (const UpcomingReminder& old : memo.upcoming) {
        dropLiveKey(old.item.key);
    }
    for (const UpcomingReminder& r : next) {
        g_liveKeys.insert(r.item.key);
    }
    memo.upcoming = std::move(next);
}

template <typename Inputs>
void initMemo(ItemMemo<Inputs>& memo, QString key)
{
    memo.key = std::move(key);
    memo.id = TaskReminder::_idOf(memo.key);
    g_liveKeys.insert(memo.key);
}

// The work of one remembered item, with what every kind of item carries alike.
template <typename Inputs>
ReminderWork workOf(const ItemMemo<Inputs>& item, QString payload, const QString& taskUid,
                    const NotificationChannel& channel)
{
    ReminderWork w;
    w.key = item.key;
    w.payload = std::move(payload);
    w.id = item.id;
    w.signature = item.signature;
    w.taskUid = taskUid;
    w.channel = &channel;
    return w;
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
    const auto [title, body] = TaskReminder::_taskNotice(w.title, *w.bodyTime);
    const std::optional<QString> payload = w.payload;
    QCoro::Task<NotifyResult> call = scheduleExactThenInexact(w.id, title, body, *w.moment, *w.channel, payload);
    const NotifyResult r = co_await std::move(call);
    co_return r;
}

QCoro::Task<NotifyResult> _scheduleSubtask(const ReminderWork& w)
{
    const auto [title, body] = TaskReminder::_stepNotice(w.title, w.taskSummary, w.bodyTime, w.location);
    const std::optional<QString> payload = w.payload;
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

ReminderSnapshot takeSnapshot(const std::vector<Task>& list, const DateTime& now)
{
    ReminderSnapshot snap;
    const std::uint64_t pass = ++g_pass;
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
        const std::int64_t endMs = task.endTime.millisecondsSinceEpoch();
        if (memo.item.signature.isNull() || known.reminderEnabled != task.reminderEnabled || known.fireMs != fireMs
            || known.status != int(task.status) || known.mode != TaskReminder::mode || known.endMs != endMs
            || known.summary != task.summary) {
            memo.item.signature = TaskReminder::_signatureOf(task, fireTime);
            memo.item.inputs =
                TaskInputs{task.reminderEnabled, fireMs, int(task.status), task.summary, TaskReminder::mode, endMs};
        }
        const auto recorded = TaskReminder::_synced.constFind(memo.item.key);
        const bool changed = recorded == TaskReminder::_synced.constEnd() || *recorded != memo.item.signature;
        if (changed || (clockSetBack && memo.item.cancelledOnly && TaskReminder::_shouldSchedule(task, now))) {
            ReminderWork w = workOf(memo.item, task.uid, task.uid, channel);
            if (TaskReminder::_shouldSchedule(task, now) && !wasShown(task.uid, fireMs)) {
                w.moment = fireTime;
            }
            w.title = task.summary;
            w.bodyTime = task.endTime;
            snap.work.push_back(std::move(w));
        }
        bool stepsChanged = false;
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
                stepsChanged = true;
            }
            const auto subRecorded = TaskReminder::_synced.constFind(step.item.key);
            const bool stepRecorded =
                subRecorded != TaskReminder::_synced.constEnd() && *subRecorded == step.item.signature;
            if (stepRecorded && !(clockSetBack && step.item.cancelledOnly)) {
                continue;
            }
            std::optional<DateTime> moment = TaskReminder::_subFireTimeOf(task, sub, lead, now);
            if (moment && wasShown(step.item.key, moment->millisecondsSinceEpoch())) {
                moment.reset();
            }
            if (stepRecorded && !moment) {
                continue;
            }
            ReminderWork w = workOf(step.item, step.item.key, task.uid, channel);
            w.isSubtask = true;
            w.moment = moment;
            w.title = sub.title;
            w.taskSummary = task.summary;
            w.location = sub.location;
            w.bodyTime = sub.startTime ? sub.startTime : sub.endTime;
            w.stepUid = sub.uid;
            snap.work.push_back(std::move(w));
        }
        if (memo.steps.size() != size_t(task.subtasks.size())) {
            std::erase_if(memo.steps, [&](const StepMemo& s) {
                if (s.seen == pass) {
                    return false;
                }
                dropLiveKey(s.item.key);
                return true;
            });
            stepsChanged = true;
        }
        refreshUpcoming(memo, task, lead, stepsChanged);
        for (const UpcomingReminder& r : memo.upcoming) {
            const auto upRecorded = TaskReminder::_synced.constFind(r.item.key);
            const bool upChanged = upRecorded == TaskReminder::_synced.constEnd() || *upRecorded != r.item.signature;
            const bool ahead = r.moment.isAfter(now);
            if (!upChanged && !(clockSetBack && r.item.cancelledOnly && ahead)) {
                continue;
            }
            ReminderWork w = workOf(r.item, r.payload, task.uid, channel);
            w.isSubtask = r.isSubtask;
            w.isUpcoming = true;
            if (ahead && !wasShown(r.payload, r.moment.millisecondsSinceEpoch())) {
                w.moment = r.moment;
            }
            w.title = r.title;
            w.taskSummary = r.taskSummary;
            w.location = r.location;
            w.bodyTime = r.bodyTime;
            w.stepUid = r.stepUid;
            snap.work.push_back(std::move(w));
        }
    }
    if (qsizetype(g_memo.size()) != qsizetype(list.size())) {
        for (auto it = g_memo.begin(); it != g_memo.end();) {
            if (it->seen == pass) {
                ++it;
                continue;
            }
            dropLiveKey(it->item.key);
            for (const StepMemo& s : it->steps) {
                dropLiveKey(s.item.key);
            }
            for (const UpcomingReminder& r : it->upcoming) {
                dropLiveKey(r.item.key);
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
    if (w.isUpcoming) {
        for (UpcomingReminder& r : task->upcoming) {
            if (r.item.key == w.key) {
                r.item.cancelledOnly = !w.moment;
                return;
            }
        }
        return;
    }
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

// The reminders that came due while the program was not running, each as the notice of a missed
// reminder at its own moment (passed, so shown at once), opening its task. Marked shown before.
QCoro::Task<void> showMissed(const std::vector<MissedReminders::Reminder>& missed)
{
    for (const MissedReminders::Reminder& r : missed) {
        try {
            const std::optional<QString> payload = r.payload;
            QCoro::Task<NotifyResult> call = scheduleExactThenInexact(MissedReminders::idOf(r), r.title,
                                                                      MissedReminders::missedBody(r), r.moment,
                                                                      TaskReminder::_details(), payload);
            const NotifyResult shown = co_await std::move(call);
            Q_UNUSED(shown);
        } catch (...) {
        }
    }
}

QCoro::Task<void> runPass(ReminderSnapshot snap, std::vector<MissedReminders::Reminder> missed)
{
    const NotifyResult init = co_await TaskReminder::_ensureInit();
    if (!init.ok) {
        co_return;
    }
    co_await showMissed(missed);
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
            if (!g_liveKeys.contains(w.key)) {
                g_maybeStale = true;
            }
        }
    }
    // Records of items gone from the list (as the latest snapshot saw it) are cancelled.
    if (!g_maybeStale) {
        co_return;
    }
    g_maybeStale = false;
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
    // The end time is part of it: the notification's text names it ("截止于 …"), and a moved end
    // must not leave the old one on the screen.
    return reminderBoolText(task.reminderEnabled) + QLatin1Char('|') + QString::number(fireTime.millisecondsSinceEpoch())
        + QLatin1Char('|') + QString::number(int(task.status)) + QLatin1Char('|') + task.summary + QLatin1Char('|')
        + QString::number(mode) + QLatin1Char('|') + QString::number(task.endTime.millisecondsSinceEpoch());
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
    // A past copy is an occurrence that is over: whatever its reminder switch says, it reminds
    // of nothing, also when a clock set back brings its moment ahead again.
    return task.schedulesReminder() && task.type != TaskType::fixedlegacy && isOpen(task.status)
        && _fireTimeOf(task).isAfter(now);
}

std::optional<DateTime> TaskReminder::_subFireTimeOf(const Task& task, const SubTask& subtask,
                                                     std::int64_t defaultLead, const DateTime& now)
{
    if (!isOpen(task.status) || task.type == TaskType::fixedlegacy) {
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

std::pair<QString, QString> TaskReminder::_taskNotice(const QString& summary, const DateTime& end)
{
    return {summary.isEmpty() ? QStringLiteral("待办提醒") : summary, QStringLiteral("截止于 ") + TimeHelper::chineseDateTime(end)};
}

std::pair<QString, QString> TaskReminder::_stepNotice(const QString& title, const QString& taskSummary,
                                                      const std::optional<DateTime>& at, const QString& location)
{
    QString heading = title;
    if (heading.isEmpty()) {
        heading = taskSummary.isEmpty() ? QStringLiteral("下一步") : taskSummary;
    }
    QStringList parts;
    if (!taskSummary.isEmpty()) {
        parts.append(taskSummary);
    }
    if (at) {
        parts.append(TimeHelper::chineseDateTime(*at));
    }
    if (!location.isEmpty()) {
        parts.append(location);
    }
    return {heading, parts.isEmpty() ? QStringLiteral("到点了，这一步该开始了") : parts.join(QStringLiteral(" · "))};
}

// ---- the service ----

ScheduledNotifications& TaskReminder::_plugin()
{
    return g_service ? *g_service : desktopService();
}

void TaskReminder::setService(ScheduledNotifications* service)
{
    // The service that was installed may be gone already: it is not touched, and what it still
    // tells once replaced is not heard.
    g_service = service;
    if (service) {
        service->setShownListener([service](const std::optional<QString>& payload, const DateTime& moment) {
            if (payload && g_service == service) {
                noteShown(*payload, moment);
            }
        });
    }
}

void TaskReminder::noteShown(const QString& payload, const DateTime& moment)
{
    // Kept across runs before the notice is handed on: a start after a kill does not show it again.
    MissedReminders::noteShown(payload, moment);
    std::vector<std::int64_t>& moments = g_shown[payload];
    const std::int64_t ms = moment.millisecondsSinceEpoch();
    if (std::find(moments.cbegin(), moments.cend(), ms) != moments.cend()) {
        return;
    }
    if (moments.size() >= kShownKept) {
        moments.erase(std::min_element(moments.begin(), moments.end()));
    }
    moments.push_back(ms);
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
    g_maybeStale = true;
    g_lastPassMs.reset();
    g_shown.clear();
    g_initialized = false;
    g_exactRequested = false;
    MissedReminders::reset();
}

// ---- operations ----

QCoro::Task<void> TaskReminder::syncAll(const std::vector<Task>& list)
{
    // One reading of the clock for the pass: what came due up to it while the program was not
    // running is shown as missed, what comes after it is scheduled.
    const DateTime now = Clock::now();
    std::vector<MissedReminders::Reminder> missed = MissedReminders::take(now);
    MissedReminders::noteAlive(now);
    if (!missed.empty()) {
        if (!_plugin().canSchedule()) {
            return initOnly();
        }
        return runPass(takeSnapshot(list, now), std::move(missed));
    }
    if (list.empty() && _synced.isEmpty()) {
        g_memo.clear();
        g_liveKeys.clear();
    g_maybeStale = true;
        return nothingToDo();
    }
    if (!_plugin().canSchedule()) {
        // Every call would answer "unavailable" and no record would change: the keys, signatures
        // and work items of thousands of tasks and steps would be built every second for nothing.
        g_memo.clear();
        g_liveKeys.clear();
    g_maybeStale = true;
        g_spareWork.clear();
        return initOnly();
    }
    return runPass(takeSnapshot(list, now), {});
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
