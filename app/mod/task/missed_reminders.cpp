#include "mod/task/missed_reminders.h"

#include "database/database_helper.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/time_helper.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

using namespace std::chrono;

namespace {

// Marks of shown reminders are kept a day longer than a start looks back.
constexpr hours kWatchShownKept{8 * 24};
// A repeat steps at least a day: a week's look back passes a few occurrences, and an activity left
// a long time ago is stepped through to the week looked at, this many at most (two years of days).
constexpr int kWatchMostOccurrences = 800;

struct WatchState {
    // begin() was called in this process: the watch writes.
    bool active = false;
    // The list as stored at start, for the first pass; none once taken.
    std::optional<std::vector<Task>> atStart;
    // The marks of shown reminders ("payload@ms") and their moments.
    QSet<QString> shown;
    std::vector<std::pair<std::int64_t, QString>> shownByMoment;
    // The stored record, as read at start.
    std::optional<std::int64_t> lastAtMs;
    QString lastBootId;
    std::optional<std::int64_t> lastBootUs;
    // When this process last wrote the record, on the time since boot.
    std::optional<microseconds> writtenAt;
    QString writtenBoot;
    bool quitHooked = false;
};

WatchState& watchState()
{
    static WatchState w;
    return w;
}

QString watchMark(const QString& payload, std::int64_t ms)
{
    return payload + QLatin1Char('@') + QString::number(ms);
}

DatabaseHelper* watchStore()
{
    return Locator::tryFind<DatabaseHelper>(SharedTags::db);
}

const quarn::Value* watchMember(const quarn::ValueMap& map, const char* key)
{
    return map.find(quarn::Value(key));
}

std::optional<std::int64_t> watchNumber(const quarn::ValueMap& map, const char* key)
{
    const quarn::Value* v = watchMember(map, key);
    const std::int64_t* n = v ? v->as<std::int64_t>() : nullptr;
    return n ? std::optional<std::int64_t>(*n) : std::nullopt;
}

// Reads the stored record into the watch; a missing or damaged one is no record.
void loadWatch()
{
    WatchState& w = watchState();
    w.shown.clear();
    w.shownByMoment.clear();
    w.lastAtMs.reset();
    w.lastBootId.clear();
    w.lastBootUs.reset();
    try {
        DatabaseHelper* db = watchStore();
        const auto stored = db ? DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(MissedReminders::kKey)) : nullptr;
        const auto* map = stored ? stored->as<quarn::ValueMap>() : nullptr;
        if (!map) {
            return;
        }
        w.lastAtMs = watchNumber(*map, "at");
        if (const quarn::Value* boot = watchMember(*map, "bootId"); boot && boot->as<std::string>()) {
            w.lastBootId = QString::fromStdString(*boot->as<std::string>());
        }
        w.lastBootUs = watchNumber(*map, "bootUs");
        const quarn::Value* shown = watchMember(*map, "shown");
        const auto* list = shown ? shown->as<quarn::ValueList>() : nullptr;
        for (const quarn::Value& item : list ? *list : quarn::ValueList()) {
            const std::string* text = item.as<std::string>();
            if (!text) {
                continue;
            }
            const QString mark = QString::fromStdString(*text);
            const qsizetype at = mark.lastIndexOf(QLatin1Char('@'));
            bool ok = false;
            const std::int64_t ms = at < 0 ? 0 : mark.mid(at + 1).toLongLong(&ok);
            if (ok && !w.shown.contains(mark)) {
                w.shown.insert(mark);
                w.shownByMoment.emplace_back(ms, mark.left(at));
            }
        }
    } catch (...) {
        // Unreadable: as if the program had never kept a record.
    }
}

// Writes the record: the program seen running at `now`, and the marks of the last eight days.
void writeWatch(const DateTime& now)
{
    WatchState& w = watchState();
    const std::int64_t oldest = (now - kWatchShownKept).millisecondsSinceEpoch();
    quarn::ValueList marks;
    std::vector<std::pair<std::int64_t, QString>> kept;
    for (const auto& [ms, payload] : w.shownByMoment) {
        if (ms < oldest) {
            w.shown.remove(watchMark(payload, ms));
            continue;
        }
        kept.emplace_back(ms, payload);
        marks.emplace_back(watchMark(payload, ms).toStdString());
    }
    w.shownByMoment = std::move(kept);
    const microseconds bootNow = Clock::elapsed();
    const QString bootId = Clock::boot();
    quarn::ValueMap map;
    map.set(quarn::Value("at"), quarn::Value(std::int64_t(now.millisecondsSinceEpoch())));
    map.set(quarn::Value("bootId"), quarn::Value(bootId.toStdString()));
    map.set(quarn::Value("bootUs"), quarn::Value(std::int64_t(bootNow.count())));
    map.set(quarn::Value("shown"), quarn::Value(std::move(marks)));
    w.writtenAt = bootNow;
    w.writtenBoot = bootId;
    try {
        if (DatabaseHelper* db = watchStore()) {
            // Written at once (the store appends before this returns), so a notice handed to the
            // desktop after it is never shown again by a start after a kill.
            DatabaseHelper::putSoon(db->optionsBox(), QString::fromLatin1(MissedReminders::kKey), quarn::Value(std::move(map)));
        }
    } catch (...) {
        // A lost record costs at most a reminder shown once more, or one not shown as missed.
    }
}

// From when on, in today's wall-clock terms, moments passed while the program was not running.
// The wall clock's reading at the last mark: a clock that moved on while the program was away
// passed every moment after it. In the same start of the machine also the time since boot: a
// mark written while the clock ran ahead (and set right while the program was away) would leave
// out what passed since. The earlier of the two; what it takes in that was shown is marked.
std::optional<DateTime> lastRunOf(const DateTime& now)
{
    const WatchState& w = watchState();
    if (!w.lastAtMs) {
        return std::nullopt;
    }
    DateTime last = DateTime::fromMillisecondsSinceEpoch(*w.lastAtMs).toLocal();
    const QString bootId = Clock::boot();
    const microseconds bootNow = Clock::elapsed();
    if (!bootId.isEmpty() && w.lastBootId == bootId && w.lastBootUs && microseconds(*w.lastBootUs) <= bootNow) {
        last = std::min(last, now - (bootNow - microseconds(*w.lastBootUs)));
    }
    return last;
}

bool openForReminder(TaskStatus status)
{
    return status == TaskStatus::running || status == TaskStatus::suspended;
}

// The reminders one occurrence of a task (the task as it stands) gives within the window.
void collectOccurrence(const Task& task, const Task& occurrence, std::int64_t lead, const DateTime& after,
                       const DateTime& until, std::vector<MissedReminders::Reminder>& out)
{
    const auto within = [&](const DateTime& t) { return after < t && !(until < t); };
    // A deadline failed since its moment passed was open while its reminders before its end came due.
    const bool open = openForReminder(occurrence.status);
    const bool failed = occurrence.status == TaskStatus::failed;
    const auto counts = [&](const DateTime& t) { return within(t) && (open || (failed && !(occurrence.endTime < t))); };
    if (occurrence.schedulesReminder() && counts(occurrence.reminderTargetTime())) {
        const auto [title, body] = TaskReminder::_taskNotice(task.summary, occurrence.endTime);
        out.push_back({task.uid, occurrence.reminderTargetTime(), title, body});
    }
    for (const SubTask& step : occurrence.subtasks) {
        const std::optional<DateTime> at = step.reminderAt(lead);
        if (!at || !counts(*at)) {
            continue;
        }
        const auto [title, body] =
            TaskReminder::_stepNotice(step.title, task.summary, step.startTime ? step.startTime : step.endTime, step.location);
        out.push_back({TaskReminder::_subKey(task, step), *at, title, body});
    }
}

// The earliest reminder of an occurrence, if any.
std::optional<DateTime> earliestReminderOf(const Task& occurrence, std::int64_t lead)
{
    std::optional<DateTime> earliest;
    if (occurrence.schedulesReminder()) {
        earliest = occurrence.reminderTargetTime();
    }
    for (const SubTask& step : occurrence.subtasks) {
        if (const std::optional<DateTime> at = step.reminderAt(lead); at && (!earliest || *at < *earliest)) {
            earliest = at;
        }
    }
    return earliest;
}

}  // namespace

std::vector<MissedReminders::Reminder> MissedReminders::dueBetween(const std::vector<Task>& tasks, std::int64_t defaultLead,
                                                                   const DateTime& after, const DateTime& until)
{
    std::vector<Reminder> out;
    if (!(after < until)) {
        return out;
    }
    for (const Task& task : tasks) {
        if (task.type == TaskType::fixedlegacy) {
            continue;
        }
        collectOccurrence(task, task, defaultLead, after, until, out);
        // The occurrences of a repeating activity that the roll passes over while the program
        // was away, each with its own reminders.
        if (task.type != TaskType::fixed || task.repeatType == TaskRepeatType::norepeat || !openForReminder(task.status)) {
            continue;
        }
        Task walker = task;
        for (int i = 0; i < kWatchMostOccurrences; ++i) {
            if (!walker.advanceRepeatPeriod() || walker.status == TaskStatus::outdated) {
                break;
            }
            // Reminders move on with their occurrence: once one comes after the window, every later
            // one does.
            const std::optional<DateTime> earliest = earliestReminderOf(walker, defaultLead);
            if (until < earliest.value_or(walker.startTime)) {
                break;
            }
            collectOccurrence(task, walker, defaultLead, after, until, out);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Reminder& a, const Reminder& b) { return a.moment < b.moment; });
    return out;
}

void MissedReminders::begin(std::vector<Task> tasks)
{
    WatchState& w = watchState();
    w.active = true;
    w.atStart = std::move(tasks);
    w.writtenAt.reset();
    w.writtenBoot.clear();
    loadWatch();
    if (!w.quitHooked && QCoreApplication::instance()) {
        w.quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [] { MissedReminders::noteQuitting(); });
    }
}

std::vector<MissedReminders::Reminder> MissedReminders::take(const DateTime& now)
{
    WatchState& w = watchState();
    if (!w.active || !w.atStart) {
        return {};
    }
    const std::vector<Task> tasks = std::move(*w.atStart);
    w.atStart.reset();
    std::vector<Reminder> missed;
    if (const std::optional<DateTime> last = lastRunOf(now)) {
        const DateTime after = std::max(*last, now - kLookBack);
        std::int64_t lead = 30;
        try {
            if (DatabaseHelper* db = watchStore()) {
                lead = db->getReminderLeadMinutes();
            }
        } catch (...) {
        }
        for (Reminder& r : dueBetween(tasks, lead, after, now)) {
            const std::int64_t ms = r.moment.millisecondsSinceEpoch();
            const QString mark = watchMark(r.payload, ms);
            if (w.shown.contains(mark)) {
                continue;
            }
            w.shown.insert(mark);
            w.shownByMoment.emplace_back(ms, r.payload);
            missed.push_back(std::move(r));
        }
    }
    writeWatch(now);
    // The passes of this run schedule none of them again, nor what was shown before, whatever
    // the clock does.
    const auto marks = w.shownByMoment;
    for (const auto& [ms, payload] : marks) {
        TaskReminder::noteShown(payload, DateTime::fromMillisecondsSinceEpoch(ms));
    }
    return missed;
}

void MissedReminders::noteAlive(const DateTime& now)
{
    WatchState& w = watchState();
    if (!w.active || w.atStart) {
        return;
    }
    const microseconds bootNow = Clock::elapsed();
    if (w.writtenAt && w.writtenBoot == Clock::boot() && bootNow - *w.writtenAt < kAliveEvery && bootNow >= *w.writtenAt) {
        return;
    }
    writeWatch(now);
}

void MissedReminders::noteQuitting()
{
    if (watchState().active && !watchState().atStart) {
        writeWatch(Clock::now());
    }
}

void MissedReminders::noteShown(const QString& payload, const DateTime& moment)
{
    WatchState& w = watchState();
    if (!w.active) {
        return;
    }
    const std::int64_t ms = moment.millisecondsSinceEpoch();
    const QString mark = watchMark(payload, ms);
    if (w.shown.contains(mark)) {
        return;
    }
    w.shown.insert(mark);
    w.shownByMoment.emplace_back(ms, payload);
    writeWatch(Clock::now());
}

QString MissedReminders::missedBody(const Reminder& reminder)
{
    QString body = QStringLiteral("错过了 ") + TimeHelper::chineseDateTime(reminder.moment)
                   + QStringLiteral(" 的提醒（那时 Miravet 没有运行）");
    if (!reminder.body.isEmpty()) {
        body += QLatin1Char('\n') + reminder.body;
    }
    return body;
}

int MissedReminders::idOf(const Reminder& reminder)
{
    return TaskReminder::_idOf(QStringLiteral("missed:") + watchMark(reminder.payload, reminder.moment.millisecondsSinceEpoch()));
}

void MissedReminders::reset()
{
    WatchState& w = watchState();
    const bool hooked = w.quitHooked;
    w = WatchState();
    w.quitHooked = hooked;
}
