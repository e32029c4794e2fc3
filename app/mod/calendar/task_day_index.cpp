#include "mod/calendar/task_day_index.h"

#include "model/task_loop_guard.h"
#include "utils/clock.h"

#include <algorithm>
#include <optional>

namespace {

int monthKey(QDate d)
{
    return d.year() * 12 + d.month() - 1;
}

// One occurrence of an activity with its wall-clock dates and times read once.
struct Span {
    DateTime start;
    DateTime end;
    QDate startDate;
    QDate endDate;
    QTime startClock;
    QTime endClock;

    static Span of(const DateTime& start, const DateTime& end)
    {
        return {start, end, start.date(), end.date(), start.time(), end.time()};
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

// The occurrences of a repeating activity, walked as Task::occurrencePiecesOfDay walks them (on
// a scratch task, at most TaskLoopGuard::kMaxSteps of them) but once for every day asked.
class Walk {
public:
    explicit Walk(const Task& task) : m_walker(task.endTime, task.repeatEndsTime, task.startTime)
    {
        m_walker.type = task.type;
        m_walker.status = task.status;
        m_walker.repeatType = task.repeatType;
        m_walker.repeatPeriod = task.repeatPeriod;
        if (m_walker.status == TaskStatus::outdated) {
            m_done = true;
            return;
        }
        m_positions.push_back(Span::of(m_walker.startTime, m_walker.endTime));
        if (m_walker.type != TaskType::fixed) {
            // A past copy never moves: the day-by-day walk repeats its one occurrence until the
            // guard stops it, on every day from its start.
            m_done = true;
            m_stoppedFrom = m_positions.front().startDate;
        }
    }

    // Walks on until an occurrence starts after `until`.
    void extendTo(QDate until)
    {
        while (!m_done && m_positions.back().startDate <= until) {
            m_walker.advanceRepeatPeriod();
            if (m_walker.status == TaskStatus::outdated) {
                m_done = true;
                break;
            }
            const Span next = Span::of(m_walker.startTime, m_walker.endTime);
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
    Task m_walker;
    std::vector<Span> m_positions;
    bool m_done = false;
    QDate m_stoppedFrom;
    bool m_reported = false;
};

struct Piece {
    int task;
    DateTimePair span;
};

struct Activity {
    int task;
    Span first;
    std::unique_ptr<Walk> walk;  // repeating activities only
};

}  // namespace

struct TaskDayIndex::State {
    const std::vector<Task>* tasks = nullptr;
    size_t size = 0;
    QHash<QDate, QList<int>> deadlines;
    std::vector<Activity> activities;
    // Month key → the pieces of each day of that month, by day of month − 1.
    QHash<int, std::vector<std::vector<Piece>>> months;

    void build(const std::vector<Task>& list)
    {
        tasks = &list;
        size = list.size();
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            const Task& t = list[static_cast<size_t>(i)];
            if (isOpenDeadline(t)) {
                deadlines[t.endTime.date()].append(i);
            } else if (isCalendarActivity(t)) {
                Activity a{i, Span::of(t.startTime, t.endTime), nullptr};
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

    const std::vector<Piece>& piecesOn(QDate day)
    {
        const int key = monthKey(day);
        auto it = months.find(key);
        if (it == months.end()) {
            it = months.insert(key, layOutMonth(QDate(day.year(), day.month(), 1)));
        }
        return it.value()[static_cast<size_t>(day.day() - 1)];
    }

    std::vector<std::vector<Piece>> layOutMonth(QDate first)
    {
        const QDate last = first.addDays(first.daysInMonth() - 1);
        const Midnights midnights(first, first.daysInMonth());
        std::vector<std::vector<Piece>> days(static_cast<size_t>(first.daysInMonth()));
        auto place = [&](int task, const Span& span) {
            const QDate from = std::max(first, span.startDate);
            const QDate to = std::min(last, span.endDate);
            for (QDate d = from; d <= to; d = d.addDays(1)) {
                std::optional<DateTimePair> piece = chop(span, d, midnights);
                if (!piece) {
                    continue;
                }
                std::vector<Piece>& list = days[static_cast<size_t>(d.day() - 1)];
                // Equal pieces of one task in a row show once, as the day-by-day walk keeps them.
                if (!list.empty() && list.back().task == task && list.back().span == *piece) {
                    continue;
                }
                list.push_back(Piece{task, *piece});
            }
        };
        for (Activity& a : activities) {
            if (!a.walk) {
                place(a.task, a.first);
                continue;
            }
            a.walk->extendTo(last);
            const std::vector<Span>& positions = a.walk->positions();
            // Both ends move forward with every occurrence: skip those that ended before the month.
            auto from = std::partition_point(positions.begin(), positions.end(),
                                             [&first](const Span& s) { return s.endDate < first; });
            for (auto p = from; p != positions.end() && p->startDate <= last; ++p) {
                place(a.task, *p);
            }
            a.walk->reportStopIfReached(last);
        }
        // Each day by start; equal starts keep list order, as a stable sort of the scan's answer.
        for (std::vector<Piece>& list : days) {
            std::stable_sort(list.begin(), list.end(),
                             [](const Piece& a, const Piece& b) { return a.span.start < b.span.start; });
        }
        return days;
    }
};

TaskDayIndex::TaskDayIndex() = default;
TaskDayIndex::~TaskDayIndex() = default;

void TaskDayIndex::invalidate()
{
    m_state.reset();
}

TaskDayIndex::State& TaskDayIndex::ensure(const std::vector<Task>& tasks)
{
    // A list other than the one indexed (or one that changed size without a word) is read again.
    if (!m_state || m_state->tasks != &tasks || m_state->size != tasks.size()) {
        m_state = std::make_unique<State>();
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
    const std::vector<Piece>& pieces = ensure(tasks).piecesOn(day);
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
