#include "mod/task/task_upkeep_journal.h"

#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_rules.h"
#include "mod/task/task_tombstone_store.h"
#include "model/task_json.h"
#include "utils/change_stamp.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

namespace {

// A change of the wall clock against the time since start smaller than this is the jitter of
// reading the two, not a clock set.
constexpr std::int64_t kClockStepUs = 1000LL * 1000;
// How near a clock set forward must come to where it was before a set back to be its correction.
constexpr std::int64_t kReturnUs = 2LL * 60 * 1000 * 1000;
// Set backs remembered for their correction.
constexpr size_t kSetBacksKept = 8;
// How long a judgement is kept: a clock found wrong later than that keeps what it judged.
constexpr std::int64_t kKeptUs = 14LL * 24 * 3600 * 1000 * 1000;

// Whether two tasks hold the same, field by field, in the one form that writes every field.
bool sameTask(const Task& a, const Task& b)
{
    return TaskJson::taskToJson(a) == TaskJson::taskToJson(b);
}

}  // namespace

namespace {

TaskUpkeepJournal* g_installedJournal = nullptr;

}  // namespace

TaskUpkeepJournal& TaskUpkeepJournal::instance()
{
    static TaskUpkeepJournal journal;
    return g_installedJournal ? *g_installedJournal : journal;
}

void TaskUpkeepJournal::install(TaskUpkeepJournal* journal)
{
    g_installedJournal = journal;
}

void TaskUpkeepJournal::reset()
{
    m_records.clear();
    m_kept.clear();
    m_ticksLeft.clear();
    m_setBacks.clear();
    m_deletedCopies.clear();
    m_offsetUs.reset();
}

void TaskUpkeepJournal::prune()
{
    const std::int64_t oldest = Clock::elapsed().count() - kKeptUs;
    while (!m_records.empty() && m_records.front().bootUs < oldest) {
        m_records.pop_front();
    }
    std::erase_if(m_kept, [oldest](const KeptCopy& k) { return k.bootUs < oldest; });
    std::erase_if(m_ticksLeft, [oldest](const TicksLeft& t) { return t.bootUs < oldest; });
}

bool TaskUpkeepJournal::worthKeeping(const DateTime& end)
{
    // A moment further back than the journal keeps could only come ahead again by a clock set
    // back further than it answers for (a catch-up over years leaves no record of each copy).
    return !(end < Clock::now().addMicroseconds(-kKeptUs));
}

void TaskUpkeepJournal::noteFailed(const Task& deadline)
{
    if (!worthKeeping(deadline.endTime)) {
        return;
    }
    m_records.push_back({Kind::failed, deadline.uid, {}, Clock::elapsed().count(), {}, deadline.endTime, std::nullopt});
}

void TaskUpkeepJournal::noteCopy(const Task& copy, const Task& before)
{
    if (!worthKeeping(copy.endTime)) {
        return;
    }
    m_records.push_back(
        {Kind::copy, copy.uid, before.uid, Clock::elapsed().count(), before.meantWallClock().start.date, copy.endTime, before});
}

void TaskUpkeepJournal::noteSpawned(const Task& occurrence)
{
    m_records.push_back({Kind::spawned, occurrence.uid, {}, Clock::elapsed().count(), {}, occurrence.endTime, occurrence});
}

std::optional<TaskUpkeepJournal::TakenCopy> TaskUpkeepJournal::takeCopy(const QString& activityUid, const QDate& date)
{
    if (m_kept.empty()) {
        return std::nullopt;
    }
    const auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptCopy& k) {
        return k.date == date && k.activityUid == activityUid && !k.madeAgain;
    });
    if (found == m_kept.end()) {
        return std::nullopt;
    }
    TakenCopy taken{found->uid, std::nullopt, found->deleted, found->made, found->edited,
                    found->copy ? found->copy->timeSpent : found->timeSpent};
    if (found->copy && !found->returned) {
        // Kept for the clock's return: the copy then comes back as it was.
        found->madeAgain = true;
        return taken;
    }
    taken.asItWas = std::move(found->copy);
    m_kept.erase(found);
    return taken;
}

namespace {

// Steps the student ticked on `later` stay ticked on `kept`: whichever copy of an occurrence the
// journal keeps, it never takes a tick back.
void keepTicks(Task& kept, const Task& later)
{
    for (SubTask& step : kept.subtasks) {
        const auto same = std::find_if(later.subtasks.cbegin(), later.subtasks.cend(),
                                       [&step](const SubTask& s) { return s.uid == step.uid; });
        if (same != later.subtasks.cend() && same->done) {
            step.done = true;
        }
    }
}

}  // namespace

void TaskUpkeepJournal::keepCopy(KeptCopy kept)
{
    kept.bootUs = Clock::elapsed().count();
    const auto same = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptCopy& k) {
        return k.date == kept.date && k.activityUid == kept.activityUid;
    });
    if (same != m_kept.end()) {
        if (same->copy && kept.copy) {
            // Taken back again before the clock returned: the copy as it first was stays, with
            // the steps ticked since.
            keepTicks(*same->copy, *kept.copy);
            same->madeAgain = false;
            same->returned = false;
            same->setBackBootUs = kept.setBackBootUs;
            same->uid = kept.uid;
            return;
        }
        m_kept.erase(same);
    }
    m_kept.push_back(std::move(kept));
}

void TaskUpkeepJournal::copyTakenBack(const QString& activityUid, const QDate& date, const Task& made, const Task& copy)
{
    KeptCopy kept{activityUid, date, copy.uid, std::nullopt, 0, false, false, 0, false, std::nullopt, std::nullopt,
                  copy.timeSpent};
    // The time booked on the copy is no edit of the student's: it goes to the copy made again
    // with the time the activity books on the occurrence until the roll.
    Task madeWithTime = made;
    madeWithTime.timeSpent = copy.timeSpent;
    if (copy.status == TaskStatus::deleted) {
        kept.deleted = true;
    } else if (!sameTask(madeWithTime, copy)) {
        kept.made = std::move(madeWithTime);
        kept.edited = copy;
    }
    keepCopy(std::move(kept));
    const QString uid = copy.uid;
    std::erase_if(m_records, [&uid](const Record& r) { return r.kind == Kind::copy && r.uid == uid; });
    m_deletedCopies.remove(uid);
}

void TaskUpkeepJournal::holdCopy(const QString& activityUid, const QDate& date, const QString& uid)
{
    const bool kept = std::any_of(m_kept.cbegin(), m_kept.cend(), [&](const KeptCopy& k) {
        return k.date == date && k.activityUid == activityUid && !k.madeAgain;
    });
    if (!kept) {
        keepCopy({activityUid, date, uid, std::nullopt, 0, false, false, 0, false, std::nullopt, std::nullopt, {}});
    }
}

void TaskUpkeepJournal::noteDeletedCopies(const TaskList& list)
{
    if (m_records.empty()) {
        return;
    }
    for (const Task& t : list.items()) {
        if (t.type == TaskType::fixedlegacy && t.status == TaskStatus::deleted) {
            const bool made = std::any_of(m_records.cbegin(), m_records.cend(),
                                          [&t](const Record& r) { return r.kind == Kind::copy && r.uid == t.uid; });
            if (made) {
                m_deletedCopies.insert(t.uid);
            }
        }
    }
}

std::vector<std::pair<QDate, QString>> TaskUpkeepJournal::copiesDeleted(const QString& activityUid, const QDate& from) const
{
    std::vector<std::pair<QDate, QString>> out;
    if (m_deletedCopies.isEmpty()) {
        return out;
    }
    for (const Record& r : m_records) {
        if (r.kind == Kind::copy && r.activityUid == activityUid && !(r.occurrenceDate < from)
            && m_deletedCopies.contains(r.uid)) {
            out.emplace_back(r.occurrenceDate, r.uid);
        }
    }
    return out;
}

void TaskUpkeepJournal::redoCopyEdit(Task& copy, const TakenCopy& taken)
{
    if (!taken.made || !taken.edited) {
        return;
    }
    TaskEditRules::writeEditResult(copy, *taken.made, *taken.edited, Clock::now(), TaskTimeRules::_defaultLead(copy));
}

void TaskUpkeepJournal::editLanded(const QString& activityUid, const QDate& date)
{
    for (KeptCopy& k : m_kept) {
        if (k.activityUid == activityUid && !(k.date < date)) {
            k.copy.reset();
        }
    }
    std::erase_if(m_kept, [](const KeptCopy& k) { return !k.copy && k.madeAgain; });
}

bool TaskUpkeepJournal::tookBack(const QString& activityUid, const QDate& from, const QDate& until) const
{
    return std::any_of(m_kept.cbegin(), m_kept.cend(), [&](const KeptCopy& k) {
        return k.copy && k.activityUid == activityUid && !(k.date < from) && k.date < until;
    });
}

namespace {

// What an occurrence of an activity is made of, beyond its date: both ends, the meant wall
// times, the reminder and the steps' times.
bool sameOccurrence(const Task& a, const Task& b)
{
    if (a.startTime != b.startTime || a.endTime != b.endTime || a.repeatWall != b.repeatWall
        || a.reminderTime != b.reminderTime || a.subtasks.size() != b.subtasks.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.subtasks.size(); ++i) {
        const SubTask& x = a.subtasks[i];
        const SubTask& y = b.subtasks[i];
        if (x.uid != y.uid || x.startTime != y.startTime || x.endTime != y.endTime) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// The ticks of the steps as they were on the occurrence `then` stands at.
void takeTicks(Task& live, const Task& then)
{
    for (SubTask& step : live.subtasks) {
        const auto was = std::find_if(then.subtasks.cbegin(), then.subtasks.cend(),
                                      [&step](const SubTask& s) { return s.uid == step.uid; });
        step.done = was != then.subtasks.cend() && was->done;
    }
}

}  // namespace

bool TaskUpkeepJournal::onTheRepeatOf(const Task& live, const Task& then)
{
    Task walker = then;
    walker.repeatType = live.repeatType;
    walker.repeatPeriod = live.repeatPeriod;
    const QDate target = live.occurrenceDate();
    for (int steps = 0; walker.occurrenceDate() < target && steps < 400; ++steps) {
        if (!walker.advanceRepeatPeriod()) {
            break;
        }
    }
    return walker.occurrenceDate() == target;
}

void TaskUpkeepJournal::keepTicksOf(const Task& activity)
{
    TicksLeft left{activity.uid, activity.occurrenceDate(), {}, Clock::elapsed().count()};
    for (const SubTask& step : activity.subtasks) {
        if (step.done) {
            left.stepUids.insert(step.uid);
        }
    }
    std::erase_if(m_ticksLeft, [&left](const TicksLeft& t) { return t.activityUid == left.activityUid && t.date == left.date; });
    if (!left.stepUids.isEmpty()) {
        m_ticksLeft.push_back(std::move(left));
    }
}

void TaskUpkeepJournal::giveTicksBack(Task& activity)
{
    if (m_ticksLeft.empty()) {
        return;
    }
    const QDate date = activity.occurrenceDate();
    const auto found = std::find_if(m_ticksLeft.begin(), m_ticksLeft.end(), [&](const TicksLeft& t) {
        return t.activityUid == activity.uid && t.date == date;
    });
    if (found == m_ticksLeft.end()) {
        return;
    }
    for (SubTask& step : activity.subtasks) {
        if (found->stepUids.contains(step.uid)) {
            step.done = true;
        }
    }
    m_ticksLeft.erase(found);
}

void TaskUpkeepJournal::foldBack(Task& live, const Task& then)
{
    const QDate from = live.meantWallClock().start.date;
    const QDate to = then.meantWallClock().start.date;
    if (from == to) {
        return;
    }
    TaskUpkeepJournal& journal = instance();
    journal.keepTicksOf(live);
    // The earlier of the two, stepped on by the repeat to the date of the later one: when it
    // comes out as the later one is, no change of the occurrences' shape lies between.
    Task walker = to < from ? then : live;
    const Task& later = to < from ? live : then;
    walker.repeatType = later.repeatType;
    walker.repeatPeriod = later.repeatPeriod;
    const QDate laterOn = later.meantWallClock().start.date;
    for (int steps = 0; walker.meantWallClock().start.date < laterOn && steps < 400; ++steps) {
        if (!walker.advanceRepeatPeriod()) {
            break;
        }
    }
    if (walker.meantWallClock().start.date == laterOn && sameOccurrence(walker, later)) {
        live.startTime = then.startTime;
        live.endTime = then.endTime;
        live.repeatWall = then.repeatWall;
        live.reminderTime = then.reminderTime;
        for (qsizetype i = 0; i < live.subtasks.size(); ++i) {
            live.subtasks[i].startTime = then.subtasks[i].startTime;
            live.subtasks[i].endTime = then.subtasks[i].endTime;
        }
    } else {
        live.moveOccurrenceByDays(from.daysTo(to));
    }
    // Back on that occurrence, its steps stand as they stood there; the ones ticked since were
    // another occurrence's, kept for the roll's return to it.
    takeTicks(live, then);
    journal.giveTicksBack(live);
}

bool TaskUpkeepJournal::beginPass(TaskList& list)
{
    const std::int64_t sinceBoot = Clock::elapsed().count();
    const std::int64_t offset = Clock::now().microsecondsSinceEpoch() - sinceBoot;
    bool changed = false;
    if (m_offsetUs) {
        const std::int64_t step = offset - *m_offsetUs;
        if (step < -kClockStepUs) {
            if (m_setBacks.size() == kSetBacksKept) {
                m_setBacks.erase(m_setBacks.begin());
            }
            m_setBacks.push_back({*m_offsetUs, sinceBoot});
            changed = takeBackSetBack(list, Clock::now());
        } else if (step > kClockStepUs) {
            changed = takeBackSetForward(list, offset);
        }
    }
    m_offsetUs = offset;
    prune();
    changed = restoreKeptCopies(list, Clock::now(), std::nullopt) || changed;
    return changed;
}

bool TaskUpkeepJournal::restoreKeptCopies(TaskList& list, const DateTime& now, std::optional<std::int64_t> returnedSince)
{
    // On the clock's return from a set back: every copy it took, as it was. Otherwise: a copy
    // whose occurrence is over again although the activity was moved past it without a roll.
    const auto due = [&](const KeptCopy& k) {
        if (!k.copy) {
            return false;
        }
        if (returnedSince) {
            return k.setBackBootUs >= *returnedSince;
        }
        return !k.madeAgain && k.copy->endTime < now;
    };
    if (std::none_of(m_kept.cbegin(), m_kept.cend(), due)) {
        return false;
    }
    bool changed = false;
    std::vector<Task> back;
    std::erase_if(m_kept, [&](KeptCopy& k) {
        if (!due(k)) {
            return false;
        }
        std::vector<Task>& items = list.items();
        const auto live = std::find_if(items.cbegin(), items.cend(), [&k](const Task& t) { return t.uid == k.activityUid; });
        if (live == items.cend() || live->type != TaskType::fixed) {
            // Its activity is gone: so is the copy, as the upkeep drops it.
            return true;
        }
        if (!(k.copy->endTime < now) || !(k.date < live->meantWallClock().start.date)) {
            // The roll comes to it, and takes it as it was once the clock has returned. A copy of
            // its uid that a peer sent back meanwhile waits for the roll too: until then the
            // activity itself is that day's occurrence.
            k.returned = k.returned || returnedSince.has_value();
            return false;
        }
        const auto again = std::find_if(items.begin(), items.end(), [&k](const Task& t) { return t.uid == k.uid; });
        if (again != items.end()) {
            // The copy made again holds the time booked on the activity while the clock was
            // behind, besides the copy's own: that time ran on the occurrence the activity is on.
            const std::chrono::microseconds since = again->timeSpent - k.copy->timeSpent;
            if (since > std::chrono::microseconds::zero()) {
                items[size_t(live - items.cbegin())].timeSpent += since;
            }
            keepTicks(*k.copy, *again);
            if (!sameTask(*k.copy, *again)) {
                // The copy made while the clock was behind may have reached other computers
                // already: the one as it was replaces it there too only as a change made after it.
                k.copy->updatedAt = ChangeStamp::after(again->updatedAt ? again->updatedAt : again->createdAt, now);
            }
            *again = std::move(*k.copy);
            changed = true;
            return true;
        }
        const bool another = std::any_of(items.cbegin(), items.cend(), [&k](const Task& t) {
            return t.type == TaskType::fixedlegacy && t.fromUid == k.activityUid && t.occurrenceDate() == k.date;
        });
        if (!another) {
            // Otherwise a peer's copy of that occurrence stands for it.
            back.push_back(std::move(*k.copy));
        }
        return true;
    });
    if (!back.empty()) {
        list.addAll(std::move(back));
        changed = true;
    }
    return changed;
}

bool TaskUpkeepJournal::takeBackSetBack(TaskList& list, const DateTime& now)
{
    std::vector<Task>& items = list.items();
    QHash<QString, size_t> at;
    at.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        at.insert(items[i].uid, i);
    }
    bool changed = false;
    // The copies to take back, by activity, earliest occurrence first.
    std::map<QString, std::vector<const Record*>> copiesOf;
    std::vector<const Record*> done;
    for (const Record& r : m_records) {
        const auto found = at.constFind(r.uid);
        if (found == at.constEnd()) {
            continue;
        }
        Task& task = items[*found];
        if (r.kind == Kind::failed) {
            if (task.type == TaskType::deadline && task.status == TaskStatus::failed && task.endTime == r.end
                && !(task.endTime < now)) {
                task.status = TaskStatus::running;
                done.push_back(&r);
                changed = true;
            }
        } else if (r.kind == Kind::copy) {
            if (task.type == TaskType::fixedlegacy && task.fromUid == r.activityUid && !(task.endTime < now)) {
                copiesOf[r.activityUid].push_back(&r);
            }
        }
    }
    QSet<QString> takenCopies;
    for (auto& [activityUid, records] : copiesOf) {
        const auto liveAt = at.constFind(activityUid);
        if (liveAt == at.constEnd()) {
            continue;
        }
        Task& live = items[*liveAt];
        // A ticked activity rolls no more: the tick is the student's, on the occurrence it stands
        // on, and moving it back would put it on a day it was not made for (and apart from the
        // same tick on the other computers, which no sync would mend). Its copies stay.
        if (live.type != TaskType::fixed || live.repeatType == TaskRepeatType::norepeat || live.status == TaskStatus::completed) {
            continue;
        }
        std::sort(records.begin(), records.end(),
                  [](const Record* a, const Record* b) { return a->occurrenceDate < b->occurrenceDate; });
        // Back to the earliest of them that is an occurrence under the rule the activity has now
        // (a save may have changed it since): the roll goes on from there over the days of that
        // rule. A copy of an occurrence of the rule before waits to come back once it is over.
        const auto target = std::find_if(records.cbegin(), records.cend(),
                                          [&live](const Record* r) { return onTheRepeatOf(live, *r->made); });
        if (target != records.cend()) {
            foldBack(live, *(*target)->made);
        }
        for (const Record* r : records) {
            const Task& copy = items[at.value(r->uid)];
            keepCopy({activityUid, r->occurrenceDate, copy.uid, copy, Clock::elapsed().count(), false, false, 0, false,
                      std::nullopt, std::nullopt, {}});
            takenCopies.insert(copy.uid);
            done.push_back(r);
        }
        changed = true;
    }
    if (!takenCopies.isEmpty()) {
        // Past copies leave without tombstones, as when the upkeep drops them.
        list.removeWhere(
            [&takenCopies](const Task& t) { return t.type == TaskType::fixedlegacy && takenCopies.contains(t.uid); });
    }
    if (!done.empty()) {
        const QSet<const Record*> gone(done.cbegin(), done.cend());
        std::erase_if(m_records, [&gone](const Record& r) { return gone.contains(&r); });
    }
    return changed;
}

bool TaskUpkeepJournal::takeBackSetForward(TaskList& list, std::int64_t offsetUs)
{
    // The latest set back this one returns from, if any.
    const auto returned = std::find_if(m_setBacks.rbegin(), m_setBacks.rend(), [offsetUs](const SetBack& b) {
        return std::abs(b.offsetBeforeUs - offsetUs) <= kReturnUs;
    });
    if (returned == m_setBacks.rend()) {
        return false;
    }
    const std::int64_t behindSince = returned->bootUs;
    m_setBacks.erase(std::prev(returned.base()), m_setBacks.end());
    bool changed = restoreKeptCopies(list, Clock::now(), behindSince);
    QHash<QString, const Record*> spawned;
    for (const Record& r : m_records) {
        if (r.kind == Kind::spawned && r.bootUs >= behindSince) {
            spawned.insert(r.uid, &r);
        }
    }
    if (spawned.isEmpty()) {
        // The copies brought back are a change of the list all the same: it is stored.
        return changed;
    }
    QSet<const Record*> done;
    QList<const Task*> madeBehind;
    for (Task& task : list.items()) {
        const auto found = spawned.constFind(task.uid);
        if (found == spawned.constEnd()) {
            continue;
        }
        const Record& r = **found;
        // When it was made, by the clock read now.
        const DateTime madeAt = DateTime::fromMicrosecondsSinceEpoch(r.bootUs + offsetUs);
        if (!(task.endTime < madeAt) || (task.status != TaskStatus::running && task.status != TaskStatus::failed)) {
            continue;
        }
        Task untouched = *r.made;
        untouched.status = task.status;
        if (!sameTask(untouched, task)) {
            continue;
        }
        madeBehind.append(&task);
        done.insert(&r);
        changed = true;
    }
    // Out with their tombstones, but the repeats they follow are not ended: the tick goes on again
    // once its next occurrence is made by the clock set right.
    TaskTombstoneStore::remove(list, madeBehind, false);
    if (!done.isEmpty()) {
        std::erase_if(m_records, [&done](const Record& r) { return done.contains(&r); });
    }
    return changed;
}
