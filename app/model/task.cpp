#include "model/task.h"

#include "model/task_loop_guard.h"
#include "model/task_repeat_step.h"
#include "model/task_uid.h"
#include "utils/change_stamp.h"
#include "utils/clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Bounds of the repeat step. Days are clamped and written back; months and years are clamped
// for the computation only.
constexpr std::int64_t kMaxDays = 400;
constexpr std::int64_t kMaxMonths = 120;
constexpr std::int64_t kMaxYears = 50;

int clampPeriod(std::int64_t value, std::int64_t max)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 1, max));
}

bool isWeekend(const QDate& date)
{
    return date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;
}

}  // namespace

Task::Task(DateTime endTime, DateTime repeatEndsTime, DateTime startTime)
    : endTime(endTime), startTime(startTime), repeatEndsTime(repeatEndsTime)
{
}

// ---- identity and copies ----

void Task::genUid()
{
    uid = newTaskUid();
}

Task Task::pastCopy() const
{
    Task copy = copyWith(summary + QStringLiteral("（过去日程）"), TaskType::fixedlegacy, TaskRepeatType::norepeat, uid);
    copy.repeatWall.reset();
    return copy;
}

Task Task::copyWith(std::optional<QString> summary, std::optional<TaskType> type,
                    std::optional<TaskRepeatType> repeatType, std::optional<QString> fromUid) const
{
    // The implicit copy already has the list rules: each step is a value (copied), attachment
    // records are shared pointers (the same records in a new list), tags and comments are values.
    Task result(*this);
    if (summary) {
        result.summary = std::move(*summary);
    }
    if (type) {
        result.type = *type;
    }
    if (repeatType) {
        result.repeatType = *repeatType;
    }
    if (fromUid) {
        result.fromUid = std::move(*fromUid);
    }
    return result;
}

void Task::copy(const Task& other)
{
    if (this != &other) {
        *this = other;
    }
}

void Task::reset()
{
    const DateTime now = Clock::now();
    genUid();
    status = TaskStatus::deleted;
    description.clear();
    location.clear();
    summary.clear();
    timeSpent = std::chrono::microseconds::zero();
    endTime = DateTime::fromDateAndTime(now.date(), QTime(now.hour(), now.minute()), now.isUtc());
    startTime = endTime;
    type = TaskType::deadline;
    repeatType = TaskRepeatType::norepeat;
    repeatPeriod = 1;
    repeatEndsTime = startTime.startOfDay();
    fromUid.reset();
    subtasks.clear();
    attachments.clear();
    comments.clear();
    tags.clear();
    priority = TaskPriority::normal;
    reminderEnabled = false;
    reminderTime.reset();
    starred = false;
    createdAt = now;
    updatedAt = now;
    courseId.reset();
    repeatWall.reset();
    series.reset();
    doneChangedAt.reset();
    repeatChangedAt.reset();
}

// ---- kind changes ----

void Task::applyKind(TaskType kind)
{
    if (kind == TaskType::fixed) {
        if (!(startTime < endTime)) {
            startTime = endTime - 1h;
        }
    } else {
        startTime = endTime;
    }
    type = kind;
    if (kind == TaskType::remind) {
        reminderEnabled = true;
        reminderTime.reset();
    } else if (kind == TaskType::memo) {
        reminderEnabled = false;
        reminderTime.reset();
    }
}

void Task::normalizeType()
{
    if (type == TaskType::deadline || type == TaskType::fixed) {
        type = startTime < endTime ? TaskType::fixed : TaskType::deadline;
    }
}

// ---- derived values ----

int Task::subtaskDoneCount() const
{
    return static_cast<int>(std::count_if(subtasks.cbegin(), subtasks.cend(),
                                          [](const SubTask& s) { return s.done; }));
}

double Task::subtaskProgress() const
{
    if (subtasks.isEmpty()) {
        return 0.0;
    }
    return static_cast<double>(subtaskDoneCount()) / static_cast<double>(subtasks.size());
}

bool Task::hasUnfinishedSubtasks() const
{
    if (type != TaskType::fixed && type != TaskType::fixedlegacy) {
        return false;
    }
    if (subtasks.isEmpty() || subtaskDoneCount() == subtasks.size()) {
        return false;
    }
    return endTime < Clock::now();
}

const SubTask* Task::nextItineraryStep() const
{
    const SubTask* best = nullptr;
    DateTime bestKey;
    for (const SubTask& step : subtasks) {
        if (step.done || (!step.startTime && !step.endTime)) {
            continue;
        }
        const DateTime key = step.startTime ? *step.startTime : *step.endTime;
        if (!best || key < bestKey) {
            best = &step;
            bestKey = key;
        }
    }
    return best;
}

bool Task::isOverdue() const
{
    return type == TaskType::deadline && endTime < Clock::now();
}

void Task::markEdited()
{
    const DateTime before = sortableUpdatedAt();
    updatedAt = ChangeStamp::after(before);
    stampChangedParts(before, false, false);
}

void Task::markTicked()
{
    const DateTime before = sortableUpdatedAt();
    updatedAt = ChangeStamp::after(before);
    stampChangedParts(before, true, false);
}

void Task::stampChangedParts(const DateTime& before, bool tick, bool rule)
{
    const DateTime stamp = updatedAt.value_or(before);
    if (tick || !doneChangedAt) {
        doneChangedAt = tick ? stamp : before;
    }
    if (rule || !repeatChangedAt) {
        repeatChangedAt = rule ? stamp : before;
    }
}

DateTime Task::sortableUpdatedAt() const
{
    if (updatedAt) {
        return *updatedAt;
    }
    if (createdAt) {
        return *createdAt;
    }
    return endTime;
}

QString Task::endTimeLabel() const
{
    switch (type) {
    case TaskType::memo: return QStringLiteral("时间");
    case TaskType::remind: return QStringLiteral("提醒时刻");
    case TaskType::fixed:
    case TaskType::fixedlegacy: return QStringLiteral("结束时间");
    case TaskType::deadline: break;
    }
    return QStringLiteral("截止时间");
}

// ---- status, repeats and times ----

DateTime Task::reminderAnchor() const
{
    return type == TaskType::fixed || type == TaskType::fixedlegacy ? startTime : endTime;
}

bool Task::startsAfterRepeatEnd() const
{
    // The upkeep asks this of every activity every second, and a local date costs a zone
    // lookup. Dates follow instants, give or take the zone's offset (at most a day, and 14
    // hours more when one value is held in UTC), so values three days apart are decided by
    // their instants alone; an endless repeat never needs a lookup.
    constexpr std::chrono::hours kMargin{72};
    const std::chrono::microseconds gap = repeatEndsTime - startTime;
    if (gap >= kMargin) {
        return false;
    }
    if (gap <= -kMargin) {
        return true;
    }
    return startTime.date() > repeatEndsTime.date();
}

void Task::refreshStatus()
{
    refreshStatus(Clock::now());
}

void Task::refreshStatus(const DateTime& now)
{
    if (status == TaskStatus::completed) {
        return;
    }
    switch (type) {
    case TaskType::deadline:
        if (endTime < now) {
            status = TaskStatus::failed;
        }
        break;
    case TaskType::fixed:
        status = startsAfterRepeatEnd() ? TaskStatus::outdated : TaskStatus::running;
        break;
    case TaskType::remind:
    case TaskType::memo:
        status = TaskStatus::running;
        break;
    case TaskType::fixedlegacy:
        break;
    }
}

void Task::forceRefreshStatus()
{
    if (status == TaskStatus::completed) {
        return;
    }
    if (type == TaskType::deadline) {
        status = endTime < Clock::now() ? TaskStatus::failed : TaskStatus::running;
        return;
    }
    refreshStatus();
}

bool Task::needsAutoArchive() const
{
    return type == TaskType::fixed && repeatType == TaskRepeatType::norepeat && status != TaskStatus::completed
        && status != TaskStatus::deleted && status != TaskStatus::outdated && endTime < Clock::now();
}

int taskRepeatShiftDays(TaskRepeatType repeatType, std::int64_t repeatPeriod, QDate startDate)
{
    int shiftDays = 0;
    switch (repeatType) {
    case TaskRepeatType::norepeat:
        return 0;
    case TaskRepeatType::days:
        return clampPeriod(repeatPeriod, kMaxDays);
    case TaskRepeatType::weekday: {
        QDate next = startDate;
        do {
            next = next.addDays(1);
            ++shiftDays;
        } while (isWeekend(next));
        return shiftDays;
    }
    case TaskRepeatType::month: {
        const int p = clampPeriod(repeatPeriod, kMaxMonths);
        const int day = startDate.day();
        // Months without that day are skipped by further steps; the start month has it, so at
        // most twelve steps return to a month that does.
        QDate month = QDate(startDate.year(), startDate.month(), 1).addMonths(p);
        while (month.daysInMonth() < day) {
            month = month.addMonths(p);
        }
        return static_cast<int>(startDate.daysTo(QDate(month.year(), month.month(), day)));
    }
    case TaskRepeatType::year: {
        const int p = clampPeriod(repeatPeriod, kMaxYears);
        const int day = startDate.day();
        // Only 29 February can be missing; a leap year comes within 400 years.
        QDate month(startDate.year() + p, startDate.month(), 1);
        while (month.daysInMonth() < day) {
            month = QDate(month.year() + p, month.month(), 1);
        }
        return static_cast<int>(startDate.daysTo(QDate(month.year(), month.month(), day)));
    }
    }
    return 0;
}

RepeatWallClock Task::meantWallClock() const
{
    if (repeatWall) {
        bool skippedHere = false;
        const DateTimePair placed = placeOccurrence(repeatWall->start, repeatWall->end, startTime.isUtc(), &skippedHere);
        if (placed.start == startTime && placed.end == endTime) {
            return *repeatWall;
        }
        // The computer that placed it was in another zone, whose clocks skipped the meant times
        // that day (this zone's clock shows them): there the occurrence moved forward, by the
        // length of that zone's skip at either end, and the same wall-clock times travelled
        // here. Trusted as such; here the next step comes back to the meant time of day.
        if (!skippedHere) {
            constexpr std::int64_t kLargestSkip = 3LL * 3600 * 1000 * 1000;
            const std::int64_t startMoved = WallTime::of(startTime).microsecondsSince(repeatWall->start);
            const std::int64_t endMoved = WallTime::of(endTime).microsecondsSince(repeatWall->end);
            if (startMoved >= 0 && endMoved >= 0 && startMoved <= kLargestSkip && endMoved <= kLargestSkip
                && (startMoved > 0 || endMoved > 0)) {
                return *repeatWall;
            }
        }
    }
    return {WallTime::of(startTime), WallTime::of(endTime)};
}

QDate Task::occurrenceDate() const
{
    // Only the start's day: one conversion to local time (each one asks the system for its zone)
    // unless the meant times came with the task.
    return repeatWall ? meantWallClock().start.date : WallTime::of(startTime).date;
}

bool Task::sameRepeatRule(const Task& other) const
{
    if (type != other.type || repeatType != other.repeatType || repeatPeriod != other.repeatPeriod
        || repeatEndsTime.date() != other.repeatEndsTime.date()) {
        return false;
    }
    const RepeatWallClock a = meantWallClock();
    const RepeatWallClock b = other.meantWallClock();
    return a.start.time == b.start.time && a.start.microsecond == b.start.microsecond && a.end.time == b.end.time
        && a.end.microsecond == b.end.microsecond && a.start.date.daysTo(a.end.date) == b.start.date.daysTo(b.end.date);
}

void Task::takeRepeatRule(const Task& other)
{
    Task times(other.endTime, other.repeatEndsTime, other.startTime);
    times.type = other.type;
    times.repeatWall = other.repeatWall;
    times.reminderTime = other.reminderTime;
    const bool activities = type == TaskType::fixed && other.type == TaskType::fixed;
    if (const std::int64_t days = other.occurrenceDate().daysTo(occurrenceDate()); activities && days != 0) {
        times.moveOccurrenceByDays(days);
    }
    type = other.type;
    repeatType = other.repeatType;
    repeatPeriod = other.repeatPeriod;
    repeatEndsTime = other.repeatEndsTime;
    startTime = times.startTime;
    endTime = times.endTime;
    repeatWall = times.repeatWall;
    reminderTime = times.reminderTime;
    repeatChangedAt = other.repeatChangedAt;
}

bool Task::advanceRepeatPeriod()
{
    // Every shift is a whole number of calendar days applied to the wall clock each end was
    // meant to show, and days are counted between dates: an occurrence keeps its time of day
    // across a daylight-saving change, and a monthly or yearly one lands on its day, not a day
    // early.
    if (repeatType == TaskRepeatType::norepeat) {
        return false;
    }
    if (repeatType == TaskRepeatType::days) {
        repeatPeriod = clampPeriod(repeatPeriod, kMaxDays);
    }
    const RepeatWallClock meant = meantWallClock();
    moveOccurrence(meant, taskRepeatShiftDays(repeatType, repeatPeriod, meant.start.date));
    if (startsAfterRepeatEnd()) {
        status = TaskStatus::outdated;
    }
    return true;
}

void Task::moveOccurrenceByDays(std::int64_t days)
{
    moveOccurrence(meantWallClock(), days);
}

void Task::moveOccurrence(const RepeatWallClock& meant, std::int64_t days)
{
    // An end the clocks skip over is placed with the other (placeOccurrence), and the meant
    // times are kept for the next step.
    const bool activity = type == TaskType::fixed || type == TaskType::fixedlegacy;
    const DateTime anchor = reminderAnchor();
    const RepeatWallClock next{meant.start.addDays(days), meant.end.addDays(days)};
    bool moved = false;
    const DateTimePair placed = placeOccurrence(next.start, next.end, startTime.isUtc(), &moved);
    startTime = placed.start;
    endTime = placed.end;
    if (moved) {
        repeatWall = next;
    } else {
        repeatWall.reset();
    }
    if (days != 0) {
        // The steps ticked were those of the occurrence left: another one's are all to do (the
        // ticks stay with the past copy or the completed occurrence the caller keeps).
        for (SubTask& step : subtasks) {
            step.done = false;
        }
    }
    if (!reminderTime && subtasks.isEmpty()) {
        return;
    }
    const WallTime& meantAnchor = activity ? meant.start : meant.end;
    const WallTime& newMeantAnchor = activity ? next.start : next.end;
    const DateTime newAnchor = reminderAnchor();
    if (reminderTime) {
        reminderTime = followOccurrence(*reminderTime, anchor, meantAnchor, newAnchor, newMeantAnchor);
    }
    for (SubTask& step : subtasks) {
        if (step.startTime) {
            step.startTime = followOccurrence(*step.startTime, anchor, meantAnchor, newAnchor, newMeantAnchor);
        }
        if (step.endTime) {
            step.endTime = followOccurrence(*step.endTime, anchor, meantAnchor, newAnchor, newMeantAnchor);
        }
    }
}

DateTime Task::followOccurrence(const DateTime& time, const DateTime& anchor, const WallTime& meantAnchor,
                                const DateTime& newAnchor, const WallTime& newMeantAnchor) const
{
    // A time a whole number of days from the anchor's wall time ("the day before at 20:00" for a
    // 20:00 class) keeps its wall-clock time; any other keeps its length of time from the anchor,
    // so half an hour ahead stays half an hour ahead on the day the clocks change. Such a time
    // lies within the zone's largest change of a whole number of days from the anchor, which
    // leaves most times without a look at the zone.
    constexpr std::int64_t kDay = 86400LL * 1000 * 1000;
    constexpr std::int64_t kSlack = 3LL * 3600 * 1000 * 1000;
    const std::int64_t offset = (time - anchor).count();
    const std::int64_t rest = ((offset % kDay) + kDay) % kDay;
    if (rest <= kSlack || rest >= kDay - kSlack) {
        const std::int64_t days = meantAnchor.date.daysTo(WallTime::of(time).date);
        if (days != 0) {
            const WallTime same{meantAnchor.date.addDays(days), meantAnchor.time, meantAnchor.microsecond};
            if (same.place(time.isUtc()).isAtSameMomentAs(time)) {
                return WallTime{newMeantAnchor.date.addDays(days), newMeantAnchor.time, newMeantAnchor.microsecond}.place(
                    time.isUtc());
            }
        }
    }
    return time.addMicroseconds((newAnchor - anchor).count());
}

QList<DateTimePair> Task::occurrencePiecesOfDay(const DateTime& day) const
{
    QList<DateTimePair> pieces;
    if (type != TaskType::fixed && type != TaskType::fixedlegacy) {
        return pieces;
    }
    const QDate d = day.date();
    if (d < startTime.date()) {
        return pieces;
    }
    if (repeatType == TaskRepeatType::norepeat) {
        if (auto piece = chopDatePeriod(startTime, endTime, day)) {
            pieces.append(*piece);
        }
        return pieces;
    }

    // Walk the occurrences on a scratch task holding only what the repeat arithmetic reads.
    Task walker(endTime, repeatEndsTime, startTime);
    walker.type = type;
    walker.status = status;
    walker.repeatType = repeatType;
    walker.repeatPeriod = repeatPeriod;
    walker.repeatWall = repeatWall;
    int steps = 0;
    while (d >= walker.startTime.date() && walker.status != TaskStatus::outdated) {
        if (++steps > TaskLoopGuard::kMaxSteps) {
            TaskLoopGuard::reportStopped(TaskLoopGuard::dayPeriodsOperation());
            break;
        }
        if (walker.endTime.date() >= d) {
            // A walker that cannot move (a repeating past copy) would yield the same piece on
            // every step until the guard stops it; the day shows it once.
            if (auto piece = chopDatePeriod(walker.startTime, walker.endTime, day);
                piece && (pieces.isEmpty() || !(pieces.last() == *piece))) {
                pieces.append(*piece);
            }
        }
        if (walker.type == TaskType::fixed && walker.status != TaskStatus::outdated) {
            walker.advanceRepeatPeriod();
        }
    }
    return pieces;
}

QList<Period> Task::getPeriodOfDay(const DateTime& day) const
{
    QList<Period> periods;
    const QList<DateTimePair> pieces = occurrencePiecesOfDay(day);
    if (pieces.isEmpty()) {
        return periods;
    }
    const DateTime now = Clock::now();
    periods.reserve(pieces.size());
    for (const DateTimePair& piece : pieces) {
        Period p;
        p.uid = QStringLiteral("1919810");
        p.sourceUid = uid;
        p.type = PeriodType::user;
        p.description = description;
        p.startTime = piece.start;
        p.endTime = piece.end;
        p.location = location;
        p.summary = summary;
        p.lastUpdateTime = now;
        if (type == TaskType::fixedlegacy) {
            p.fromUid = fromUid;
        }
        periods.append(std::move(p));
    }
    return periods;
}

std::optional<DateTimePair> Task::chopDatePeriod(const DateTime& start, const DateTime& end, const DateTime& day)
{
    const QDate s = start.date();
    const QDate e = end.date();
    const QDate d = day.date();
    if (d < s || d > e) {
        return std::nullopt;
    }
    DateTimePair piece{DateTime::fromDateAndTime(d, QTime(0, 0)), DateTime::fromDateAndTime(d.addDays(1), QTime(0, 0))};
    if (d == s) {
        piece.start = DateTime::fromDateAndTime(d, QTime(start.hour(), start.minute()));
    }
    if (d == e) {
        piece.end = DateTime::fromDateAndTime(d, QTime(end.hour(), end.minute()));
    }
    if (piece.start.isAtSameMomentAs(piece.end)) {
        return std::nullopt;
    }
    return piece;
}

std::optional<TaskTimeStatus> Task::timeStatus() const
{
    const DateTime now = Clock::now();
    switch (type) {
    case TaskType::memo:
        return std::nullopt;
    case TaskType::remind:
        if (!(endTime < now)) {
            return TaskTimeStatus{QStringLiteral("距提醒 ") + humanDuration(endTime - now), false};
        }
        return TaskTimeStatus{QStringLiteral("提醒已过 ") + humanDuration(now - endTime), false};
    case TaskType::fixed:
    case TaskType::fixedlegacy:
        if (now < startTime) {
            return TaskTimeStatus{QStringLiteral("距开始 ") + humanDuration(startTime - now), false};
        }
        if (now < endTime) {
            return TaskTimeStatus{QStringLiteral("进行中"), false};
        }
        return TaskTimeStatus{QStringLiteral("已结束 ") + humanDuration(now - endTime), false};
    case TaskType::deadline:
        break;
    }
    if (!(endTime < now)) {
        return TaskTimeStatus{QStringLiteral("剩 ") + humanDuration(endTime - now), false};
    }
    return TaskTimeStatus{QStringLiteral("已超时 ") + humanDuration(now - endTime), true};
}

QString Task::humanDuration(std::chrono::microseconds duration)
{
    const std::int64_t raw = duration.count();
    const std::int64_t us = raw == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                            : (raw < 0 ? -raw : raw);
    constexpr std::int64_t kMinute = 60LL * 1000 * 1000;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    if (us >= kDay) {
        return QStringLiteral("%1 天 %2 小时").arg(us / kDay).arg((us % kDay) / kHour);
    }
    if (us >= kHour) {
        return QStringLiteral("%1 小时 %2 分钟").arg(us / kHour).arg((us % kHour) / kMinute);
    }
    if (us >= kMinute) {
        return QStringLiteral("%1 分钟").arg(us / kMinute);
    }
    return QStringLiteral("不到 1 分钟");
}

DateTime Task::endlessRepeatEnd()
{
    return DateTime::local(2099, 12, 31);
}

bool Task::isRepeatEndless(const DateTime& date)
{
    return !(date < endlessRepeatEnd());
}
