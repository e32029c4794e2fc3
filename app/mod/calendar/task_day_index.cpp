#include "mod/calendar/task_day_index.h"

#include "model/repeat_wall_clock.h"
#include "model/task_loop_guard.h"
#include "model/task_repeat_step.h"
#include "utils/clock.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

namespace {

int monthKey(QDate d)
{
    return d.year() * 12 + d.month() - 1;
}

// One occurrence of an activity: the wall-clock dates and times of its ends.
struct Span {
    QDate startDate;
    QDate endDate;
    QTime startClock;
    QTime endClock;

    static Span of(const DateTime& start, const DateTime& end)
    {
        return {start.date(), end.date(), start.time(), end.time()};
    }
};

// The local midnights of the days of one month and of the day after it, each converted once,
// and local wall-clock times of those days.
class Midnights {
public:
    explicit Midnights(QDate first, int days) : m_first(first)
    {
        m_midnights.reserve(static_cast<size_t>(days + 1));
        for (int i = 0; i <= days; ++i) {
            m_midnights.push_back(DateTime::fromDateAndTime(first.addDays(i), QTime(0, 0)));
        }
    }

    const DateTime& at(QDate d) const { return m_midnights[static_cast<size_t>(m_first.daysTo(d))]; }

    // DateTime::fromDateAndTime(d, hour:minute), asking the zone only on a day on which the clocks
    // change: on any other day its two midnights lie 24 hours apart and the time adds to midnight.
    DateTime localAt(QDate d, int hour, int minute) const
    {
        const size_t i = static_cast<size_t>(m_first.daysTo(d));
        const DateTime& midnight = m_midnights[i];
        if (m_midnights[i + 1].microsecondsSinceEpoch() - midnight.microsecondsSinceEpoch() == kDayUs) {
            return midnight.addSeconds((hour * 60 + minute) * 60);
        }
        return DateTime::fromDateAndTime(d, QTime(hour, minute));
    }

private:
    static constexpr std::int64_t kDayUs = 86400LL * 1000000;
    QDate m_first;
    std::vector<DateTime> m_midnights;
};

// Task::chopDatePeriod for a span whose dates and times are known: the part of the span on `d`,
// to the minute; none when empty.
std::optional<DateTimePair> chop(const Span& s, QDate d, const Midnights& midnights)
{
    if (d < s.startDate || d > s.endDate) {
        return std::nullopt;
    }
    DateTimePair piece{midnights.at(d), midnights.at(d.addDays(1))};
    if (d == s.startDate) {
        piece.start = midnights.localAt(d, s.startClock.hour(), s.startClock.minute());
    }
    if (d == s.endDate) {
        piece.end = midnights.localAt(d, s.endClock.hour(), s.endClock.minute());
    }
    if (piece.start.isAtSameMomentAs(piece.end)) {
        return std::nullopt;
    }
    return piece;
}

// What Task::getPeriodOfDay makes of one piece.
Period periodOf(const Task& task, const DateTimePair& piece, const DateTime& now)
{
    Period p;
    p.uid = QStringLiteral("1919810");
    p.sourceUid = task.uid;
    p.type = PeriodType::user;
    p.description = task.description;
    p.startTime = piece.start;
    p.endTime = piece.end;
    p.location = task.location;
    p.summary = task.summary;
    p.lastUpdateTime = now;
    if (task.type == TaskType::fixedlegacy) {
        p.fromUid = task.fromUid;
    }
    return p;
}

// Whether the local clock runs 24 hours from a date's midnight to the next one (no clock change
// on that day), each date asked of the zone once for all the walks of one index.
class RegularDays {
public:
    bool regular(QDate d)
    {
        const auto it = m_regular.find(d.toJulianDay());
        if (it != m_regular.end()) {
            return it->second;
        }
        const bool regular = midnight(d.addDays(1)) - midnight(d) == kDayUs;
        m_regular.emplace(d.toJulianDay(), regular);
        return regular;
    }

private:
    static constexpr std::int64_t kDayUs = 86400LL * 1000000;

    std::int64_t midnight(QDate d)
    {
        const auto it = m_midnights.find(d.toJulianDay());
        if (it != m_midnights.end()) {
            return it->second;
        }
        const std::int64_t us = DateTime::fromDateAndTime(d, QTime(0, 0)).microsecondsSinceEpoch();
        m_midnights.emplace(d.toJulianDay(), us);
        return us;
    }

    std::unordered_map<qint64, bool> m_regular;
    std::unordered_map<qint64, std::int64_t> m_midnights;
};

// The occurrences of a repeating activity, walked as Task::occurrencePiecesOfDay walks them (the
// steps of Task::advanceRepeatPeriod, at most TaskLoopGuard::kMaxSteps of them) but once for
// every day asked, over wall-clock dates: the zone is asked only on days the clocks change.
class Walk {
public:
    explicit Walk(const Task& task)
        : m_type(task.type),
          m_repeatType(task.repeatType),
          m_repeatPeriod(task.repeatPeriod),
          m_meant(task.meantWallClock()),
          m_utc(task.startTime.isUtc()),
          m_placed(DateTimePair{task.startTime, task.endTime}),
          m_repeatEnds(task.repeatEndsTime),
          m_repeatEndsDate(task.repeatEndsTime.date())
    {
        if (task.status == TaskStatus::outdated) {
            m_done = true;
            return;
        }
        m_positions.push_back(Span::of(task.startTime, task.endTime));
        if (m_type != TaskType::fixed) {
            // A past copy never moves: the day-by-day walk repeats its one occurrence until the
            // guard stops it, on every day from its start.
            m_done = true;
            m_stoppedFrom = m_positions.front().startDate;
        }
    }

    // Walks on until an occurrence starts after `until`.
    void extendTo(QDate until, RegularDays& zone)
    {
        while (!m_done && m_positions.back().startDate <= until) {
            const qint64 shift = taskRepeatShiftDays(m_repeatType, m_repeatPeriod, m_meant.start.date);
            m_meant = {m_meant.start.addDays(shift), m_meant.end.addDays(shift)};
            const Span next = place(zone);
            if (startsAfterRepeatEnd()) {
                m_done = true;
                break;
            }
            if (static_cast<int>(m_positions.size()) >= TaskLoopGuard::kMaxSteps) {
                // The day-by-day walk stops here, on every day this occurrence has begun by.
                m_done = true;
                m_stoppedFrom = next.startDate;
                break;
            }
            m_positions.push_back(next);
        }
    }

    const std::vector<Span>& positions() const { return m_positions; }

    // Reports the stop once, when a day the stop applies to is first laid out.
    void reportStopIfReached(QDate last)
    {
        if (m_stoppedFrom.isValid() && !m_reported && m_stoppedFrom <= last) {
            m_reported = true;
            TaskLoopGuard::reportStopped(TaskLoopGuard::dayPeriodsOperation());
        }
    }

private:
    // Task::advanceRepeatPeriod's placing of the meant wall clock, asking the zone only when a
    // clock change falls on the day of either end: on any other day each end shows its meant
    // time.
    Span place(RegularDays& zone)
    {
        if (m_utc || (zone.regular(m_meant.start.date) && zone.regular(m_meant.end.date))) {
            m_placed.reset();
            return {m_meant.start.date, m_meant.end.date, m_meant.start.time, m_meant.end.time};
        }
        m_placed = placeOccurrence(m_meant.start, m_meant.end, false);
        return Span::of(m_placed->start, m_placed->end);
    }
    DateTime placedStart() const { return m_placed ? m_placed->start : m_meant.start.place(m_utc); }

    // Task::startsAfterRepeatEnd for the current start. It decides by the instants when they
    // are three days apart and by the dates otherwise; dates four or more days apart are ordered
    // as their instants are, so only a start near the end is converted.
    bool startsAfterRepeatEnd() const
    {
        const qint64 days = m_repeatEndsDate.daysTo(m_placed ? m_placed->start.date() : m_meant.start.date);
        if (days >= 4) {
            return true;
        }
        if (days <= -4) {
            return false;
        }
        constexpr std::chrono::hours kMargin{72};
        const DateTime start = placedStart();
        const std::chrono::microseconds gap = m_repeatEnds - start;
        if (gap >= kMargin) {
            return false;
        }
        if (gap <= -kMargin) {
            return true;
        }
        return start.date() > m_repeatEndsDate;
    }

    TaskType m_type;
    TaskRepeatType m_repeatType;
    std::int64_t m_repeatPeriod;  // as stored: clamped by the step, never narrowed first
    RepeatWallClock m_meant;                // the present occurrence as the wall clock means it
    bool m_utc;
    std::optional<DateTimePair> m_placed;  // where it lies, when the zone had to be asked
    DateTime m_repeatEnds;
    QDate m_repeatEndsDate;
    std::vector<Span> m_positions;
    bool m_done = false;
    QDate m_stoppedFrom;
    bool m_reported = false;
};

struct Piece {
    int task;
    DateTimePair span;
};

// The pieces of the days of one month: those of day n (from 0) are pieces[dayStart[n]] up to
// pieces[dayStart[n + 1]], by start.
struct MonthPieces {
    std::vector<Piece> pieces;
    std::vector<int> dayStart;

    std::span<const Piece> on(int day) const
    {
        const auto from = static_cast<size_t>(dayStart[static_cast<size_t>(day)]);
        const auto to = static_cast<size_t>(dayStart[static_cast<size_t>(day) + 1]);
        return std::span<const Piece>(pieces.data() + from, to - from);
    }
};

struct Activity {
    int task;
    DateTime start;
    DateTime end;
    std::optional<Span> span;    // read on the first month the activity may touch
    std::unique_ptr<Walk> walk;  // repeating activities only

    const Span& dates()
    {
        if (!span) {
            span = Span::of(start, end);
        }
        return *span;
    }
};

// A piece as the month's layout finds it, with its day of the month (from 0).
struct Found {
    int day;
    Piece piece;
};

// Orders a short run of pieces by start, equal starts keeping their order.
void sortByStart(Piece* first, Piece* last)
{
    // A day with no piece may hand over the null data of an empty list: nothing is stepped from it.
    if (last - first < 2) {
        return;
    }
    auto later = [](const Piece& a, const Piece& b) { return a.span.start < b.span.start; };
    if (last - first > 32) {
        std::stable_sort(first, last, later);
        return;
    }
    for (Piece* i = first + 1; i < last; ++i) {
        if (!later(*i, *(i - 1))) {
            continue;
        }
        Piece moving = std::move(*i);
        Piece* j = i;
        do {
            *j = std::move(*(j - 1));
            --j;
        } while (j > first && later(moving, *(j - 1)));
        *j = std::move(moving);
    }
}

}  // namespace

struct TaskDayIndex::State {
    const std::vector<Task>* tasks = nullptr;
    size_t size = 0;
    QHash<QDate, QList<int>> deadlines;
    std::vector<Activity> activities;
    // Month key → the pieces of the days of that month.
    std::unordered_map<int, MonthPieces> months;
    RegularDays zone;
    // Set when the list changed: the next query reads it again.
    bool stale = false;
    // Kept from one reading of the list to the next, so that the memory of a layout is reused
    // rather than given back and asked for again on every change.
    std::vector<Found> scratch;
    std::vector<MonthPieces> spareMonths;
    static constexpr size_t kSpareMonths = 6;

    void build(const std::vector<Task>& list)
    {
        deadlines.clear();
        activities.clear();
        for (auto& [key, month] : months) {
            if (spareMonths.size() < kSpareMonths) {
                spareMonths.push_back(std::move(month));
            }
        }
        months.clear();
        zone = RegularDays();
        stale = false;
        tasks = &list;
        size = list.size();
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            const Task& t = list[static_cast<size_t>(i)];
            if (isOpenDeadline(t)) {
                deadlines[t.endTime.date()].append(i);
            } else if (isCalendarActivity(t)) {
                Activity a{i, t.startTime, t.endTime, std::nullopt, nullptr};
                if (t.repeatType != TaskRepeatType::norepeat) {
                    a.walk = std::make_unique<Walk>(t);
                }
                activities.push_back(std::move(a));
            }
        }
        for (auto it = deadlines.begin(); it != deadlines.end(); ++it) {
            std::stable_sort(it->begin(), it->end(), [&list](int a, int b) {
                return list[static_cast<size_t>(a)].endTime < list[static_cast<size_t>(b)].endTime;
            });
        }
    }

    std::span<const Piece> piecesOn(QDate day)
    {
        const int key = monthKey(day);
        auto it = months.find(key);
        if (it == months.end()) {
            it = months.emplace(key, layOutMonth(QDate(day.year(), day.month(), 1))).first;
        }
        return it->second.on(day.day() - 1);
    }

    MonthPieces layOutMonth(QDate first)
    {
        const int dayCount = first.daysInMonth();
        const QDate last = first.addDays(dayCount - 1);
        const Midnights midnights(first, dayCount);
        // Activities that end two days before the month's first midnight or start two days after
        // its last cannot touch it, whatever the zone's offsets: their dates are not read.
        constexpr std::int64_t kMarginUs = 2 * 86400LL * 1000000;
        const std::int64_t opens = midnights.at(first).microsecondsSinceEpoch() - kMarginUs;
        const std::int64_t closes = midnights.at(last.addDays(1)).microsecondsSinceEpoch() + kMarginUs;

        // The pieces in the order they are found, each with its day; the latest of each day.
        std::vector<Found>& found = scratch;
        found.clear();
        std::vector<int> latest(static_cast<size_t>(dayCount), -1);
        auto place = [&](int task, const Span& span) {
            const QDate from = std::max(first, span.startDate);
            const QDate to = std::min(last, span.endDate);
            for (QDate d = from; d <= to; d = d.addDays(1)) {
                std::optional<DateTimePair> piece = chop(span, d, midnights);
                if (!piece) {
                    continue;
                }
                const int day = d.day() - 1;
                int& previous = latest[static_cast<size_t>(day)];
                // Equal pieces of one task in a row show once, as the day-by-day walk keeps them.
                if (previous >= 0) {
                    const Piece& p = found[static_cast<size_t>(previous)].piece;
                    if (p.task == task && p.span == *piece) {
                        continue;
                    }
                }
                previous = static_cast<int>(found.size());
                found.push_back(Found{day, Piece{task, *piece}});
            }
        };
        for (Activity& a : activities) {
            if (!a.walk) {
                if (a.end.microsecondsSinceEpoch() < opens || a.start.microsecondsSinceEpoch() >= closes) {
                    continue;
                }
                place(a.task, a.dates());
                continue;
            }
            a.walk->extendTo(last, zone);
            const std::vector<Span>& positions = a.walk->positions();
            // Both ends move forward with every occurrence: skip those that ended before the month.
            auto from = std::partition_point(positions.begin(), positions.end(),
                                             [&first](const Span& s) { return s.endDate < first; });
            for (auto p = from; p != positions.end() && p->startDate <= last; ++p) {
                place(a.task, *p);
            }
            a.walk->reportStopIfReached(last);
        }

        // Grouped by day in the order found, then each day by start: equal starts keep list
        // order, as a stable sort of the scan's answer.
        MonthPieces month;
        if (!spareMonths.empty()) {
            month = std::move(spareMonths.back());
            spareMonths.pop_back();
        }
        month.dayStart.assign(static_cast<size_t>(dayCount) + 1, 0);
        for (const Found& f : found) {
            ++month.dayStart[static_cast<size_t>(f.day) + 1];
        }
        for (size_t d = 1; d < month.dayStart.size(); ++d) {
            month.dayStart[d] += month.dayStart[d - 1];
        }
        std::vector<int> next(month.dayStart.begin(), month.dayStart.end() - 1);
        month.pieces.resize(found.size());
        for (Found& f : found) {
            month.pieces[static_cast<size_t>(next[static_cast<size_t>(f.day)]++)] = std::move(f.piece);
        }
        for (int d = 0; d < dayCount; ++d) {
            sortByStart(month.pieces.data() + month.dayStart[static_cast<size_t>(d)],
                        month.pieces.data() + month.dayStart[static_cast<size_t>(d) + 1]);
        }
        return month;
    }
};

TaskDayIndex::TaskDayIndex() = default;
TaskDayIndex::~TaskDayIndex() = default;

void TaskDayIndex::invalidate()
{
    if (m_state) {
        m_state->stale = true;
    }
}

TaskDayIndex::State& TaskDayIndex::ensure(const std::vector<Task>& tasks)
{
    // A list other than the one indexed (or one that changed size without a word) is read again.
    if (!m_state) {
        m_state = std::make_unique<State>();
        m_state->build(tasks);
    } else if (m_state->stale || m_state->tasks != &tasks || m_state->size != tasks.size()) {
        m_state->build(tasks);
    }
    return *m_state;
}

QList<Period> TaskDayIndex::activityPeriodsOn(const std::vector<Task>& tasks, QDate day)
{
    QList<Period> periods;
    if (!day.isValid()) {
        return periods;
    }
    const std::span<const Piece> pieces = ensure(tasks).piecesOn(day);
    if (pieces.empty()) {
        return periods;
    }
    const DateTime now = Clock::now();
    periods.reserve(static_cast<qsizetype>(pieces.size()));
    for (const Piece& piece : pieces) {
        periods.append(periodOf(tasks[static_cast<size_t>(piece.task)], piece.span, now));
    }
    return periods;
}

QList<Task> TaskDayIndex::deadlinesOn(const std::vector<Task>& tasks, QDate day)
{
    QList<Task> result;
    const State& state = ensure(tasks);
    const auto it = state.deadlines.constFind(day);
    if (it == state.deadlines.constEnd()) {
        return result;
    }
    result.reserve(it->size());
    for (int i : *it) {
        result.append(tasks[static_cast<size_t>(i)]);
    }
    return result;
}

QList<Period> TaskDayIndex::scanActivityPeriods(const std::vector<Task>& tasks, QDate day)
{
    QList<Period> periods;
    if (!day.isValid()) {
        return periods;
    }
    const DateTime midnight = DateTime::fromDateAndTime(day, QTime(0, 0));
    for (const Task& t : tasks) {
        if (isCalendarActivity(t)) {
            periods.append(t.getPeriodOfDay(midnight));
        }
    }
    return periods;
}

QList<Task> TaskDayIndex::scanDeadlines(const std::vector<Task>& tasks, QDate day)
{
    QList<Task> result;
    for (const Task& t : tasks) {
        if (isOpenDeadline(t) && t.endTime.date() == day) {
            result.append(t);
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Task& a, const Task& b) { return a.endTime < b.endTime; });
    return result;
}

bool TaskDayIndex::isCalendarActivity(const Task& task)
{
    return task.status != TaskStatus::completed
        && (task.type == TaskType::fixed || task.type == TaskType::fixedlegacy);
}

bool TaskDayIndex::isOpenDeadline(const Task& task)
{
    return task.showsInCalendar() && task.type != TaskType::fixed && task.type != TaskType::fixedlegacy
        && task.status != TaskStatus::deleted && task.status != TaskStatus::completed;
}
