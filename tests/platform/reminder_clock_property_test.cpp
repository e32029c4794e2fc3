// Three weeks of a student's tasks and focus runs lived twice, as a seeded property: once on a
// clock that is always right (the reference), once on a clock that jumps ahead or back by an hour
// to two days at random moments and is corrected later, now and then already wrong when the
// program starts. Both runs hold the same tasks at the start and see the same actions at the
// same real moments: deadlines completed on time (and now and then a day late), the detail page
// of a repeating activity opened on an occurrence and saved after one or two rolls with a change
// (a later end, times moved, a note, a new reminder lead, every other day, a new timed step),
// steps ticked on their day, and focus runs started and finished (also while the clock is
// wrong), some killed with the program and replayed when it starts again ten to thirty minutes
// later, maybe with a clock that reads hours ahead then. The tasks are daily, weekly and weekday
// activities with reminders from minutes to 8 days ahead and timed steps, single deadlines and
// reminders, and daily and weekly deadlines. Besides these, deadlines and activities repeating
// daily, weekly, on weekdays or monthly, endless or ending within the window, are ticked done on
// time, late by minutes to days (a deadline) or never, on their first occurrence or after past
// copies, with focus runs on the occurrence they are on; on the right clock each of them has, at
// every checkpoint, exactly one open occurrence not yet over (or a missed deadline waiting for
// its tick) until its rule has no occurrence left before its end, and books on its occurrences
// and past copies the time its focus runs ran.
//
// Both runs are the program's upkeep and reminder pass, stepped every five minutes, with the
// program's own reminder service on a recording notifications channel, its to-do page showing
// "今天" and its focus page. The run on the wrong clock may have a second computer beside it, in
// the same zone or a neighbouring one, whose own clock runs ahead or behind for hours, synced both
// ways every three hours; and the system's zone may change while the program runs (the reference
// restarts its program at the change, as a program started after it would read times). After
// every correction, after each midnight, after the zone change and at the end, both runs' first
// computer holds the same statuses and the same occurrences (past copies included, at most one a
// day per repeat, steps ticked as they were), the same focus sessions (their start, end, work,
// rest and rounds) and time booked, the same focus minutes today and this week, shows the same
// tasks in "今天", and has the same reminders still to come, less those the wrong clock showed
// early; no reminder is shown twice, and every reminder whose moment came while the clock was
// right is shown exactly once. The second computer holds at most one occurrence a day per repeat
// after every sync.
//
// The runs happen under Asia/Shanghai, Europe/Berlin and Australia/Lord_Howe (its changes are 30
// minutes), in a spring and an autumn window that cross Berlin's and Lord Howe's changes. A seed
// that fails names itself with its clock faults; MIRAVET_CLOCK_SEEDS=FIRST:COUNT runs other seeds.

#include "common/seed_range.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_stats_view.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_reminder.h"
#include "mod/task/task_time_rules.h"
#include "mod/task/task_upkeep_journal.h"
#include "model/shared_values.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_page_controller.h"
#include "page/todo/task_page_controller.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::minutes kClockStep{5};
constexpr std::chrono::hours kSyncEvery{3};

// The seeds CI runs for every zone (chosen below).
const std::vector<quint64> kClockSeeds{25, 36};

struct ClockFault {
    DateTime from;
    DateTime to;
    std::chrono::minutes offset;
};

enum class ClockActionKind { complete, done, open, save, tick, focusStart, focusFinish, kill, start, zoneChange };
enum class PageChange { laterEnd, moved, note, lead, everyOtherDay, step };

struct ClockAction {
    DateTime at;
    ClockActionKind kind;
    QString uid;
    // complete, done and tick: the day of the occurrence.
    QDate day;
    // open and save: the page; open: its change.
    int page = -1;
    PageChange change = PageChange::note;
};

// Where each zone's program moves to, and the zone a second computer may keep beside it (the
// same daylight-saving changes, or none on either side, so that both roll the same instants).
struct ZoneNeighbours {
    const char* zone;
    const char* movesTo;
    const char* beside;
};

const ZoneNeighbours kNeighbours[] = {
    {"Asia/Shanghai", "Europe/Berlin", "Asia/Tokyo"},
    {"Europe/Berlin", "Asia/Shanghai", "Europe/London"},
    {"Australia/Lord_Howe", "Asia/Shanghai", "Australia/Lord_Howe"},
};

const ZoneNeighbours& neighboursOf(const QByteArray& zone)
{
    for (const ZoneNeighbours& n : kNeighbours) {
        if (zone == n.zone) {
            return n;
        }
    }
    return kNeighbours[0];
}

struct ClockScenario {
    quint64 seed = 0;
    QByteArray zone;
    DateTime start;
    DateTime end;
    std::vector<Task> tasks;
    // The repeats the student ticks done (or not) at any time: their first occurrences' uids.
    QStringList tickedRepeats;
    std::vector<ClockAction> actions;
    std::vector<ClockFault> faults;
    // The zone the system changes to at the zoneChange action, if any.
    QByteArray movesTo;
    // A second computer: its zone and its own clock faults.
    bool second = false;
    QByteArray secondZone;
    std::vector<ClockFault> secondFaults;

    QString describe() const
    {
        QString out = QStringLiteral("seed %1, %2 to %3 in %4; clock faults:")
                          .arg(seed)
                          .arg(start.toIso8601String(), end.toIso8601String(), QString::fromLatin1(zone));
        for (const ClockFault& f : faults) {
            out += QStringLiteral(" [%1 to %2, %3 min]").arg(f.from.toIso8601String(), f.to.toIso8601String()).arg(f.offset.count());
        }
        for (const ClockAction& a : actions) {
            if (a.kind == ClockActionKind::kill || a.kind == ClockActionKind::start) {
                out += QStringLiteral("; program %1 at %2").arg(a.kind == ClockActionKind::kill ? QStringLiteral("killed") : QStringLiteral("started"),
                                                                 a.at.toIso8601String());
            } else if (a.kind == ClockActionKind::zoneChange) {
                out += QStringLiteral("; zone changed to %1 at %2").arg(QString::fromLatin1(movesTo), a.at.toIso8601String());
            }
        }
        if (second) {
            out += QStringLiteral("; a second computer in %1, clock faults:").arg(QString::fromLatin1(secondZone));
            for (const ClockFault& f : secondFaults) {
                out += QStringLiteral(" [%1 to %2, %3 min]")
                           .arg(f.from.toIso8601String(), f.to.toIso8601String())
                           .arg(f.offset.count());
            }
        }
        return out;
    }
    bool inFault(const DateTime& t, std::chrono::minutes margin) const
    {
        return std::any_of(faults.cbegin(), faults.cend(),
                           [&](const ClockFault& f) { return !(t < f.from - margin) && !(f.to + margin < t); });
    }
};

DateTime wallAt(const QDate& date, int hour, int minute)
{
    return DateTime::fromDateAndTime(date, QTime(hour, minute));
}

bool apartFrom(const std::vector<ClockFault>& faults, const DateTime& from, const DateTime& to, std::chrono::hours gap)
{
    return std::none_of(faults.cbegin(), faults.cend(), [&](const ClockFault& f) { return !(to + gap < f.from) && !(f.to + gap < from); });
}

// The days a repeat's occurrences start on by its rule, from its first one up to `until` (and
// its own end), worked out on the calendar apart from the program's repeat steps. Months step
// from a day of month every month has.
std::vector<QDate> ruleDates(const Task& first, const QDate& until)
{
    std::vector<QDate> out;
    const QDate d0 = first.startTime.date();
    const QDate last = std::min(until, first.repeatEndsTime.date());
    QDate d = d0;
    for (int k = 1; !(last < d) && k < 2000; ++k) {
        out.push_back(d);
        switch (first.repeatType) {
        case TaskRepeatType::days: d = d0.addDays(std::int64_t(k) * first.repeatPeriod); break;
        case TaskRepeatType::month: d = d0.addMonths(k); break;
        case TaskRepeatType::weekday:
            do {
                d = d.addDays(1);
            } while (d.dayOfWeek() > 5);
            break;
        default: return out;
        }
    }
    return out;
}

// A student's three weeks, drawn from the seed.
class ClockScenarioMaker {
public:
    ClockScenarioMaker(quint64 seed, QByteArray zone) : m_rng(seed)
    {
        m_s.seed = seed;
        m_s.zone = std::move(zone);
    }

    ClockScenario make()
    {
        const bool spring = m_s.seed % 2 == 1;
        m_s.start = spring ? DateTime::local(2025, 3, 24) : DateTime::local(2025, 10, 3);
        m_s.end = m_s.start + std::chrono::hours(24 * (spring ? 21 : 24));
        m_day0 = m_s.start.date();
        makeFaults();
        for (int i = 0; i < 3; ++i) {
            activity(QStringLiteral("da%1").arg(i), QStringLiteral("每日活动%1").arg(i), TaskRepeatType::days, 1,
                     {0min, 5min, 15min, 30min, 60min, 180min, 1440min, 1560min, 2910min});
        }
        for (int i = 0; i < 2; ++i) {
            activity(QStringLiteral("wa%1").arg(i), QStringLiteral("每周活动%1").arg(i), TaskRepeatType::days, 7,
                     {30min, 1440min, 4440min, 8640min, 10080min, 11520min, 11550min});
        }
        activity(QStringLiteral("wd0"), QStringLiteral("工作日活动"), TaskRepeatType::weekday, 1, {10min, 60min, 1440min});
        for (int i = 0; i < 4; ++i) {
            single(QStringLiteral("dl%1").arg(i), QStringLiteral("截止任务%1").arg(i), TaskType::deadline);
        }
        for (int i = 0; i < 2; ++i) {
            single(QStringLiteral("rm%1").arg(i), QStringLiteral("提醒%1").arg(i), TaskType::remind);
        }
        chain(QStringLiteral("dc0"), QStringLiteral("每日打卡"), 1);
        chain(QStringLiteral("dc1"), QStringLiteral("每周周报"), 7);
        for (int i = 0; i < 4; ++i) {
            tickedRepeat(i);
        }
        pages();
        focusRuns();
        secondComputer();
        zoneChange();
        // The runs' restarts may have brought faults of their own.
        std::erase_if(m_s.actions, [this](const ClockAction& a) {
            const bool seenAlike = a.kind == ClockActionKind::complete || a.kind == ClockActionKind::done
                                   || a.kind == ClockActionKind::open || a.kind == ClockActionKind::tick;
            return seenAlike && m_s.inFault(a.at, 15min);
        });
        std::stable_sort(m_s.actions.begin(), m_s.actions.end(),
                         [](const ClockAction& a, const ClockAction& b) { return a.at < b.at; });
        return m_s;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    int days() const { return int(m_day0.daysTo(m_s.end.date())); }
    // A moment on the five-minute grid of the runs, `minutes` into the window.
    DateTime onGrid(std::int64_t minutes) const { return m_s.start + std::chrono::minutes(minutes / 5 * 5); }
    std::int64_t minutesIn(const DateTime& t) const
    {
        return std::chrono::duration_cast<std::chrono::minutes>(t - m_s.start).count();
    }
    DateTime ahead(const DateTime& anchor, std::chrono::minutes lead) const
    {
        // Whole days ahead read on the wall clock, as the reminder sheet sets them.
        if (lead.count() % 1440 == 0 && lead.count() > 0) {
            return DateTime::fromDateAndTime(anchor.date().addDays(-lead.count() / 1440), anchor.time());
        }
        return anchor - lead;
    }

    void makeFaults()
    {
        const std::int64_t total = minutesIn(m_s.end);
        if (chance(0.4)) {
            // Already wrong when the program starts: hours ahead, as a hardware clock kept in
            // local time reads until network time corrects it.
            m_s.faults.push_back({m_s.start, m_s.start + std::chrono::minutes(pick(1, 36) * 10),
                                  std::chrono::minutes(pick(6, 48 * 6) * 10)});
        }
        const int count = pick(1, 3);
        for (int tries = 0; int(m_s.faults.size()) < count && tries < 50; ++tries) {
            const DateTime from = onGrid(pick(360, int(total - 3 * 1440)));
            const DateTime to = from + std::chrono::minutes(pick(4, 36 * 12) * 5);
            const int size = pick(12, 48 * 12) * 5;
            if (apartFrom(m_s.faults, from, to, 3h)) {
                m_s.faults.push_back({from, to, std::chrono::minutes(chance(0.5) ? size : -size)});
            }
        }
        sortFaults();
    }
    void sortFaults()
    {
        std::sort(m_s.faults.begin(), m_s.faults.end(), [](const ClockFault& a, const ClockFault& b) { return a.from < b.from; });
    }

    void remindAhead(Task& t, std::chrono::minutes lead)
    {
        t.reminderEnabled = true;
        t.reminderTime = ahead(t.reminderAnchor(), lead);
    }

    void activity(const QString& uid, const QString& summary, TaskRepeatType repeat, int period,
                  const std::vector<std::chrono::minutes>& leads)
    {
        // Now and then in the small hours, where the clocks change.
        const int hour = chance(0.15) ? pick(1, 2) : pick(6, 21);
        const DateTime start = wallAt(m_day0.addDays(pick(0, 1)), hour, pick(0, 11) * 5);
        const DateTime end = start + std::chrono::minutes(pick(6, 30) * 5);
        Task t(end, Task::endlessRepeatEnd(), start);
        t.uid = uid;
        t.summary = summary;
        t.type = TaskType::fixed;
        t.repeatType = repeat;
        t.repeatPeriod = period;
        t.createdAt = m_s.start - 24h;
        t.updatedAt = t.createdAt;
        if (chance(0.8)) {
            remindAhead(t, leads[size_t(pick(0, int(leads.size()) - 1))]);
        }
        if (chance(0.5)) {
            SubTask step(summary + QStringLiteral("·步骤"), {}, QStringLiteral("教学楼"),
                         start + std::chrono::minutes(pick(0, 6) * 5), std::nullopt);
            step.uid = uid + QStringLiteral("-s1");
            const int minutes = pick(-1, 2) * 10;
            if (minutes >= 0) {
                step.reminderMinutes = minutes;
            }
            t.subtasks.append(step);
        }
        if (chance(0.3)) {
            // The day before, at the time the activity starts.
            SubTask prepare(summary + QStringLiteral("·准备"), {}, {}, DateTime::fromDateAndTime(start.date().addDays(-1), start.time()),
                            std::nullopt);
            prepare.uid = uid + QStringLiteral("-s2");
            prepare.reminderMinutes = 0;
            t.subtasks.append(prepare);
        }
        m_s.tasks.push_back(t);
        m_activities.push_back({uid, period, start, end});
        if (!t.subtasks.isEmpty() && t.subtasks.first().uid.endsWith(QStringLiteral("-s1"))) {
            // The student ticks the step on some days, a few minutes after its time.
            const std::chrono::minutes after = std::chrono::duration_cast<std::chrono::minutes>(*t.subtasks.first().startTime - start) +
                                                std::chrono::minutes(pick(1, 3) * 5);
            for (QDate day = start.date(); day < m_s.end.date(); day = day.addDays(period)) {
                if (chance(0.3)) {
                    addAction({DateTime::fromDateAndTime(day, start.time()) + after, ClockActionKind::tick, uid, day});
                }
            }
        }
    }

    void single(const QString& uid, const QString& summary, TaskType type)
    {
        const DateTime at = wallAt(m_day0.addDays(pick(0, days() - 1)), pick(7, 23), pick(0, 11) * 5);
        Task t(at, at.startOfDay(), at);
        t.uid = uid;
        t.summary = summary;
        t.type = type;
        t.createdAt = m_s.start - 24h;
        t.updatedAt = t.createdAt;
        const std::chrono::minutes leads[] = {0min, 10min, 60min, 1440min, 2880min};
        if (type == TaskType::remind) {
            t.reminderEnabled = true;
        } else if (chance(0.8)) {
            remindAhead(t, leads[pick(0, 4)]);
        }
        m_s.tasks.push_back(t);
    }

    void chain(const QString& uid, const QString& summary, int period)
    {
        const DateTime due = wallAt(m_day0.addDays(pick(0, 1)), pick(8, 22), pick(0, 11) * 5);
        Task t(due, Task::endlessRepeatEnd(), due);
        t.uid = uid;
        t.summary = summary;
        t.repeatType = TaskRepeatType::days;
        t.repeatPeriod = period;
        t.createdAt = m_s.start - 24h;
        t.updatedAt = t.createdAt;
        const std::chrono::minutes leads[] = {15min, 120min, 1440min};
        remindAhead(t, leads[pick(0, 2)]);
        m_s.tasks.push_back(t);
        for (QDate day = due.date(); day < m_s.end.date(); day = day.addDays(period)) {
            const DateTime dueThen = DateTime::fromDateAndTime(day, due.time());
            DateTime at;
            if (chance(0.1)) {
                at = dueThen + std::chrono::minutes(pick(12, 30 * 12) * 5);
            } else if (chance(0.8)) {
                at = dueThen - std::chrono::minutes(pick(6, 60) * 5);
            } else {
                continue;
            }
            addAction({at, ClockActionKind::complete, uid, day});
        }
    }

    // A deadline or an activity repeating daily, weekly, on weekdays or monthly, endless or
    // ending within the window, whose occurrences the student ticks done on time, late by minutes
    // to days (a deadline), or never. Deadlines and activities alternate.
    void tickedRepeat(int i)
    {
        const TaskRepeatType repeats[] = {TaskRepeatType::days, TaskRepeatType::days, TaskRepeatType::weekday,
                                          TaskRepeatType::month};
        const int which = pick(0, 3);
        const TaskRepeatType repeat = repeats[which];
        const int period = which == 1 ? 7 : 1;
        const bool activity = i % 2 == 1;
        const DateTime start = wallAt(m_day0.addDays(pick(0, 1)), pick(7, 21), pick(0, 11) * 5);
        const DateTime end = activity ? start + std::chrono::minutes(pick(6, 24) * 5) : start;
        const QDate lastDay = chance(0.5) ? m_day0.addDays(pick(3, days() - 2)) : QDate();
        Task t(end, lastDay.isValid() ? DateTime::fromDateAndTime(lastDay, QTime(0, 0)) : Task::endlessRepeatEnd(), start);
        t.uid = QStringLiteral("tr%1").arg(i);
        t.summary = activity ? QStringLiteral("晨读%1").arg(i) : QStringLiteral("晨跑打卡%1").arg(i);
        t.type = activity ? TaskType::fixed : TaskType::deadline;
        t.repeatType = repeat;
        t.repeatPeriod = period;
        t.createdAt = m_s.start - 24h;
        t.updatedAt = t.createdAt;
        m_s.tasks.push_back(t);
        m_s.tickedRepeats << t.uid;
        const std::int64_t length = (end - start) / 5min;
        for (const QDate& day : ruleDates(t, m_s.end.date())) {
            const DateTime at = DateTime::fromDateAndTime(day, start.time());
            const int draw = pick(1, 100);
            DateTime when;
            if (draw <= 25) {
                continue;  // never
            } else if (draw <= 65 || activity) {
                // On time: a deadline before it is due, an activity before or while it runs.
                when = activity ? at + std::chrono::minutes(pick(-12, int(length) - 1) * 5)
                                : at - std::chrono::minutes(pick(1, 24) * 5);
            } else if (draw <= 80) {
                when = at + std::chrono::minutes(pick(1, 24) * 5);
            } else {
                when = at + std::chrono::hours(pick(2, 72));
            }
            addAction({when, ClockActionKind::done, t.uid, day});
        }
    }

    void pages()
    {
        const int count = pick(2, 5);
        std::map<QString, DateTime> busyUntil;
        for (int page = 0; page < count; ++page) {
            const auto& a = m_activities[size_t(pick(0, int(m_activities.size()) - 1))];
            // Opened shortly before an occurrence ends, saved after that roll or the next one.
            const QDate day = m_day0.addDays(pick(1, days() - 2 * a.period - 1));
            const DateTime endThen = DateTime::fromDateAndTime(day.addDays(a.start.date().daysTo(a.end.date())), a.end.time());
            const DateTime open = endThen - std::chrono::minutes(pick(1, 8) * 5);
            const int rolls = pick(1, 2);
            const DateTime save =
                endThen + std::chrono::hours(24 * a.period * (rolls - 1)) + std::chrono::minutes(pick(1, 24) * 5);
            if (m_s.inFault(open, 15min) || !(m_s.start + 1h < open) || !(save < m_s.end - 1h)
                || (busyUntil.count(a.uid) && !(busyUntil[a.uid] + 1h < open))) {
                continue;
            }
            busyUntil[a.uid] = save;
            const PageChange changes[] = {PageChange::laterEnd, PageChange::moved, PageChange::note,
                                          PageChange::lead,     PageChange::everyOtherDay, PageChange::step};
            ClockAction opening{open, ClockActionKind::open, a.uid, {}, page, changes[pick(0, 5)]};
            addAction(opening);
            addAction({save, ClockActionKind::save, a.uid, {}, page});
        }
    }

    // Runs on tasks of their own, 15 to 90 minutes long, some started or finished while the clock
    // is wrong; some killed with the program (while the clock is right) and replayed when it
    // starts again, maybe then with a clock hours ahead.
    void focusRuns()
    {
        const int count = pick(2, 4);
        DateTime busyUntil = m_s.start + 2h;
        for (int i = 0; i < count; ++i) {
            const DateTime begin = onGrid(pick(int(minutesIn(busyUntil)) + 60, int(minutesIn(busyUntil)) + 5 * 1440));
            const DateTime finish = begin + std::chrono::minutes(pick(3, 18) * 5);
            if (!(finish + 2h < m_s.end)) {
                break;
            }
            QString uid = QStringLiteral("fr%1").arg(i);
            if (chance(0.5)) {
                // On the occurrence a ticked repeat is on then.
                uid = m_s.tickedRepeats.at(pick(0, int(m_s.tickedRepeats.size()) - 1));
            } else {
                Task t(m_s.end + 720h, m_s.end + 720h, m_s.end + 720h);
                t.uid = uid;
                t.summary = QStringLiteral("专注任务%1").arg(i);
                t.createdAt = m_s.start - 24h;
                t.updatedAt = t.createdAt;
                m_s.tasks.push_back(t);
            }
            m_s.actions.push_back({begin, ClockActionKind::focusStart, uid, {}});
            DateTime last = finish;
            if (chance(0.45)) {
                const DateTime kill = begin + std::chrono::minutes(pick(1, int((finish - begin) / kClockStep) - 1) * 5);
                const DateTime again = kill + std::chrono::minutes(pick(2, 6) * 5);
                if (!m_s.inFault(kill, 10min) && !m_s.inFault(again, 10min)) {
                    m_s.actions.push_back({kill, ClockActionKind::kill, uid, {}});
                    m_s.actions.push_back({again, ClockActionKind::start, uid, {}});
                    last = std::max(finish, again + 10min);
                    const DateTime until = again + std::chrono::minutes(pick(2, 24) * 5);
                    if (chance(0.7) && apartFrom(m_s.faults, again, until, 1h)) {
                        const int size = pick(6, 24 * 6) * 10;
                        m_s.faults.push_back({again, until, std::chrono::minutes(chance(0.8) ? size : -std::min(size, 180))});
                        sortFaults();
                    }
                }
            }
            // Finished while the clock is right: a run settled on a wrong clock keeps its times.
            while (m_s.inFault(last, 10min)) {
                last = last + 30min;
            }
            m_s.actions.push_back({last, ClockActionKind::focusFinish, uid, {}});
            busyUntil = last + 1h;
        }
    }

    // The system's zone changes while the program runs (only without a second computer: two
    // computers in zones hours apart roll a repeat by different calendars).
    void zoneChange()
    {
        if (!chance(0.35) || m_s.second) {
            return;
        }
        for (int tries = 0; tries < 20; ++tries) {
            const DateTime at = onGrid(pick(3 * 1440, int(minutesIn(m_s.end)) - 3 * 1440));
            const bool duringRun = std::any_of(m_s.actions.cbegin(), m_s.actions.cend(), [&](const ClockAction& a) {
                return a.kind == ClockActionKind::focusStart && !(at < a.at - 3h) && !(a.at + 3h < at);
            });
            if (!duringRun && !m_s.inFault(at, 30min)) {
                m_s.movesTo = neighboursOf(m_s.zone).movesTo;
                m_s.actions.push_back({at, ClockActionKind::zoneChange, {}, {}});
                return;
            }
        }
    }

    void secondComputer()
    {
        if (!chance(0.6)) {
            return;
        }
        m_s.second = true;
        m_s.secondZone = chance(0.5) ? m_s.zone : QByteArray(neighboursOf(m_s.zone).beside);
        const int count = pick(1, 3);
        const std::int64_t total = minutesIn(m_s.end);
        for (int tries = 0; int(m_s.secondFaults.size()) < count && tries < 50; ++tries) {
            const DateTime from = onGrid(pick(60, int(total - 2 * 1440)));
            const DateTime to = from + std::chrono::minutes(pick(4, 36 * 12) * 5);
            const int size = pick(12, 24 * 12) * 5;
            if (apartFrom(m_s.secondFaults, from, to, 3h)) {
                m_s.secondFaults.push_back({from, to, std::chrono::minutes(chance(0.75) ? size : -size)});
            }
        }
    }

    void addAction(ClockAction action)
    {
        action.at = onGrid(minutesIn(action.at) + 4);
        if (!(m_s.start + 10min < action.at) || !(action.at < m_s.end - 10min)) {
            return;
        }
        // What the student does is seen alike by both runs only while both clocks are right;
        // a save may come at any time.
        if (action.kind != ClockActionKind::save && m_s.inFault(action.at, 15min)) {
            return;
        }
        m_s.actions.push_back(std::move(action));
    }

    struct ActivityTimes {
        QString uid;
        int period;
        DateTime start;
        DateTime end;
    };

    std::mt19937_64 m_rng;
    ClockScenario m_s;
    QDate m_day0;
    std::vector<ActivityTimes> m_activities;
};

struct SeenToast {
    QString title;
    QString body;
    // The moment it was scheduled for, and when it came by each clock.
    DateTime moment;
    DateTime wall;
    DateTime real;
};

// A reminder: what it is of (its title names the task or the step) and the moment it is for. Its
// body may change after it was shown (a later end); it is still that reminder.
QString toastName(const QString& title, const DateTime& moment)
{
    // In UTC: the zone may change between the run and the comparison.
    return title + QLatin1Char('|') + moment.toUtc().toIso8601String();
}

QString toastName(const SeenToast& t)
{
    return toastName(t.title, t.moment);
}

// What the two runs must agree on at a checkpoint.
struct ClockSnapshot {
    QMap<QString, QString> tasks;
    // Each reminder still to come, by its name (toastName), with its body.
    QMap<QString, QString> waiting;
    QStringList twoADay;
    // Focus runs by their task, the minutes of today and this week, and the to-do page's "今天".
    QMap<QString, QString> focus;
    QString totals;
    QStringList today;
};

struct ClockRunRecord {
    std::map<int, ClockSnapshot> snapshots;
    // Ticked repeats that broke their rule on the right clock: more or fewer open occurrences
    // than one ahead until the end, or booked time that is not the time run.
    QStringList repeatsBroken;
    std::vector<SeenToast> toasts;
    QStringList secondTwoADay;
};

QString timeText(const std::optional<DateTime>& t)
{
    return t ? t->toIso8601String() : QStringLiteral("-");
}

// Runs what the event loop holds until it has been idle a few rounds: the detached store writes,
// settlements and bookings of a page.
void drainClockEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0, round = 0; quiet < 3 && round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// The upkeep of a computer whose reminders are not looked at (the second one): its pass leaves
// the reminder service, which belongs to the first, alone.
class QuietTaskController final : public TaskController {
protected:
    void syncReminders() override {}
};

// One computer's program: its store, live list and upkeep, with the journal of its own.
struct ClockComputer {
    explicit ClockComputer(ManualClock& c) : clock(c), timers(c) { db.start(); }
    void use(const QByteArray& zone)
    {
        if (qgetenv("TZ") != zone) {
            qputenv("TZ", zone);
            tzset();
        }
        Clock::install(&clock);
        TimerSource::install(&timers);
        TaskUpkeepJournal::install(&journal);
        Locator::put(std::shared_ptr<DatabaseHelper>(db.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        Locator::put(std::shared_ptr<DateTimeHolder>(&lastUpdate, [](DateTimeHolder*) {}), SharedTags::taskListLastUpdate);
        if (controller) {
            Locator::put(std::shared_ptr<TaskController>(controller.get(), [](TaskController*) {}));
        } else {
            Locator::remove<TaskController>();
        }
    }
    DataBundle bundle()
    {
        const std::vector<Task>& items = list.items();
        return runTask(DataBackup::currentBundle(*db.db, QList<Task>(items.cbegin(), items.cend())));
    }

    ManualClock& clock;
    ManualTimerSource timers;
    DbRun db;
    TaskList list;
    DateTimeHolder lastUpdate;
    TaskUpkeepJournal journal;
    std::unique_ptr<TaskController> controller;
};

// One run of a scenario: the program's upkeep, reminder pass and reminder service, its to-do page
// and focus page on a stepped clock, with or without the scenario's clock faults (and with them,
// the second computer).
class ClockScenarioRun {
public:
    ClockScenarioRun(const ClockScenario& scenario, bool wrongClock)
        : m_s(scenario), m_wrong(wrongClock), m_clock(scenario.start), m_a(m_clock), m_zone(scenario.zone)
    {
        qputenv("HOME", m_scratch.path().toUtf8());
        DiagnosticLogService::instance().setFoldersForTesting(m_scratch.path(), m_scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        Locator::reset();
        m_a.use(m_zone);
        m_channels.setHandler(QStringLiteral("miravet/desktop_notifications"),
                              [this](const QString& method, const QVariant& arguments) { return answer(method, arguments); });
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&m_channels);
        TaskReminder::reset();
        m_service = std::make_unique<DesktopReminderNotifications>([](const QString&) {}, kClockStep);
        TaskReminder::setService(m_service.get());
        // The service tells of each request it shows just before the toast goes out: the moment
        // it was for names the toast, with its texts.
        m_service->setShownListener([this](const std::optional<QString>& payload, const DateTime& moment) {
            if (payload) {
                TaskReminder::noteShown(*payload, moment);
            }
            m_moments.push_back(moment);
        });
        FocusRuntime::set(FocusRunState::idle);
        FocusPageFlag::setOpen(false);
        setFocusPageShower([this](FocusPageRequest r) -> QCoro::Task<bool> {
            m_focus = std::make_unique<FocusPageController>();
            m_focus->setSuspended(r.suspended);
            m_focus->setAutoResume(r.autoResume);
            m_focus->open();
            co_return true;
        });
        m_a.list.assign(m_s.tasks);
        if (m_wrong && m_s.second) {
            m_bClock = std::make_unique<ManualClock>(m_s.start);
            m_b = std::make_unique<ClockComputer>(*m_bClock);
            m_b->use(m_s.secondZone);
            m_b->controller = std::make_unique<QuietTaskController>();
            m_b->list.assign(m_s.tasks);
            m_a.use(m_zone);
        }
    }
    ~ClockScenarioRun()
    {
        m_a.use(m_zone);
        if (m_focus) {
            m_focus->dispose();
            m_focus.reset();
        }
        drainClockEvents();
        TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs()));
        m_page.reset();
        m_a.controller.reset();
        if (m_b) {
            m_b->use(m_s.secondZone);
            TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs()));
            m_b->controller.reset();
        }
        setFocusPageShower(nullptr);
        FocusPageFlag::setOpen(false);
        Locator::reset();
        TaskUpkeepJournal::install(nullptr);
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        m_service.reset();
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
        qputenv("TZ", m_s.zone);
        tzset();
    }

    // Whether the step is one the runs are compared after: each correction of either computer's
    // clock, the zone change, the program's start again, each midnight, and the last. Which of
    // them fall while the first computer's clock is wrong is left to the comparison.
    bool checkpoint(int step, const QDate& dayBefore) const
    {
        const DateTime at = m_s.start + kClockStep * step;
        if (at.toLocal().date() != dayBefore) {
            return true;
        }
        const auto ends = [&](const std::vector<ClockFault>& faults) {
            return std::any_of(faults.cbegin(), faults.cend(), [&](const ClockFault& f) { return f.to == at; });
        };
        if (ends(m_s.faults) || ends(m_s.secondFaults)) {
            return true;
        }
        return std::any_of(m_s.actions.cbegin(), m_s.actions.cend(), [&](const ClockAction& a) {
            return (a.kind == ClockActionKind::zoneChange || a.kind == ClockActionKind::start) && a.at + kClockStep == at;
        });
    }

    ClockRunRecord run()
    {
        ClockRecordHolder holder;
        ClockRunRecord& record = holder.record;
        const int steps = int((m_s.end - m_s.start) / kClockStep);
        m_real = m_s.start;
        applyFaults();
        startProgram();
        size_t next = 0;
        QDate dayBefore = m_real.toLocal().date();
        for (int step = 1; step <= steps; ++step) {
            m_a.use(m_zone);
            m_a.timers.advance(kClockStep);
            m_real = m_s.start + kClockStep * step;
            if (m_b) {
                m_b->use(m_s.secondZone);
                m_b->timers.advance(kClockStep);
                m_a.use(m_zone);
            }
            applyFaults();
            while (next < m_s.actions.size() && !(m_real < m_s.actions[next].at)) {
                act(m_s.actions[next++]);
            }
            if (m_programUp) {
                m_a.controller->updateDeadlineList();
                m_page->flowController()->_onTick();
            }
            drainClockEvents();
            if (m_b) {
                m_b->use(m_s.secondZone);
                m_b->controller->updateDeadlineList();
                m_a.use(m_zone);
                if ((m_real - m_s.start) % std::chrono::duration_cast<std::chrono::microseconds>(kSyncEvery) == 0us && m_programUp) {
                    sync(record);
                }
            }
            if (checkpoint(step, dayBefore) || step == steps) {
                record.snapshots[step] = snapshot();
                if (!m_wrong) {
                    record.repeatsBroken << repeatsBroken();
                }
            }
            // In the zone the step ends in: the zone's change itself is no midnight.
            dayBefore = m_real.toLocal().date();
        }
        record.toasts = m_toasts;
        return std::move(record);
    }

private:
    struct ClockRecordHolder {
        ClockRunRecord record;
    };

    QCoro::Task<ChannelResult> answer(QString method, QVariant arguments)
    {
        if (method == QLatin1String("show")) {
            const QVariantMap map = arguments.toMap();
            const DateTime wall = Clock::now();
            const DateTime moment = m_moments.empty() ? wall : m_moments.front();
            if (!m_moments.empty()) {
                m_moments.erase(m_moments.begin());
            }
            m_toasts.push_back({map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("body")).toString(),
                                moment, wall, wall - m_offset});
            co_return ChannelResult::success(QVariantMap{{QStringLiteral("serverId"), m_nextToast++}});
        }
        co_return ChannelResult::success();
    }

    // Sets both computers' wall clocks for the real moment: the first's with its faults (in the
    // run on the wrong clock), the second's with its own.
    void applyFaults()
    {
        if (m_wrong) {
            std::chrono::minutes offset{0};
            for (const ClockFault& f : m_s.faults) {
                if (!(m_real < f.from) && m_real < f.to) {
                    offset = f.offset;
                }
            }
            if (offset != m_offset || m_real == m_s.start) {
                m_offset = offset;
                m_clock.set(m_real + m_offset);
            }
        }
        if (m_b) {
            std::chrono::minutes offset{0};
            for (const ClockFault& f : m_s.secondFaults) {
                if (!(m_real < f.from) && m_real < f.to) {
                    offset = f.offset;
                }
            }
            m_bClock->set(m_real + offset);
        }
    }

    TaskList& list() { return m_a.list; }

    // The program starts: its upkeep and journal afresh, the to-do page showing "今天", and the
    // replay of a focus run a kill left behind.
    void startProgram()
    {
        m_a.use(m_zone);
        m_a.journal.reset();
        Locator::remove<TaskController>();
        m_a.controller = std::make_unique<TaskController>();
        m_a.use(m_zone);
        m_a.controller->setFilterDue(QStringLiteral("today"));
        m_a.controller->updateDeadlineList();
        m_page = std::make_unique<TaskPageController>();
        m_page->componentComplete();
        // Its clock view ticks once a step here rather than every second: what the page does on
        // a tick depends on the time of day alone.
        m_page->flowController()->onClose();
        m_programUp = true;
        runTask(autoResumeInterruptedFocus());
        drainClockEvents();
    }
    // The program ends without a word: the focus page stops where it last wrote, its run left
    // neither suspended nor settled.
    void killProgram()
    {
        if (m_focus) {
            const std::optional<SuspendedFocus> before = FocusSuspendStore::suspendedFocus(*m_a.db.db);
            m_focus->dispose();
            drainClockEvents();
            m_focus.reset();
            if (before) {
                runTask(FocusSuspendStore::saveSuspendedFocus(*m_a.db.db, *before));
            } else {
                runTask(FocusSuspendStore::clearSuspendedFocus(*m_a.db.db));
            }
        }
        drainClockEvents();
        TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs()));
        m_page.reset();
        Locator::remove<TaskController>();
        m_a.controller.reset();
        FocusPageFlag::setOpen(false);
        FocusRuntime::set(FocusRunState::idle);
        m_programUp = false;
    }

    // Each computer sends its bundle to the other, merged as WebDAV and the local network merge
    // it; the second then must hold one occurrence a day.
    void sync(ClockRunRecord& record)
    {
        const DataBundle fromA = m_a.bundle();
        m_b->use(m_s.secondZone);
        runTask(mergeIncomingBundle(fromA));
        drainClockEvents();
        const DataBundle fromB = m_b->bundle();
        for (const QString& twice : twoADayIn(m_b->list)) {
            record.secondTwoADay << QStringLiteral("on the second computer at %1: ").arg(m_real.toIso8601String()) + twice;
        }
        m_a.use(m_zone);
        runTask(mergeIncomingBundle(fromB));
        drainClockEvents();
    }

    // The repeat a task belongs to: its own uid, or that of the task it follows.
    QString rootOf(const QString& uid) const
    {
        QString at = uid;
        for (int guard = 0; guard < 1000; ++guard) {
            const auto found = m_byUid.constFind(at);
            if (found == m_byUid.constEnd() || !(*found)->fromUid || (*found)->type == TaskType::fixedlegacy) {
                return at;
            }
            at = *(*found)->fromUid;
        }
        return at;
    }
    void index(const TaskList& of)
    {
        m_byUid.clear();
        for (const Task& t : of.items()) {
            m_byUid.insert(t.uid, &t);
        }
    }
    // A task's name alike in both runs: uids drawn at random (a copy's, a next occurrence's)
    // are replaced by the repeat and the occurrence.
    QString keyOf(const Task& t) const
    {
        if (t.type == TaskType::fixedlegacy) {
            return QStringLiteral("copy:") + rootOf(t.fromUid.value_or(QString())) + QLatin1Char('@') + t.startTime.toIso8601String();
        }
        if (t.fromUid) {
            return rootOf(t.uid) + QLatin1Char('@') + t.endTime.toIso8601String();
        }
        return t.uid;
    }
    // "repeat twice on day" for each repeat with two occurrences on one day of the list. The day
    // is the one of the calendar that laid the occurrences out: a roll steps whole days of the
    // zone it runs in. Occurrences laid out before the system's zone changed keep their days in
    // the zone before (copies of a Berlin evening on both sides of its spring change may fall on
    // one Shanghai day, and a right clock started in Shanghai shows them so too); those after, in
    // the zone now. Two neighbours on either side of the change may have been laid out by either
    // calendar: they are two on one day when both calendars say so.
    QStringList twoADayIn(const TaskList& of)
    {
        index(of);
        std::optional<DateTime> changedAt;
        for (const ClockAction& a : m_s.actions) {
            if (a.kind == ClockActionKind::zoneChange) {
                changedAt = a.at;
            }
        }
        const QTimeZone before(m_s.zone);
        const auto dayBefore = [&](const DateTime& t) {
            return QDateTime::fromMSecsSinceEpoch(t.microsecondsSinceEpoch() / 1000, before).date();
        };
        QMap<QString, std::vector<DateTime>> byRepeat;
        for (const Task& t : of.items()) {
            if (t.repeatType != TaskRepeatType::norepeat || t.type == TaskType::fixedlegacy || t.fromUid) {
                const QString repeat = t.type == TaskType::fixedlegacy ? t.fromUid.value_or(QString()) : rootOf(t.uid);
                byRepeat[repeat].push_back(t.type == TaskType::deadline ? t.endTime : t.startTime);
            }
        }
        QStringList out;
        for (auto it = byRepeat.begin(); it != byRepeat.end(); ++it) {
            std::vector<DateTime>& times = it.value();
            std::sort(times.begin(), times.end());
            QSet<QDate> reported;
            for (size_t i = 1; i < times.size(); ++i) {
                const DateTime& a = times[i - 1];
                const DateTime& b = times[i];
                const bool beforeChange = changedAt && b < *changedAt;
                const bool afterChange = !changedAt || !(a < *changedAt);
                QDate day;
                if (beforeChange && dayBefore(a) == dayBefore(b)) {
                    day = dayBefore(a);
                } else if (afterChange && a.date() == b.date()) {
                    day = a.date();
                } else if (!beforeChange && !afterChange && a.date() == b.date() && dayBefore(a) == dayBefore(b)) {
                    day = a.date();
                }
                if (day.isValid() && !reported.contains(day)) {
                    reported.insert(day);
                    out.append(it.key() + QStringLiteral(" twice on ") + day.toString(Qt::ISODate));
                }
            }
        }
        return out;
    }

    // The ticked repeat's earliest occurrence that is neither done nor over (m_byUid indexed).
    Task* openOccurrence(const QString& root)
    {
        Task* found = nullptr;
        for (Task& t : list().items()) {
            const bool open = t.status == TaskStatus::running || t.status == TaskStatus::failed;
            if (open && t.type != TaskType::fixedlegacy && rootOf(t.uid) == root && (!found || t.startTime < found->startTime)) {
                found = &t;
            }
        }
        return found;
    }

    // What the ticked repeats break now: each has exactly one open occurrence, ending now or
    // later (or a missed deadline waiting for its tick), as long as its rule has an occurrence
    // after the last one ticked that is not over and not past its end; and what is booked on its
    // occurrences and past copies is what the settled focus runs on them ran.
    QStringList repeatsBroken()
    {
        QStringList out;
        if (m_zone != m_s.zone) {
            // The rule's days below are the first zone's.
            return out;
        }
        m_a.use(m_zone);
        index(list());
        const DateTime now = Clock::now();
        const QString when = QStringLiteral("at %1: ").arg(now.toIso8601String());
        QHash<QString, std::chrono::microseconds> run;
        if (!m_focus) {
            for (const FocusSession& s : m_a.db.db->getFocusSessions()) {
                if (s.endedAt && s.taskUid && m_byUid.contains(*s.taskUid)) {
                    run[rootOf(*s.taskUid)] += s.focusedTime;
                }
            }
        }
        for (const Task& first : m_s.tasks) {
            if (!m_s.tickedRepeats.contains(first.uid)) {
                continue;
            }
            std::vector<const Task*> open;
            std::optional<QDate> lastDone;
            std::chrono::microseconds booked{0};
            for (const Task& t : list().items()) {
                const bool copy = t.type == TaskType::fixedlegacy;
                if (rootOf(copy ? t.fromUid.value_or(QString()) : t.uid) != first.uid) {
                    continue;
                }
                booked += t.timeSpent;
                if (copy) {
                    continue;
                }
                if (t.status == TaskStatus::running || t.status == TaskStatus::failed) {
                    open.push_back(&t);
                } else if (t.status == TaskStatus::completed && (!lastDone || *lastDone < t.startTime.date())) {
                    lastDone = t.startTime.date();
                }
            }
            const QString name = first.uid + QLatin1Char(' ') + first.summary;
            if (!m_focus && booked != run.value(first.uid)) {
                out << when + name + QStringLiteral(": booked %1 s, ran %2 s")
                                         .arg(std::chrono::duration_cast<std::chrono::seconds>(booked).count())
                                         .arg(std::chrono::duration_cast<std::chrono::seconds>(run.value(first.uid)).count());
            }
            if (open.size() > 1) {
                out << when + name + QStringLiteral(": %1 open occurrences").arg(open.size());
            }
            if (open.size() == 1) {
                const Task& o = *open.front();
                const bool waiting = o.type == TaskType::deadline && o.status == TaskStatus::failed;
                if (o.endTime < now && !waiting) {
                    out << when + name + QStringLiteral(": its open occurrence ended at ") + o.endTime.toIso8601String();
                }
                continue;
            }
            if (!open.empty()) {
                continue;
            }
            const std::int64_t spanDays = first.startTime.date().daysTo(first.endTime.date());
            for (const QDate& day : ruleDates(first, now.date().addDays(400))) {
                const DateTime ends = DateTime::fromDateAndTime(day.addDays(spanDays), first.endTime.time());
                if ((!lastDone || *lastDone < day) && !(ends < now)) {
                    out << when + name + QStringLiteral(": no open occurrence, its next is on ") + day.toString(Qt::ISODate);
                    break;
                }
            }
        }
        return out;
    }

    void act(const ClockAction& a)
    {
        m_a.use(m_zone);
        if (a.kind == ClockActionKind::kill) {
            killProgram();
            return;
        }
        if (a.kind == ClockActionKind::start) {
            startProgram();
            return;
        }
        if (a.kind == ClockActionKind::zoneChange) {
            m_zone = m_s.movesTo;
            m_a.use(m_zone);
            if (!m_wrong) {
                // The reference reads times as a program started after the change.
                killProgram();
                startProgram();
            }
            return;
        }
        if (!m_programUp) {
            return;
        }
        if (a.kind == ClockActionKind::focusStart) {
            const Task* task = nullptr;
            if (m_s.tickedRepeats.contains(a.uid)) {
                index(list());
                task = openOccurrence(a.uid);
            } else {
                for (const Task& t : list().items()) {
                    if (t.uid == a.uid) {
                        task = &t;
                    }
                }
            }
            if (task && !m_focus) {
                m_focus = std::make_unique<FocusPageController>();
                m_focus->setTask(*task);
                m_focus->open();
            }
            drainClockEvents();
            return;
        }
        if (a.kind == ClockActionKind::focusFinish) {
            if (m_focus) {
                m_focus->finish();
                drainClockEvents();
                m_focus->dispose();
                m_focus.reset();
            }
            drainClockEvents();
            return;
        }
        index(list());
        TaskController& c = *m_a.controller;
        if (a.kind == ClockActionKind::complete) {
            for (Task& t : list().items()) {
                if (t.type == TaskType::deadline && t.status != TaskStatus::completed && t.endTime.date() == a.day
                    && rootOf(t.uid) == a.uid) {
                    t.status = TaskStatus::completed;
                    t.updatedAt = Clock::now();
                    break;
                }
            }
        } else if (a.kind == ClockActionKind::done) {
            // The repeat's open occurrence, when it is that day's or an earlier one still waiting.
            Task* open = openOccurrence(a.uid);
            if (!open || a.day < open->startTime.date()) {
                return;
            }
            open->status = TaskStatus::completed;
            open->updatedAt = Clock::now();
        } else if (a.kind == ClockActionKind::tick) {
            // The step of that day's occurrence: the activity's own, or its copy's once it rolled.
            for (Task& t : list().items()) {
                const bool ofIt = t.uid == a.uid || (t.type == TaskType::fixedlegacy && t.fromUid == a.uid);
                if (ofIt && t.startTime.date() == a.day && !t.subtasks.isEmpty()) {
                    t.subtasks.first().done = true;
                    t.updatedAt = Clock::now();
                    break;
                }
            }
        } else if (a.kind == ClockActionKind::open) {
            const auto found = m_byUid.constFind(a.uid);
            if (found == m_byUid.constEnd()) {
                return;
            }
            const Task& live = **found;
            Page page{live, live};
            TaskEditRules::openingFixes(page.working);
            change(page.working, a.change, a.page);
            m_pages.insert_or_assign(a.page, page);
            return;
        } else {
            const auto page = m_pages.find(a.page);
            if (page == m_pages.end()) {
                return;
            }
            const DateTime now = Clock::now();
            TaskEditRules::finishSave(page->second.working, now, TaskTimeRules::_defaultLead(page->second.working));
            TaskEditRules::writeEditResultToList(list(), page->second.opened, page->second.working, now);
            m_pages.erase(page);
        }
        c.updateDeadlineList();
        c.updateDeadlineListTime();
        list().refresh();
    }

    static void change(Task& w, PageChange change, int page)
    {
        const DateTime now = Clock::now();
        const std::chrono::minutes lead = TaskTimeRules::_defaultLead(w);
        switch (change) {
        case PageChange::laterEnd: TaskEditRules::pickEndTime(w, w.endTime + 30min, now, lead); break;
        case PageChange::moved:
            TaskEditRules::pickEndTime(w, w.endTime + 15min, now, lead);
            TaskEditRules::pickStartTime(w, w.startTime + 15min, now, lead);
            break;
        case PageChange::note: w.description = QStringLiteral("备注 %1").arg(page); break;
        case PageChange::lead: TaskTimeRules::pickReminderTime(w, w.reminderAnchor() - 45min); break;
        case PageChange::everyOtherDay:
            if (w.repeatType == TaskRepeatType::days && w.repeatPeriod == 1) {
                w.repeatPeriod = 2;
            } else {
                w.description = QStringLiteral("备注 %1").arg(page);
            }
            break;
        case PageChange::step: {
            SubTask step(QStringLiteral("新步骤 %1").arg(page), {}, {}, w.startTime + 10min, std::nullopt);
            step.uid = QStringLiteral("page-step-%1").arg(page);
            step.reminderMinutes = 5;
            w.subtasks.append(step);
            break;
        }
        }
    }

    ClockSnapshot snapshot()
    {
        m_a.use(m_zone);
        drainClockEvents();
        ClockSnapshot snap;
        snap.twoADay = twoADayIn(list());
        index(list());
        for (const Task& t : list().items()) {
            QString line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                               .arg(int(t.type))
                               .arg(int(t.status))
                               .arg(t.startTime.toIso8601String(), t.endTime.toIso8601String())
                               .arg(int(t.repeatType))
                               .arg(t.repeatPeriod)
                               .arg(t.reminderEnabled)
                               .arg(timeText(t.reminderTime), t.summary + QLatin1Char('|') + t.description);
            line += QStringLiteral("|spent %1").arg(std::chrono::duration_cast<std::chrono::seconds>(t.timeSpent).count());
            for (const SubTask& s : t.subtasks) {
                line += QStringLiteral("|step %1 %2 %3 %4 %5")
                            .arg(s.uid, timeText(s.startTime), timeText(s.endTime))
                            .arg(s.done)
                            .arg(s.reminderMinutes ? QString::number(*s.reminderMinutes) : QStringLiteral("-"));
            }
            const QString key = keyOf(t);
            if (snap.tasks.contains(key)) {
                snap.twoADay.append(QStringLiteral("two tasks named ") + key);
            }
            snap.tasks.insert(key, line);
        }
        const DateTime now = Clock::now();
        for (const auto& w : m_service->waitingRequests()) {
            if (w.moment.isAfter(now)) {
                snap.waiting.insert(toastName(w.title, w.moment), w.body);
            }
        }
        for (const FocusSession& s : m_a.db.db->getFocusSessions()) {
            const auto ranOn = s.taskUid ? m_byUid.constFind(*s.taskUid) : m_byUid.constEnd();
            snap.focus.insert(ranOn != m_byUid.constEnd() ? keyOf(**ranOn) : s.taskUid.value_or(s.label),
                              QStringLiteral("%1 to %2, work %3 s, rest %4 s, %5 rounds%6")
                                  .arg(s.startedAt.toIso8601String(), timeText(s.endedAt))
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(s.focusedTime).count())
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(s.restTime).count())
                                  .arg(s.rounds)
                                  .arg(s.completed ? QStringLiteral(", completed") : QString()));
        }
        const FocusTodayWeek totals = focusTodayAndWeek(*m_a.db.db, now);
        snap.totals = QStringLiteral("today %1 s, this week %2 s")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(totals.today).count())
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(totals.week).count());
        if (m_page) {
            for (const QVariant& card : m_page->cards()) {
                const auto found = m_byUid.constFind(card.toMap().value(QStringLiteral("uid")).toString());
                snap.today << (found == m_byUid.constEnd() ? QStringLiteral("(gone)") : keyOf(**found));
            }
            snap.today.sort();
        }
        return snap;
    }

    struct Page {
        Task opened;
        Task working;
    };

    const ClockScenario& m_s;
    const bool m_wrong;
    QTemporaryDir m_scratch;
    ManualClock m_clock;
    ClockComputer m_a;
    QByteArray m_zone;
    std::unique_ptr<ManualClock> m_bClock;
    std::unique_ptr<ClockComputer> m_b;
    ChannelRegistry m_channels;
    std::unique_ptr<DesktopReminderNotifications> m_service;
    std::unique_ptr<TaskPageController> m_page;
    std::unique_ptr<FocusPageController> m_focus;
    bool m_programUp = false;
    std::map<int, Page> m_pages;
    QHash<QString, const Task*> m_byUid;
    std::vector<SeenToast> m_toasts;
    std::vector<DateTime> m_moments;
    uint m_nextToast = 1;
    DateTime m_real;
    std::chrono::minutes m_offset{0};
};

// What differs between the two runs of a scenario, or nothing.
QString compareRuns(const ClockScenario& s, const ClockRunRecord& right, const ClockRunRecord& wrong)
{
    QStringList problems = wrong.secondTwoADay;
    problems << right.repeatsBroken;
    for (const auto& [step, expected] : right.snapshots) {
        const DateTime at = s.start + kClockStep * step;
        const auto found = wrong.snapshots.find(step);
        if (found == wrong.snapshots.end() || s.inFault(at, kClockStep)) {
            // While the first computer's clock is wrong, what it shows is that clock's.
            continue;
        }
        const ClockSnapshot& got = found->second;
        const QString when = QStringLiteral("at %1: ").arg(at.toIso8601String());
        for (const QString& twice : expected.twoADay + got.twoADay) {
            problems << when + twice;
        }
        const auto compareMaps = [&](const QMap<QString, QString>& a, const QMap<QString, QString>& b, const QString& what) {
            QSet<QString> keys(a.keyBegin(), a.keyEnd());
            keys.unite(QSet<QString>(b.keyBegin(), b.keyEnd()));
            QStringList sorted(keys.cbegin(), keys.cend());
            sorted.sort();
            for (const QString& key : sorted) {
                const QString x = a.value(key, QStringLiteral("(none)"));
                const QString y = b.value(key, QStringLiteral("(none)"));
                if (x != y) {
                    problems << when + what + key + QStringLiteral("\n    right: ") + x + QStringLiteral("\n    wrong: ") + y;
                }
            }
        };
        compareMaps(expected.tasks, got.tasks, QString());
        compareMaps(expected.focus, got.focus, QStringLiteral("focus run for "));
        if (expected.totals != got.totals) {
            problems << when + QStringLiteral("focus minutes\n    right: ") + expected.totals + QStringLiteral("\n    wrong: ") + got.totals;
        }
        if (expected.today != got.today) {
            problems << when + QStringLiteral("今天\n    right: ") + expected.today.join(QLatin1Char(' '))
                            + QStringLiteral("\n    wrong: ") + got.today.join(QLatin1Char(' '));
        }
        // Still to come: the right run's, less what the wrong clock showed early.
        QSet<QString> shownEarly;
        for (const SeenToast& t : wrong.toasts) {
            if (!(at < t.real)) {
                shownEarly.insert(toastName(t));
            }
        }
        QMap<QString, QString> due;
        for (auto it = expected.waiting.cbegin(); it != expected.waiting.cend(); ++it) {
            if (!shownEarly.contains(it.key())) {
                due.insert(it.key(), it.value());
            }
        }
        for (auto it = due.cbegin(); it != due.cend(); ++it) {
            if (!got.waiting.contains(it.key()) || got.waiting.value(it.key()) != it.value()) {
                problems << when + QStringLiteral("not to come so with the wrong clock: ") + it.key() + QLatin1Char('|') + it.value();
            }
        }
        for (auto it = got.waiting.cbegin(); it != got.waiting.cend(); ++it) {
            if (!due.contains(it.key()) || due.value(it.key()) != it.value()) {
                problems << when + QStringLiteral("to come so only with the wrong clock: ") + it.key() + QLatin1Char('|') + it.value();
            }
        }
    }
    const auto count = [](const std::vector<SeenToast>& toasts) {
        QHash<QString, int> n;
        for (const SeenToast& t : toasts) {
            ++n[toastName(t)];
        }
        return n;
    };
    const QHash<QString, int> rightCount = count(right.toasts);
    const QHash<QString, int> wrongCount = count(wrong.toasts);
    for (auto it = rightCount.cbegin(); it != rightCount.cend(); ++it) {
        if (it.value() > 1) {
            problems << QStringLiteral("shown %1 times with the right clock: ").arg(it.value()) + it.key();
        }
    }
    for (auto it = wrongCount.cbegin(); it != wrongCount.cend(); ++it) {
        if (it.value() > 1) {
            problems << QStringLiteral("shown %1 times with the wrong clock: ").arg(it.value()) + it.key();
        }
    }
    for (const SeenToast& t : right.toasts) {
        if (!s.inFault(t.real, kClockStep) && wrongCount.value(toastName(t)) != 1) {
            problems << QStringLiteral("due at %1 while the clock was right, shown %2 times: ")
                            .arg(t.real.toIso8601String())
                            .arg(wrongCount.value(toastName(t)))
                     + toastName(t);
        }
    }
    return problems.join(QLatin1Char('\n'));
}

class ReminderClockPropertyTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_home = qgetenv("HOME");
        m_zone.emplace(GetParam());
    }
    void TearDown() override
    {
        m_zone.reset();
        qputenv("HOME", m_home);
    }

    std::optional<ScopedTimeZone> m_zone;
    QByteArray m_home;
};

TEST_P(ReminderClockPropertyTest, AWrongClockCorrectedLaterEndsAsTheRightOne)
{
    const std::vector<quint64> seeds = seedsFrom("MIRAVET_CLOCK_SEEDS", kClockSeeds);
    QElapsedTimer timer;
    timer.start();
    int faults = 0;
    int toasts = 0;
    int actions = 0;
    int seconds = 0;
    for (const quint64 seed : seeds) {
        const ClockScenario scenario = ClockScenarioMaker(seed, GetParam()).make();
        faults += int(scenario.faults.size() + scenario.secondFaults.size());
        actions += int(scenario.actions.size());
        seconds += scenario.second ? 1 : 0;
        ClockRunRecord right;
        {
            ClockScenarioRun run(scenario, false);
            right = run.run();
        }
        ClockRunRecord wrong;
        {
            ClockScenarioRun run(scenario, true);
            wrong = run.run();
        }
        toasts += int(right.toasts.size());
        QString problems = compareRuns(scenario, right, wrong);
        if (!problems.isEmpty()) {
            // MIRAVET_CLOCK_TRACE=text adds every reminder shown whose title holds the text.
            const QString traced = QString::fromLocal8Bit(qgetenv("MIRAVET_CLOCK_TRACE"));
            if (!traced.isEmpty()) {
                for (const auto& [name, toastsOfRun] : {std::pair{"right", &right.toasts}, std::pair{"wrong", &wrong.toasts}}) {
                    for (const SeenToast& t : *toastsOfRun) {
                        if (t.title.contains(traced)) {
                            problems += QStringLiteral("\n%1 clock showed at %2 (wall %3): ")
                                            .arg(QLatin1String(name), t.real.toIso8601String(), t.wall.toIso8601String())
                                        + toastName(t) + QLatin1Char('|') + t.body;
                        }
                    }
                }
            }
            ADD_FAILURE() << scenario.describe().toStdString() << "\n" << problems.toStdString();
        }
    }
    std::printf("[property] %s: seeds %zu, clock faults %d, actions %d, second computers %d, reminders shown %d, %.1f s\n",
                GetParam(), seeds.size(), faults, actions, seconds, toasts, timer.elapsed() / 1000.0);
}

// Each zone a suite of its own, so CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Shanghai, ReminderClockPropertyTest, ::testing::Values("Asia/Shanghai"));
INSTANTIATE_TEST_SUITE_P(Berlin, ReminderClockPropertyTest, ::testing::Values("Europe/Berlin"));
INSTANTIATE_TEST_SUITE_P(LordHowe, ReminderClockPropertyTest, ::testing::Values("Australia/Lord_Howe"));

}  // namespace
