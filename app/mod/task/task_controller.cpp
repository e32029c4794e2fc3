#include "mod/task/task_controller.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/task_alarm_coordinator.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_reminder.h"
#include "mod/task/task_tombstone_store.h"
#include "mod/task/task_upkeep_journal.h"
#include "model/task_loop_guard.h"
#include "model/task_uid.h"
#include "services/slow_watch.h"
#include "utils/change_stamp.h"
#include "utils/dev_log.h"
#include "utils/locator.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

using namespace std::chrono_literals;

namespace {

TaskController::ErrorHandler& errorHandler()
{
    static TaskController::ErrorHandler handler;
    return handler;
}

// Whether the list is in homeworkFirst order, each task's tags looked through once.
bool inOrder(const std::vector<Task>& items)
{
    bool homework = !items.empty() && taskIsHomework(items.front());
    for (size_t i = 1; i < items.size(); ++i) {
        const bool next = taskIsHomework(items[i]);
        if (next != homework ? next : items[i].endTime < items[i - 1].endTime) {
            return false;
        }
        homework = next;
    }
    return true;
}

// The past copies the list holds of each activity, by the day their occurrence was meant to
// start on: worked out only once a roll needs it, at most once a pass.
class CopyDays {
public:
    explicit CopyDays(const std::vector<Task>& items) : m_items(items) {}

    // Whether the activity has copies of occurrences near one starting at `start`: only then is
    // that occurrence's day worth working out (a catch-up over years rolls through days that no
    // copy has).
    bool near(const QString& activityUid, const DateTime& start)
    {
        build();
        const auto found = m_days.constFind(activityUid);
        return found != m_days.cend() && !(found->latest + std::chrono::hours(72) < start);
    }
    // Whether the activity has a copy of its occurrence of `date`.
    bool has(const QString& activityUid, const QDate& date)
    {
        build();
        const auto found = m_days.constFind(activityUid);
        return found != m_days.cend() && found->dates.contains(date);
    }
    void add(const QString& activityUid, const DateTime& start, const QDate& date)
    {
        build();
        Days& days = m_days[activityUid];
        days.dates.insert(date);
        days.latest = std::max(days.latest, start);
    }

private:
    struct Days {
        QSet<QDate> dates;
        DateTime latest;
    };
    void build()
    {
        if (m_built) {
            return;
        }
        m_built = true;
        for (const Task& t : m_items) {
            if (t.type == TaskType::fixedlegacy && t.fromUid) {
                add(*t.fromUid, t.startTime, t.occurrenceDate());
            }
        }
    }

    const std::vector<Task>& m_items;
    bool m_built = false;
    QHash<QString, Days> m_days;
};

// The word the computers left for occurrences whose past copies were deleted or taken back
// (TaskTombstone::ofOccurrence), read from the stored tombstones once a roll needs it, at most
// once a pass.
class OccurrenceWords {
public:
    explicit OccurrenceWords(DatabaseHelper* db) : m_db(db) {}

    // Whether word for the copy's occurrence came after the copy's last change: such a copy is
    // gone from every computer, and the roll makes none again.
    bool covers(const QString& activityUid, const Task& copy)
    {
        build();
        if (!m_words.knows(activityUid)) {
            return false;
        }
        const std::optional<DateTime> word = m_words.deletedAt(activityUid, copy.startTime, copy.occurrenceDate());
        return word && !(copy.sortableUpdatedAt() > *word);
    }

private:
    void build()
    {
        if (m_built) {
            return;
        }
        m_built = true;
        if (!m_db) {
            return;
        }
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*m_db)) {
            m_words.add(t);
        }
    }

    DatabaseHelper* m_db;
    bool m_built = false;
    OccurrenceWordIndex m_words;
};

// The word the computers left where the student deleted the occurrence a ticked repeat went on
// to (TaskTombstone::ofFollower), or the open occurrence of a series (TaskTombstone::ofSeriesEnd):
// read from the stored tombstones only when a spawn would be made, at most once a pass, together
// with the word this pass left itself (still being written).
class FollowerWords {
public:
    FollowerWords(DatabaseHelper* db, const QHash<QString, DateTime>& leftNow) : m_db(db), m_words(leftNow)
    {
        for (auto it = leftNow.cbegin(); it != leftNow.cend(); ++it) {
            m_seriesEnds.add(it.key(), it.value());
        }
    }

    // Whether the repeat ends at the ticked task rather than going on to `next`, an occurrence of
    // `series`: the occurrence it went on to was deleted after the tick, or its series ended on the
    // day of `next` or before.
    bool endAt(const Task& ticked, const Task& next, const QString& series)
    {
        build();
        const DateTime tickedAt = ticked.sortableUpdatedAt();
        const auto word = m_words.constFind(TaskTombstone::ofFollower(ticked.uid));
        if (word != m_words.cend() && !(tickedAt > *word)) {
            return true;
        }
        return m_seriesEnds.ends(series, next.occurrenceDate(), tickedAt);
    }

private:
    void build()
    {
        if (m_built) {
            return;
        }
        m_built = true;
        if (!m_db) {
            return;
        }
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*m_db)) {
            if (t.uid.endsWith(QStringLiteral("~next"))) {
                const auto present = m_words.constFind(t.uid);
                if (present == m_words.cend() || *present < t.deletedAt) {
                    m_words.insert(t.uid, t.deletedAt);
                }
            } else {
                m_seriesEnds.add(t.uid, t.deletedAt);
            }
        }
    }

    DatabaseHelper* m_db;
    bool m_built = false;
    QHash<QString, DateTime> m_words;
    SeriesEndWords m_seriesEnds;
};

std::chrono::microseconds addSpent(std::chrono::microseconds a, std::chrono::microseconds b)
{
    std::chrono::microseconds::rep sum = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
        sum = std::numeric_limits<std::chrono::microseconds::rep>::max();
    }
    return std::chrono::microseconds(sum);
}

// Rolls an activity forward while its occurrence is over at `now`, collecting a past copy of each
// occurrence it leaves behind. A copy made again of an occurrence whose copy was taken back (a
// clock set back, a late save, a peer's copy that came early) gets the uid it had; an occurrence
// the list holds a copy of already (a peer's) gets no second one.
void rollForward(Task& task, const DateTime& now, std::vector<Task>& copies, CopyDays& copyDays, OccurrenceWords& words)
{
    TaskUpkeepJournal& journal = TaskUpkeepJournal::instance();
    int steps = 0;
    while (task.endTime < now) {
        if (++steps > TaskLoopGuard::kMaxSteps) {
            TaskLoopGuard::reportStopped(TaskLoopGuard::rollForwardOperation());
            return;
        }
        if (task.status == TaskStatus::outdated || task.status == TaskStatus::completed) {
            return;
        }
        if (task.repeatType == TaskRepeatType::norepeat) {
            // A single activity that is over leaves no copy: it is the occurrence itself.
            task.status = TaskStatus::outdated;
            return;
        }
        Task copy = task.pastCopy();
        const bool noted = journal.wantsCopyOf(copy.endTime);
        const std::optional<Task> before = noted ? std::optional<Task>(task) : std::nullopt;
        const DateTime start = task.startTime;
        const QDate occurrenceDate = noted || copyDays.near(task.uid, start) ? task.occurrenceDate() : QDate();
        if (task.advanceRepeatPeriod()) {
            // The time booked on the occurrence left goes with its copy; the next one starts
            // with none (unless the copy is one kept as it was, below).
            const std::chrono::microseconds spent = task.timeSpent;
            task.timeSpent = std::chrono::microseconds::zero();
            if (journal.keepsTicks()) {
                journal.giveTicksBack(task);
            }
            std::optional<TaskUpkeepJournal::TakenCopy> taken;
            if (noted) {
                taken = journal.takeCopy(task.uid, occurrenceDate);
            }
            // Where no copy is made, the time booked stays on the activity rather than be lost.
            if (taken && taken->deleted) {
                // The student deleted this occurrence's copy: it stays deleted.
                task.timeSpent = spent;
                continue;
            }
            if (occurrenceDate.isValid() && copyDays.has(task.uid, occurrenceDate)) {
                // A peer's copy of this occurrence is in the list: it stands for it.
                task.timeSpent = spent;
                continue;
            }
            if (words.covers(task.uid, copy)) {
                // Another computer's copy of this occurrence was deleted (or taken back) after
                // the version this one would be made from: it stays gone here too.
                task.timeSpent = spent;
                continue;
            }
            if (taken && taken->asItWas) {
                // The copy comes back with the time it had; what the activity has booked since
                // was spent while this occurrence was over, on the one it is on now.
                copy = std::move(*taken->asItWas);
                task.timeSpent = spent;
            } else if (taken) {
                copy.uid = taken->uid;
                // The time booked on this occurrence before the clock took its copy back, and
                // after.
                copy.timeSpent = addSpent(spent, taken->timeSpent);
                TaskUpkeepJournal::redoCopyEdit(copy, *taken);
            } else {
                copy.genUid();
            }
            if (noted) {
                journal.noteCopy(copy, *before);
            }
            if (occurrenceDate.isValid()) {
                copyDays.add(task.uid, start, occurrenceDate);
            }
            copies.push_back(std::move(copy));
        }
    }
}

// A past copy of the occurrence an activity is on, or of a later one, while that occurrence is
// not over by this clock, came from another computer: one whose clock ran ahead and rolled it
// early (maybe over several days, whose copies that computer took back since, once its clock was
// set right), or one that rolled it before an edit moved it later. The activity stands for each
// of those days' occurrences until it rolls there, and the copy the roll then leaves takes the
// other copy's uid (so the computers end with one copy of it). Each computer judges by its own
// clock when an occurrence is over; a copy of an earlier occurrence is not judged again (this
// clock may be the one that is behind). Whether any copy was held out of the list.
bool holdEarlyCopies(TaskList& list, const DateTime& now)
{
    constexpr std::chrono::hours kNear{48};
    std::vector<Task>& items = list.items();
    QHash<QString, const Task*> onOccurrence;
    std::optional<DateTime> earliest;
    for (const Task& live : items) {
        if (live.type == TaskType::fixed && live.repeatType != TaskRepeatType::norepeat
            && live.status != TaskStatus::completed && live.status != TaskStatus::outdated && !(live.endTime < now)) {
            onOccurrence.insert(live.uid, &live);
            earliest = earliest ? std::min(*earliest, live.startTime) : live.startTime;
        }
    }
    if (onOccurrence.isEmpty()) {
        return false;
    }
    TaskUpkeepJournal& journal = TaskUpkeepJournal::instance();
    QSet<QString> held;
    for (const Task& t : items) {
        // The copies of long-past occurrences, nearly all of them, are passed by on one comparison.
        if (t.type != TaskType::fixedlegacy || !t.fromUid || t.startTime < *earliest - kNear) {
            continue;
        }
        const Task* live = onOccurrence.value(*t.fromUid, nullptr);
        // Then the instants: the days are worked out only for copies from near the occurrence on.
        if (!live || t.startTime < live->startTime - kNear || t.occurrenceDate() < live->occurrenceDate()) {
            continue;
        }
        journal.holdCopy(live->uid, t.occurrenceDate(), t.uid);
        held.insert(t.uid);
    }
    if (held.isEmpty()) {
        return false;
    }
    // Out without a tombstone, as the upkeep drops copies.
    list.removeWhere([&held](const Task& t) { return t.type == TaskType::fixedlegacy && held.contains(t.uid); });
    return true;
}

// Steps a repeating task on to its first occurrence that is not over by `now` (a deadline not yet
// due, an activity not yet ended): an occurrence ticked late, days late too, goes on to the next
// one still ahead, and the ones passed meanwhile are not made. At least one step. False when the
// repeat ends first (or the walk hits the loop guard).
bool stepToFirstAhead(Task& next, const DateTime& now)
{
    // A long way behind, a daily or weekday repeat first jumps over whole periods (weeks for a
    // weekday one) to a period before today; the steps then find the first occurrence ahead. The
    // jump never passes it, so the repeat's end is judged by the steps.
    std::int64_t span = 0;
    if (next.repeatType == TaskRepeatType::days) {
        next.repeatPeriod = std::clamp<std::int64_t>(next.repeatPeriod, 1, 400);
        span = next.repeatPeriod;
    } else if (next.repeatType == TaskRepeatType::weekday) {
        span = 7;
    }
    if (span > 0) {
        const std::int64_t behind = next.occurrenceDate().daysTo(now.date()) / span - 1;
        if (behind > 0) {
            next.moveOccurrenceByDays(behind * span);
        }
    }
    for (int steps = 0;; ++steps) {
        if (steps >= TaskLoopGuard::kMaxSteps) {
            TaskLoopGuard::reportStopped(TaskLoopGuard::rollForwardOperation());
            return false;
        }
        if (!next.advanceRepeatPeriod() || next.status == TaskStatus::outdated) {
            return false;
        }
        if (!(next.endTime < now)) {
            return true;
        }
    }
}

// A repeating task whose tick was taken back (ticked again on a card, restored from the batch
// bar, or a peer's version that is open) takes back the next occurrence its tick made, while
// nothing was done to that one: the repeat goes on from the task itself, as it would have without
// the tick, and an activity never rolls on to a day the next one holds too. A spawned occurrence
// is made at its tick's stamp, so one untouched since keeps its change time equal to the time it
// was made; one the student changed (a tick, time booked, an edit) stays. They go with
// tombstones, so the other computers drop them too. Whether any was taken back.
bool withdrawUntickedSpawns(TaskList& list)
{
    QSet<QString> open;
    for (const Task& t : list.items()) {
        if (t.type != TaskType::fixedlegacy && t.repeatType != TaskRepeatType::norepeat
            && t.status != TaskStatus::completed && t.status != TaskStatus::deleted) {
            open.insert(t.uid);
        }
    }
    if (open.isEmpty()) {
        return false;
    }
    QList<const Task*> untouched;
    for (const Task& t : list.items()) {
        if (t.type != TaskType::fixedlegacy && t.fromUid && open.contains(*t.fromUid)
            && t.status != TaskStatus::completed && t.createdAt && t.updatedAt && *t.createdAt == *t.updatedAt) {
            untouched.append(&t);
        }
    }
    return TaskTombstoneStore::remove(list, untouched, false);
}

}  // namespace

TaskController::TaskController(QObject* parent)
    : TaskListFilterMod(parent),
      m_list(&Locator::find<TaskList>(SharedTags::taskList)),
      m_lastUpdate(&Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate)),
      m_db(&Locator::find<DatabaseHelper>(SharedTags::db))
{
    if (!Locator::tryFind<TaskController>()) {
        // A new upkeep: nothing it judged yet.
        TaskUpkeepJournal::instance().reset();
    }
}

TaskController::~TaskController() = default;

TaskController& TaskController::registerController(std::unique_ptr<TaskController> candidate)
{
    if (TaskController* existing = Locator::tryFind<TaskController>()) {
        return *existing;
    }
    TaskController* controller = Locator::put<TaskController>(std::move(candidate));
    controller->onInit();
    return *controller;
}

TaskController& TaskController::ensureRegistered()
{
    if (TaskController* existing = Locator::tryFind<TaskController>()) {
        return *existing;
    }
    return registerController(std::make_unique<TaskController>());
}

void TaskController::onInit()
{
    if (m_started) {
        return;
    }
    m_started = true;
    try {
        updateDeadlineList();
    } catch (...) {
        // The tick starts in any case: the next second tries again.
        reportFailure(std::current_exception());
    }
    m_timer = TimerSource::instance().repeating(1s, [this] { tick(); });
}

void TaskController::onClose()
{
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

void TaskController::setErrorHandler(ErrorHandler handler)
{
    errorHandler() = std::move(handler);
}

void TaskController::reportFailure(std::exception_ptr failure)
{
    if (const ErrorHandler& handler = errorHandler()) {
        handler(failure);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("待办每秒维护失败：%1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("待办每秒维护失败"));
    }
}

void TaskController::tick()
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    SlowWatch watch(QStringLiteral("每秒 tick"), 300);
    watch.start();
    std::exception_ptr failure;
    try {
        tickBody();
    } catch (...) {
        failure = std::current_exception();
    }
    watch.stop(QStringLiteral("任务数 %1").arg(m_list->count()));
    m_busy = false;
    if (failure) {
        reportFailure(failure);
    }
}

void TaskController::tickBody()
{
    updateDeadlineList();
    TaskAlarmCoordinator::tick(m_list->items());
}

bool TaskController::updateDeadlineList()
{
    // The pass's changes reach the list's observers as one: a catch-up that adds a thousand
    // past copies rebuilds the to-do view and the calendar page once, not a thousand times.
    ListChangeBatch batch(*m_list);
    // A wall clock set since the last pass first takes back what it judged wrongly.
    TaskUpkeepJournal& journal = TaskUpkeepJournal::instance();
    bool changed = journal.beginPass(*m_list);
    journal.noteDeletedCopies(*m_list);
    // The occurrences a tick made that the student deletes now end their repeats (the purge
    // leaves that word for the other computers, written in the background).
    QHash<QString, DateTime> endedNow;
    for (const Task& task : m_list->items()) {
        if (task.status == TaskStatus::deleted && task.type != TaskType::fixedlegacy && task.fromUid
            && !task.fromUid->isEmpty()) {
            endedNow.insert(TaskTombstone::ofFollower(*task.fromUid),
                            ChangeStamp::after(task.sortableUpdatedAt(), Clock::now()));
        }
    }
    changed = TaskTombstoneStore::removeDeleted(*m_list, &endedNow) || changed;
    changed = withdrawUntickedSpawns(*m_list) || changed;

    QSet<QString> liveActivities;
    std::vector<Task> copies;
    CopyDays copyDays(m_list->items());
    OccurrenceWords words(m_db);
    // One instant for the whole walk: every task is judged at the same moment.
    const DateTime now = Clock::now();
    // What the passes after the walk look for: a ticked occurrence of a repeat (which may go on
    // to its next) and a past copy (which may follow its activity out). A quiet list has neither.
    bool anyTicked = false;
    bool anyPastCopy = false;
    // Nothing is added to or removed from the list during the walk.
    for (Task& task : m_list->items()) {
        if (task.type == TaskType::deadline && task.startTime != task.endTime) {
            task.startTime = task.endTime;
            changed = true;
        }
        const TaskStatus status = task.status;
        const DateTime endTime = task.endTime;
        task.refreshStatus(now);
        if (task.status == TaskStatus::failed && status != TaskStatus::failed) {
            journal.noteFailed(task);
        }
        if (task.type == TaskType::fixed) {
            liveActivities.insert(task.uid);
            rollForward(task, now, copies, copyDays, words);
        }
        if (task.status != status || task.endTime != endTime) {
            changed = true;
        }
        if (task.needsAutoArchive()) {
            task.status = TaskStatus::completed;
            changed = true;
        }
        anyTicked = anyTicked
                    || (task.type != TaskType::fixedlegacy && task.status == TaskStatus::completed
                        && task.repeatType != TaskRepeatType::norepeat);
        anyPastCopy = anyPastCopy || task.type == TaskType::fixedlegacy;
    }

    if (!copies.empty()) {
        // A copy made again under the uid its occurrence's copy had (taken back by a clock set
        // back) is in the list already when a peer sent that copy back meanwhile: the one there
        // stands for the occurrence, and no two tasks share a uid.
        QSet<QString> present;
        present.reserve(qsizetype(m_list->items().size()));
        for (const Task& task : m_list->items()) {
            present.insert(task.uid);
        }
        std::erase_if(copies, [&present](const Task& copy) { return present.contains(copy.uid); });
    }
    if (!copies.empty()) {
        m_list->addAll(std::move(copies));
        anyPastCopy = true;
        changed = true;
    }
    if (holdEarlyCopies(*m_list, Clock::now())) {
        changed = true;
    }

    FollowerWords ended(m_db, endedNow);
    const auto endsAt = [this, &ended](const Task& ticked, const Task& next, const QString& series) {
        // Known ended: a repeat the student ended stays so without a read each second.
        const auto known = m_endedRepeats.constFind(ticked.uid);
        if (known != m_endedRepeats.cend() && *known == ticked.sortableUpdatedAt()) {
            return true;
        }
        if (!ended.endAt(ticked, next, series)) {
            return false;
        }
        m_endedRepeats.insert(ticked.uid, ticked.sortableUpdatedAt());
        return true;
    };
    // Only past copies joined the list since the walk: it saw every ticked occurrence.
    if (anyTicked && spawnNextOccurrences(*m_list, endsAt)) {
        changed = true;
    }

    // A repeating activity ticked done stays on the occurrence it was ticked on and rolls no
    // further: a past copy of that occurrence or a later one is another computer's, made before
    // word of the tick came (the next occurrence and its own copies stand for the later days).
    if (anyPastCopy) {
        QHash<QString, const Task*> doneActivities;
        for (const Task& task : m_list->items()) {
            if (task.type == TaskType::fixed && task.status == TaskStatus::completed
                && task.repeatType != TaskRepeatType::norepeat) {
                doneActivities.insert(task.uid, &task);
            }
        }
        const auto afterItsTick = [&doneActivities](const Task& copy) {
            const Task* done = doneActivities.value(*copy.fromUid, nullptr);
            // Copies long before it are passed by on the instants alone.
            return done && !(copy.startTime < done->startTime - std::chrono::hours(48))
                && !(copy.occurrenceDate() < done->occurrenceDate());
        };
        const auto orphaned = [&liveActivities, &afterItsTick](const Task& task) {
            return task.type == TaskType::fixedlegacy
                && (!task.fromUid || !liveActivities.contains(*task.fromUid) || afterItsTick(task));
        };
        const std::vector<Task>& items = m_list->items();
        if (std::any_of(items.cbegin(), items.cend(), orphaned)) {
            // Past copies follow their activity out without tombstones of their own.
            m_list->removeWhere(orphaned);
            changed = true;
        }
    }

    if (!changed && !inOrder(m_list->items())) {
        changed = true;
    }
    // The list stored last still holds deleted tasks whose tombstones have reached the disk since.
    if (!changed && TaskTombstoneStore::storedListOwesDeletions(*m_db)) {
        changed = true;
    }
    if (changed) {
        // Stable: tasks with equal keys never swap places under the list's observers.
        m_list->sort([](const Task& a, const Task& b) { return homeworkFirst(a, b) < 0; });
        startSave();
    }

    syncReminders();
    return changed;
}

void TaskController::syncReminders()
{
    syncTaskReminders(*m_list);
}

bool TaskController::spawnNextOccurrences(TaskList& list,
                                          const std::function<bool(const Task&, const Task&, const QString&)>& endsAt)
{
    // A task is followed once an occurrence made after it points back at it. An activity's past
    // copies point back at it too, but they are the occurrences it left behind, not its next one.
    QSet<QString> followed;
    for (const Task& task : list.items()) {
        if (task.fromUid && task.type != TaskType::fixedlegacy) {
            followed.insert(*task.fromUid);
        }
    }
    const auto mayGoOn = [&followed](const Task& task) {
        return task.type != TaskType::fixedlegacy && task.status == TaskStatus::completed
               && task.repeatType != TaskRepeatType::norepeat && !followed.contains(task.uid);
    };
    // Most passes (one a second) find no ticked occurrence without its next: the series are
    // worked out only when one is.
    if (std::none_of(list.items().cbegin(), list.items().cend(), mayGoOn)) {
        return false;
    }
    // The last day each series has an occurrence on (past copies aside): a ticked occurrence
    // before it is followed by the series already, by a chain another computer went on with or
    // past an occurrence that was deleted since.
    QHash<QString, QDate> seriesLast;
    // The occurrence each was made from: a chain an earlier build began is one series.
    SeriesChains series = SeriesChains::among(list.items());
    for (const Task& task : list.items()) {
        if (task.type != TaskType::fixedlegacy && task.repeatType != TaskRepeatType::norepeat) {
            QDate& last = seriesLast[series.of(task.uid)];
            last = std::max(last, task.occurrenceDate());
        }
    }
    const DateTime now = Clock::now();
    std::vector<Task> spawned;
    for (const Task& task : list.items()) {
        if (!mayGoOn(task) || task.occurrenceDate() < seriesLast.value(series.of(task.uid))) {
            continue;
        }
        // The series as the chains of this list name it: the occurrence's uid, and the words that
        // ended the series (written under the name the chains gave it where it was deleted).
        const QString seriesUid = series.of(task.uid);
        Task next = task.copyWith(std::nullopt, std::nullopt, std::nullopt, task.uid);
        next.uid = newOccurrenceUid(seriesUid);
        next.status = TaskStatus::running;
        // The time booked stays with the occurrence it was spent on.
        next.timeSpent = std::chrono::microseconds::zero();
        // Made at the tick's stamp (alike on every computer that makes it): while its change
        // time is the time it was made, nothing was done to it (withdrawUntickedSpawns).
        next.createdAt = task.sortableUpdatedAt();
        next.updatedAt = next.createdAt;
        if (!stepToFirstAhead(next, now)) {
            continue;
        }
        next.forceRefreshStatus();
        if (next.status == TaskStatus::running && !(endsAt && endsAt(task, next, seriesUid))) {
            followed.insert(task.uid);
            TaskUpkeepJournal::instance().noteSpawned(next);
            spawned.push_back(std::move(next));
        }
    }
    const bool any = !spawned.empty();
    list.addAll(std::move(spawned));
    return any;
}

void TaskController::updateDeadlineListTime()
{
    // Always told, even when "now" equals the stored time.
    m_lastUpdate->value() = Clock::now();
    m_lastUpdate->refresh();
    startSave();
}

QCoro::Task<void> TaskController::saveDeadlineListToDb()
{
    // Everything the save needs is taken now: the controller is not touched after a wait.
    DatabaseHelper* db = m_db;
    DateTimeHolder* lastUpdate = m_lastUpdate;
    const std::vector<Task>& items = m_list->items();
    QList<Task> snapshot(items.cbegin(), items.cend());
    // What the student deleted stays in the stored list, marked deleted, until its tombstones are
    // on the disk: a program killed before then removes it again at its start. A task back in the
    // list since (put back by the student, or by a sync) is stored as it is now.
    if (QList<Task> owed = TaskTombstoneStore::deletionsNotOnDisk(*db); !owed.isEmpty()) {
        QSet<QString> live;
        for (const Task& t : snapshot) {
            live.insert(t.uid);
        }
        owed.removeIf([&live](const Task& t) { return live.contains(t.uid); });
        snapshot.append(owed);
    }
    // A list the disk refused is kept and written later; its update time goes with it, kept too.
    std::exception_ptr kept;
    try {
        QCoro::Task<> listWrite = db->setTaskList(std::move(snapshot));
        co_await std::move(listWrite);
    } catch (const DatabaseWriteKept&) {
        kept = std::current_exception();
    }
    QCoro::Task<> timeWrite = db->setTaskListUpdateTime(lastUpdate->value());
    co_await std::move(timeWrite);
    if (kept) {
        std::rethrow_exception(kept);
    }
    QCoro::Task<> widget = ECardWidgetMessenger::update();
    co_await std::move(widget);
}

void TaskController::startSave()
{
    TaskBoxWrites::start([this]() { return saveDeadlineListToDb(); }, QStringLiteral("保存待办"));
}

void TaskController::removeCompletedDeadline()
{
    QList<const Task*> done;
    for (const Task& task : m_list->items()) {
        if (task.status == TaskStatus::completed) {
            done.append(&task);
        }
    }
    TaskTombstoneStore::remove(*m_list, done);
    startSave();
}

void TaskController::removeFailedDeadline()
{
    QList<const Task*> failed;
    for (const Task& task : m_list->items()) {
        if (task.type == TaskType::deadline && task.status == TaskStatus::failed) {
            failed.append(&task);
        }
    }
    TaskTombstoneStore::remove(*m_list, failed);
    startSave();
}
