// Two computers of one student in zones whose clocks change on different days (Shanghai, which
// keeps one offset, beside Berlin; Berlin beside New York) share repeating activities and daily
// deadlines and sync both ways every few hours. Each rolls by its own calendar, so between the
// two changes an occurrence of one falls an hour away from the other's and may cross midnight on
// the other side. Drawn from a seed: the two zones, a spring or an autumn window over both
// changes, daily, weekly and weekday activities at any hour (the small hours and late evening
// too, where the other zone's midnight lies) and of any length, daily deadlines completed now on
// one computer and now on the other (their next occurrences follow), the sync period and its
// phase, and on either computer clocks that run hours to days ahead or behind (now and then from
// the start) and are set right later. After every sync and at the end each computer holds at
// most one occurrence a day of every repeat (the activity or deadline and its past copies, days
// of its own zone); while both clocks are right, no day two days past that a computer held an
// occurrence on loses it at a sync. MIRAVET_TWO_ZONE_SEEDS=FIRST:COUNT runs other seeds.

#include "common/seed_range.h"
#include "common/test_support.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_upkeep_journal.h"
#include "task_test_support.h"

#include <QAbstractEventDispatcher>
#include <QMap>
#include <QTimeZone>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using namespace std::chrono_literals;

namespace {

// The seeds CI runs: both windows, each pair of zones, clock faults and a zone change among them.
const std::vector<quint64> kSeeds{1, 2, 3, 5};

void drainTwoZoneEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0, round = 0; quiet < 3 && round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// A local time as the student reads it.
QString shown(const DateTime& t, const char* format)
{
    return t.toLocal().toQDateTime().toString(QLatin1String(format));
}

class TwoZoneController final : public TaskController {
protected:
    void syncReminders() override {}
};

// A computer's clock reads `offset` away from the right time from `from` until `to`.
struct ZoneClockFault {
    DateTime from;
    DateTime to;
    std::chrono::minutes offset;
};

// One computer's program: its zone, clock, store, list and upkeep.
struct ZoneComputer {
    ZoneComputer(QByteArray z, const DateTime& start) : zone(std::move(z)), clock(start), timers(clock) { db.start(); }
    void use()
    {
        if (qgetenv("TZ") != zone) {
            qputenv("TZ", zone);
            tzset();
        }
        Clock::install(&clock);
        TimerSource::install(&timers);
        TaskUpkeepJournal::install(&journal);
        registerStore(*db.db);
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
    // The days of this zone each repeat has an occurrence on, and those it has two or more on.
    QMap<QString, QSet<QDate>> days(QStringList* twice) const
    {
        QMap<QString, QMap<QDate, int>> count;
        for (const Task& t : list.items()) {
            if (t.type == TaskType::fixedlegacy && t.fromUid) {
                ++count[*t.fromUid][t.startTime.toLocal().date()];
            } else if (t.type == TaskType::fixed && t.repeatType != TaskRepeatType::norepeat) {
                ++count[t.uid][t.startTime.toLocal().date()];
            } else if (t.type == TaskType::deadline && t.repeatType != TaskRepeatType::norepeat) {
                ++count[rootOf(t.uid)][t.endTime.toLocal().date()];
            }
        }
        QMap<QString, QSet<QDate>> out;
        for (auto it = count.cbegin(); it != count.cend(); ++it) {
            for (auto d = it->cbegin(); d != it->cend(); ++d) {
                out[it.key()].insert(d.key());
                if (d.value() > 1 && twice) {
                    QStringList starts;
                    std::vector<DateTime> on;
                    for (const Task& t : list.items()) {
                        const bool deadline = t.type == TaskType::deadline;
                        const DateTime& at = deadline ? t.endTime : t.startTime;
                        const bool ofRepeat = deadline ? rootOf(t.uid) == it.key() : (t.uid == it.key() || t.fromUid == it.key());
                        if (ofRepeat && at.toLocal().date() == d.key()) {
                            starts << shown(at, "MM-dd HH:mm") + QLatin1Char('/') + t.uid;
                            on.push_back(at);
                        }
                    }
                    if (!laidOutTwiceADay(on)) {
                        continue;
                    }
                    twice->append(QStringLiteral("%1 in %2 twice on %3: %4")
                                      .arg(it.key(), QString::fromLatin1(zone), d.key().toString(Qt::ISODate),
                                           starts.join(QLatin1Char(' '))));
                }
            }
        }
        return out;
    }

    // Whether two of these occurrences of one day of this zone were laid out on one day. Before
    // the system's zone changed the computer rolled by the calendar of the zone it had (a Berlin
    // evening on both sides of its spring change may fall on one Shanghai day, and a computer
    // started in Shanghai shows them so too); after it, by the zone it has now. Two neighbours on
    // either side of the change are on one day when both calendars say so.
    bool laidOutTwiceADay(std::vector<DateTime> on) const
    {
        if (!movedAt) {
            return on.size() > 1;
        }
        std::sort(on.begin(), on.end());
        const QTimeZone before(zoneBefore);
        const auto dayBefore = [&](const DateTime& t) {
            return QDateTime::fromMSecsSinceEpoch(t.microsecondsSinceEpoch() / 1000, before).date();
        };
        for (size_t i = 1; i < on.size(); ++i) {
            // Both are on one day of the zone now already.
            const bool bothAfter = !(on[i - 1] < *movedAt);
            if (bothAfter || dayBefore(on[i - 1]) == dayBefore(on[i])) {
                return true;
            }
        }
        return false;
    }

    // The repeat a next occurrence belongs to: the uid its line of occurrences started with.
    QString rootOf(const QString& uid) const
    {
        QHash<QString, QString> from;
        for (const Task& t : list.items()) {
            if (t.fromUid && t.type != TaskType::fixedlegacy) {
                from.insert(t.uid, *t.fromUid);
            }
        }
        QString at = uid;
        for (int guard = 0; guard < 1000 && from.contains(at); ++guard) {
            at = from.value(at);
        }
        return at;
    }

    std::chrono::minutes offsetAt(const DateTime& real) const
    {
        for (const ZoneClockFault& f : faults) {
            if (!(real < f.from) && real < f.to) {
                return f.offset;
            }
        }
        return std::chrono::minutes(0);
    }

    QByteArray zone;
    // The zone the computer had before the system's zone changed while the program ran, and when.
    QByteArray zoneBefore;
    std::optional<DateTime> movedAt;
    std::vector<ZoneClockFault> faults;
    ManualClock clock;
    ManualTimerSource timers;
    DbRun db;
    TaskList list;
    DateTimeHolder lastUpdate;
    TaskUpkeepJournal journal;
    std::unique_ptr<TaskController> controller;
};

struct TwoZonePair {
    const char* a;
    const char* b;
};
const TwoZonePair kPairs[] = {{"Asia/Shanghai", "Europe/Berlin"}, {"Europe/Berlin", "America/New_York"},
                           {"Europe/Berlin", "Asia/Shanghai"}};

class TwoZoneRun {
public:
    explicit TwoZoneRun(quint64 seed) : m_rng(seed), m_seed(seed) {}

    QStringList run()
    {
        const TwoZonePair& pair = kPairs[pick(0, int(std::size(kPairs)) - 1)];
        const bool spring = chance(0.5);
        // Both windows hold Berlin's and New York's change.
        const DateTime start = (spring ? DateTime::utc(2025, 3, 3, 12) : DateTime::utc(2025, 10, 20, 12)).toLocal();
        const int days = spring ? 34 : 20;
        const DateTime end = start + std::chrono::hours(24 * days);
        m_syncEvery = std::chrono::minutes(pick(6, 36) * 10);
        m_phase = std::chrono::minutes(pick(0, int(m_syncEvery.count() / 10) - 1) * 10);

        ZoneComputer a(pair.a, start);
        ZoneComputer b(pair.b, start);
        a.use();
        std::vector<Task> tasks;
        const int count = pick(3, 6);
        for (int i = 0; i < count; ++i) {
            const QDate day = start.toLocal().date().addDays(pick(-1, 1));
            const DateTime from = DateTime::fromDateAndTime(day, QTime(pick(0, 23), pick(0, 3) * 15));
            Task t(from + std::chrono::minutes(pick(1, 8) * 15), Task::endlessRepeatEnd(), from);
            t.uid = QStringLiteral("act%1").arg(i);
            t.summary = QStringLiteral("活动%1").arg(i);
            t.type = TaskType::fixed;
            const int kind = pick(0, 5);
            t.repeatType = kind == 5 ? TaskRepeatType::weekday : TaskRepeatType::days;
            t.repeatPeriod = kind == 4 ? 7 : 1;
            t.createdAt = start - 24h;
            t.updatedAt = t.createdAt;
            tasks.push_back(t);
        }
        const int chains = pick(0, 2);
        for (int i = 0; i < chains; ++i) {
            const QDate day = start.toLocal().date().addDays(pick(0, 1));
            const DateTime due = DateTime::fromDateAndTime(day, QTime(pick(0, 23), pick(0, 3) * 15));
            Task t(due, Task::endlessRepeatEnd(), due);
            t.uid = QStringLiteral("chain%1").arg(i);
            t.summary = QStringLiteral("打卡%1").arg(i);
            t.repeatType = TaskRepeatType::days;
            t.repeatPeriod = 1;
            t.createdAt = start - 24h;
            t.updatedAt = t.createdAt;
            tasks.push_back(t);
        }
        m_describe = QStringLiteral("seed %1: %2 beside %3 from %4, sync every %5 min from %6 min;")
                         .arg(m_seed)
                         .arg(QLatin1String(pair.a), QLatin1String(pair.b), start.toUtc().toIso8601String())
                         .arg(m_syncEvery.count())
                         .arg(m_phase.count());
        for (const Task& t : tasks) {
            m_describe += QStringLiteral(" %1 %2 every %3 %4 to %5;")
                              .arg(t.uid, t.repeatType == TaskRepeatType::weekday ? QStringLiteral("weekday") : QStringLiteral("days"))
                              .arg(t.repeatPeriod)
                              .arg(shown(t.startTime, "MM-dd HH:mm"), shown(t.endTime, "HH:mm"));
        }
        for (ZoneComputer* c : {&a, &b}) {
            const int count = pick(0, 2);
            for (int i = 0; i < count; ++i) {
                // Now and then wrong from the start, as a hardware clock kept in local time.
                const DateTime from = i == 0 && chance(0.25) ? start : start + std::chrono::minutes(pick(6, (days - 3) * 144) * 10);
                const DateTime to = from + std::chrono::minutes(pick(6, 30 * 6) * 10);
                const std::chrono::minutes offset(pick(6, 40 * 6) * 10 * (chance(0.5) ? 1 : -1));
                const bool apart = std::none_of(c->faults.cbegin(), c->faults.cend(), [&](const ZoneClockFault& f) {
                    return !(to + 3h < f.from) && !(f.to + 3h < from);
                });
                if (apart) {
                    c->faults.push_back({from, to, offset});
                }
            }
            m_describe += QStringLiteral(" %1 clock faults:").arg(QLatin1String(c == &a ? "first" : "second"));
            for (const ZoneClockFault& f : c->faults) {
                m_describe += QStringLiteral(" [%1 to %2, %3 min]")
                                  .arg(f.from.toUtc().toIso8601String(), f.to.toUtc().toIso8601String())
                                  .arg(f.offset.count());
            }
            m_describe += QLatin1Char(';');
        }
        // Now and then the system's zone of one computer changes while the program runs.
        ZoneComputer* moving = nullptr;
        DateTime moveAt;
        QByteArray movesTo;
        if (chance(0.5)) {
            moving = chance(0.5) ? &a : &b;
            moveAt = start + std::chrono::minutes(pick(3 * 144, (days - 3) * 144) * 10);
            const char* zones[] = {"Asia/Shanghai", "Europe/Berlin", "America/New_York"};
            do {
                movesTo = zones[pick(0, 2)];
            } while (movesTo == moving->zone);
            m_describe += QStringLiteral(" the %1 moves to %2 at %3;")
                              .arg(QLatin1String(moving == &a ? "first" : "second"), QString::fromLatin1(movesTo),
                                   moveAt.toUtc().toIso8601String());
        }
        m_faulty = [&a, &b](const DateTime& real) {
            return a.offsetAt(real) != std::chrono::minutes(0) || b.offsetAt(real) != std::chrono::minutes(0);
        };
        a.clock.set(start + a.offsetAt(start));
        b.clock.set(start + b.offsetAt(start));
        a.list.assign(tasks);
        a.controller = std::make_unique<TwoZoneController>();
        b.use();
        b.list.assign(tasks);
        b.controller = std::make_unique<TwoZoneController>();

        QStringList problems;
        constexpr std::chrono::minutes kStep{10};
        const int steps = int((end - start) / kStep);
        for (int step = 1; step <= steps && problems.size() < 12; ++step) {
            const DateTime now = start + kStep * step;
            if (moving && now == moveAt) {
                moving->zoneBefore = moving->zone;
                moving->movedAt = now;
                moving->zone = movesTo;
            }
            for (ZoneComputer* c : {&a, &b}) {
                c->use();
                c->timers.advance(kStep);
                c->clock.set(now + c->offsetAt(now));
                c->controller->updateDeadlineList();
                drainTwoZoneEvents();
                completeDue(*c, c == &a ? 1 : 2, now);
            }
            if ((now - start - m_phase) % std::chrono::duration_cast<std::chrono::microseconds>(m_syncEvery) == 0us) {
                sync(a, b, now, problems);
            }
        }
        for (ZoneComputer* c : {&a, &b}) {
            c->use();
            QStringList twice;
            c->days(&twice);
            for (const QString& t : twice) {
                problems << QStringLiteral("at the end: ") + t;
            }
            TaskBoxWrites::flush(5s);
            c->controller.reset();
        }
        Locator::reset();
        TaskUpkeepJournal::install(nullptr);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        return problems;
    }

    QString describe() const { return m_describe; }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }

    // The student completes a chain's occurrence shortly before it is due, on one computer or
    // the other (drawn once for each occurrence), or lets it pass.
    void completeDue(ZoneComputer& c, int which, const DateTime& now)
    {
        bool changed = false;
        for (Task& t : c.list.items()) {
            if (t.type != TaskType::deadline || t.repeatType == TaskRepeatType::norepeat || t.status == TaskStatus::completed
                || !(now < t.endTime) || std::chrono::minutes(30) < t.endTime - now) {
                continue;
            }
            const QString key = c.rootOf(t.uid) + QLatin1Char('@') + t.endTime.toUtc().toIso8601String();
            if (!m_completedOn.contains(key)) {
                m_completedOn.insert(key, pick(0, 2));
            }
            if (m_completedOn.value(key) == which) {
                t.status = TaskStatus::completed;
                t.updatedAt = Clock::now();
                changed = true;
            }
        }
        if (changed) {
            c.controller->updateDeadlineList();
            drainTwoZoneEvents();
        }
    }

    // Each computer sends its bundle to the other, merged as a sync merges it, and the upkeep runs.
    void sync(ZoneComputer& a, ZoneComputer& b, const DateTime& now, QStringList& problems)
    {
        a.use();
        const QMap<QString, QSet<QDate>> aBefore = a.days(nullptr);
        const DataBundle fromA = a.bundle();
        b.use();
        const QMap<QString, QSet<QDate>> bBefore = b.days(nullptr);
        runTask(mergeIncomingBundle(fromA));
        drainTwoZoneEvents();
        b.controller->updateDeadlineList();
        drainTwoZoneEvents();
        check(b, bBefore, now, problems);
        const DataBundle fromB = b.bundle();
        a.use();
        runTask(mergeIncomingBundle(fromB));
        drainTwoZoneEvents();
        a.controller->updateDeadlineList();
        drainTwoZoneEvents();
        check(a, aBefore, now, problems);
    }

    // No second occurrence on any day; no day of those well past that the computer held lost, while
    // both clocks are right (a clock set back takes back the copies it made early).
    void check(const ZoneComputer& c, const QMap<QString, QSet<QDate>>& before, const DateTime& now, QStringList& problems)
    {
        const QString when = now.toUtc().toIso8601String();
        const QDate settled = now.toLocal().date().addDays(-2);
        const bool judgeLoss = !m_faulty(now) && !m_faulty(now - 48h) && !m_faulty(now - 24h);
        QStringList twice;
        const QMap<QString, QSet<QDate>> after = c.days(&twice);
        for (const QString& t : twice) {
            problems << QStringLiteral("after the sync at %1: ").arg(when) + t;
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            for (const QDate& d : *it) {
                if (judgeLoss && d < settled && !after.value(it.key()).contains(d)) {
                    problems << QStringLiteral("after the sync at %1: %2 in %3 lost its occurrence of %4")
                                    .arg(when, it.key(), QString::fromLatin1(c.zone), d.toString(Qt::ISODate));
                }
            }
        }
    }

    std::mt19937_64 m_rng;
    quint64 m_seed;
    std::chrono::minutes m_syncEvery{180};
    std::chrono::minutes m_phase{0};
    QString m_describe;
    QHash<QString, int> m_completedOn;
    std::function<bool(const DateTime&)> m_faulty;
};

TEST(RepeatTwoZones, EachComputerHoldsOneOccurrenceADayThroughChangesOnDifferentDays)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    for (const quint64 seed : seedsFrom("MIRAVET_TWO_ZONE_SEEDS", kSeeds)) {
        TwoZoneRun run(seed);
        const QStringList problems = run.run();
        const QString described = run.describe();
        std::printf("[property] %s; clock faults %lld%s\n", qPrintable(described.section(QLatin1Char(';'), 0, 0)),
                    static_cast<long long>(described.count(QStringLiteral(" ["))),
                    described.contains(QStringLiteral(" moves to ")) ? ", a zone change" : "");
        EXPECT_TRUE(problems.isEmpty()) << run.describe().toStdString() << "\n" << problems.join(QLatin1Char('\n')).toStdString();
    }
}

// Both computers' clocks go on to `now` (their time since start with them), and each upkeep runs.
void bothAt(ZoneComputer& laptop, ZoneComputer& desk, const DateTime& now)
{
    for (ZoneComputer* c : {&laptop, &desk}) {
        c->use();
        c->timers.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - c->clock.current()));
        c->clock.set(now);
        c->controller->updateDeadlineList();
        drainTwoZoneEvents();
    }
}

// The desk takes in the laptop's data, then the laptop the desk's, each upkeep running after.
void syncBoth(ZoneComputer& laptop, ZoneComputer& desk)
{
    laptop.use();
    const DataBundle fromLaptop = laptop.bundle();
    desk.use();
    runTask(mergeIncomingBundle(fromLaptop));
    drainTwoZoneEvents();
    desk.controller->updateDeadlineList();
    drainTwoZoneEvents();
    const DataBundle fromDesk = desk.bundle();
    laptop.use();
    runTask(mergeIncomingBundle(fromDesk));
    drainTwoZoneEvents();
    laptop.controller->updateDeadlineList();
    drainTwoZoneEvents();
}

// The computers' programs close, and the test's clock and zone go back.
void closeBoth(ZoneComputer& laptop, ZoneComputer& desk)
{
    for (ZoneComputer* c : {&laptop, &desk}) {
        c->use();
        TaskBoxWrites::flush(5s);
        c->controller.reset();
    }
    Locator::reset();
    TaskUpkeepJournal::install(nullptr);
    TimerSource::install(nullptr);
    Clock::install(nullptr);
}

// One student, a laptop in Berlin and a desk computer in Shanghai. 晚自习 runs daily 21:00–22:00
// on Berlin's clock (04:00–05:00 the next morning in Shanghai); both computers roll it and keep a
// past copy of Monday's evening. On Tuesday the student deletes that past copy on the laptop, and
// the two sync both ways (twice, a day apart). Monday's evening is gone on both computers, and
// Tuesday's (over by then, its copy on both) stays on both.
TEST(RepeatTwoZonesDeletion, APastCopyDeletedInOneZoneIsGoneInTheOther)
{
    const ScopedTimeZone zone("Europe/Berlin");
    for (const bool onDesk : {false, true}) {
        SCOPED_TRACE(onDesk ? "deleted on the desk in Shanghai" : "deleted on the laptop in Berlin");
        const DateTime start = DateTime::utc(2027, 1, 11, 12, 0).toLocal();
        ZoneComputer laptop("Europe/Berlin", start);
        ZoneComputer desk("Asia/Shanghai", start);
        // Monday 2027-01-11 21:00–22:00 in Berlin.
        const DateTime monday = DateTime::utc(2027, 1, 11, 20, 0).toLocal();
        Task evening(monday + 1h, Task::endlessRepeatEnd(), monday);
        evening.uid = QStringLiteral("晚自习");
        evening.summary = QStringLiteral("晚自习");
        evening.type = TaskType::fixed;
        evening.repeatType = TaskRepeatType::days;
        evening.repeatPeriod = 1;
        evening.createdAt = start - 24h;
        evening.updatedAt = evening.createdAt;
        for (ZoneComputer* c : {&laptop, &desk}) {
            c->use();
            c->list.assign(std::vector<Task>{evening});
            c->controller = std::make_unique<TwoZoneController>();
            c->controller->updateDeadlineList();
            drainTwoZoneEvents();
        }
        const auto at = [&](const DateTime& now) { bothAt(laptop, desk, now); };
        const auto sync = [&] { syncBoth(laptop, desk); };
        // The past copies of one evening (Monday's, or a day later Tuesday's) a computer holds.
        const auto copiesOf = [&](ZoneComputer& c, const DateTime& occurrence) {
            c.use();
            int n = 0;
            for (const Task& t : c.list.items()) {
                n += t.type == TaskType::fixedlegacy && t.startTime.isAtSameMomentAs(occurrence);
            }
            return n;
        };
        const auto mondayCopies = [&](ZoneComputer& c) { return copiesOf(c, monday); };
        // Tuesday noon (Berlin), 19:00 in Shanghai: both rolled on past Monday's evening.
        at(DateTime::utc(2027, 1, 12, 11, 0).toLocal());
        sync();
        ASSERT_EQ(mondayCopies(laptop), 1);
        ASSERT_EQ(mondayCopies(desk), 1);
        at(DateTime::utc(2027, 1, 12, 12, 0).toLocal());
        ZoneComputer& deleter = onDesk ? desk : laptop;
        deleter.use();
        for (Task& t : deleter.list.items()) {
            if (t.type == TaskType::fixedlegacy && t.startTime.isAtSameMomentAs(monday)) {
                t.status = TaskStatus::deleted;
                t.markEdited();
            }
        }
        deleter.controller->updateDeadlineList();
        drainTwoZoneEvents();
        ASSERT_EQ(mondayCopies(deleter), 0);
        at(DateTime::utc(2027, 1, 12, 13, 0).toLocal());
        sync();
        at(DateTime::utc(2027, 1, 13, 13, 0).toLocal());
        sync();
        EXPECT_EQ(mondayCopies(laptop), 0) << "on the laptop in Berlin";
        EXPECT_EQ(mondayCopies(desk), 0) << "on the desk in Shanghai";
        // Tuesday's evening, which the student left alone, keeps its copy on both.
        EXPECT_EQ(copiesOf(laptop, monday + 24h), 1) << "Tuesday's evening on the laptop in Berlin";
        EXPECT_EQ(copiesOf(desk, monday + 24h), 1) << "Tuesday's evening on the desk in Shanghai";
        closeBoth(laptop, desk);
    }
}

// The student ticks the earliest open occurrence of a deadline on one computer, and its upkeep runs.
void tickEarliest(ZoneComputer& c)
{
    c.use();
    Task* earliest = nullptr;
    for (Task& t : c.list.items()) {
        if (t.type == TaskType::deadline && t.status != TaskStatus::completed && (!earliest || t.endTime < earliest->endTime)) {
            earliest = &t;
        }
    }
    ASSERT_NE(earliest, nullptr);
    earliest->status = TaskStatus::completed;
    earliest->markTicked();
    c.controller->updateDeadlineList();
    drainTwoZoneEvents();
}

// The student deletes the occurrence due at `due` on one computer, and its upkeep runs.
void deleteDue(ZoneComputer& c, const DateTime& due)
{
    c.use();
    int deleted = 0;
    for (Task& t : c.list.items()) {
        if (t.type == TaskType::deadline && t.endTime == due) {
            t.status = TaskStatus::deleted;
            t.markEdited();
            ++deleted;
        }
    }
    ASSERT_EQ(deleted, 1);
    c.controller->updateDeadlineList();
    drainTwoZoneEvents();
}

// 背单词, due daily at 22:00 from Saturday 2027-01-09, on two computers of one student in
// Shanghai (the test's zone set to theirs first).
Task dailyWords()
{
    Task words(DateTime::local(2027, 1, 9, 22, 0), Task::endlessRepeatEnd(), DateTime::local(2027, 1, 9, 22, 0));
    words.uid = QStringLiteral("背单词");
    words.summary = QStringLiteral("背单词");
    words.repeatType = TaskRepeatType::days;
    words.repeatPeriod = 1;
    words.createdAt = DateTime::local(2027, 1, 8, 9, 0);
    words.updatedAt = words.createdAt;
    return words;
}

// The occurrences a computer holds due at `from` or later.
QStringList dueFrom(ZoneComputer& c, const DateTime& from)
{
    c.use();
    QStringList out;
    for (const Task& t : c.list.items()) {
        if (!(t.endTime < from)) {
            out << shown(t.endTime, "MM-dd HH:mm") + QLatin1Char('/') + t.uid;
        }
    }
    return out;
}

// A computer's program starts on these tasks, and its upkeep runs.
void startWith(ZoneComputer& c, std::vector<Task> tasks)
{
    c.use();
    c.list.assign(std::move(tasks));
    c.controller = std::make_unique<TwoZoneController>();
    c.controller->updateDeadlineList();
    drainTwoZoneEvents();
}

void startBoth(ZoneComputer& laptop, ZoneComputer& desk, const Task& task)
{
    for (ZoneComputer* c : {&laptop, &desk}) {
        startWith(*c, std::vector<Task>{task});
    }
}

// The two sync at noon on Monday 2027-01-11 and again on Tuesday, and their upkeep runs on to
// Wednesday noon.
void syncedMondayAndTuesday(ZoneComputer& laptop, ZoneComputer& desk)
{
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 0));
    syncBoth(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 12, 12, 0));
    syncBoth(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 13, 12, 0));
}

// The weekend of 背单词 that the tests below begin with: both computers start on it, Saturday's
// is ticked on the laptop and the two sync; Sunday's is then ticked on both without a sync
// between (the desk at 21:00, the laptop at 21:30), so each goes on to a Monday's of its own.
void tickedSundayApart(ZoneComputer& laptop, ZoneComputer& desk)
{
    startBoth(laptop, desk, dailyWords());
    bothAt(laptop, desk, DateTime::local(2027, 1, 9, 21, 30));
    tickEarliest(laptop);
    syncBoth(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 10, 21, 0));
    tickEarliest(desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 10, 21, 30));
    tickEarliest(laptop);
}

// 晚自习 as above, daily 21:00–22:00 on Berlin's clock. The desk in Shanghai was last on before
// Monday's evening; the laptop in Berlin rolled past it, and on Tuesday the student deletes its
// past copy there. The desk is started on Tuesday and takes in the laptop's data before its roll
// reaches Monday's evening: the roll makes no copy of it, and after a sync both ways none is on
// either computer.
TEST(RepeatTwoZonesDeletion, ThePastCopyDeletedInOneZoneIsNotMadeAgainByTheRollInTheOther)
{
    const ScopedTimeZone zone("Europe/Berlin");
    const DateTime start = DateTime::utc(2027, 1, 11, 12, 0).toLocal();
    ZoneComputer laptop("Europe/Berlin", start);
    ZoneComputer desk("Asia/Shanghai", start);
    const DateTime monday = DateTime::utc(2027, 1, 11, 20, 0).toLocal();
    Task evening(monday + 1h, Task::endlessRepeatEnd(), monday);
    evening.uid = QStringLiteral("晚自习");
    evening.summary = QStringLiteral("晚自习");
    evening.type = TaskType::fixed;
    evening.repeatType = TaskRepeatType::days;
    evening.repeatPeriod = 1;
    evening.createdAt = start - 24h;
    evening.updatedAt = evening.createdAt;
    startBoth(laptop, desk, evening);
    const auto stepTo = [](ZoneComputer& c, const DateTime& now) {
        c.use();
        c.timers.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - c.clock.current()));
        c.clock.set(now);
    };
    stepTo(laptop, DateTime::utc(2027, 1, 12, 11, 0).toLocal());
    laptop.controller->updateDeadlineList();
    drainTwoZoneEvents();
    int deleted = 0;
    for (Task& t : laptop.list.items()) {
        if (t.type == TaskType::fixedlegacy && t.startTime.isAtSameMomentAs(monday)) {
            t.status = TaskStatus::deleted;
            t.markEdited();
            ++deleted;
        }
    }
    ASSERT_EQ(deleted, 1);
    laptop.controller->updateDeadlineList();
    drainTwoZoneEvents();
    const DataBundle fromLaptop = laptop.bundle();
    stepTo(desk, DateTime::utc(2027, 1, 12, 11, 30).toLocal());
    runTask(mergeIncomingBundle(fromLaptop));
    drainTwoZoneEvents();
    desk.controller->updateDeadlineList();
    drainTwoZoneEvents();
    bothAt(laptop, desk, DateTime::utc(2027, 1, 12, 12, 0).toLocal());
    syncBoth(laptop, desk);
    for (ZoneComputer* c : {&laptop, &desk}) {
        c->use();
        int copies = 0;
        for (const Task& t : c->list.items()) {
            copies += t.type == TaskType::fixedlegacy && t.startTime.isAtSameMomentAs(monday);
        }
        EXPECT_EQ(copies, 0) << (c == &laptop ? "on the laptop in Berlin" : "on the desk in Shanghai");
    }
    closeBoth(laptop, desk);
}

// An instant given by the wall clock of a zone.
DateTime wallAt(const char* zone, QDate day, QTime time)
{
    return DateTime::fromMillisecondsSinceEpoch(QDateTime(day, time, QTimeZone(zone)).toMSecsSinceEpoch());
}

// A daily activity on the laptop's clock, rolled by a laptop and a desk in two zones (east and
// west of UTC, and over either of Berlin's clock changes, where the two computers' copies of one
// evening fall an hour apart and two of Berlin's nights start on one UTC day). The student
// deletes the past copy of the changing day's occurrence on one of them; after the syncs it is
// gone from both, and the occurrences before and after keep one copy each on both.
TEST(RepeatTwoZonesDeletion, APastCopyDeletedNamesOneOccurrenceInEveryZone)
{
    struct Case {
        const char* name;
        const char* laptopZone;
        const char* deskZone;
        QDate day;  // the occurrence deleted, on the laptop's clock
        QTime at;
        bool onDesk;
    };
    const Case cases[] = {
        {"01:30 in Berlin on its spring change, New York, deleted on the laptop", "Europe/Berlin", "America/New_York",
         QDate(2027, 3, 28), QTime(1, 30), false},
        {"01:30 in Berlin on its spring change, New York, deleted on the desk", "Europe/Berlin", "America/New_York",
         QDate(2027, 3, 28), QTime(1, 30), true},
        {"01:30 in Berlin on its autumn change, Shanghai, deleted on the desk", "Europe/Berlin", "Asia/Shanghai",
         QDate(2027, 10, 31), QTime(1, 30), true},
        {"01:30 in Berlin on its autumn change, Shanghai, deleted on the laptop", "Europe/Berlin", "Asia/Shanghai",
         QDate(2027, 10, 31), QTime(1, 30), false},
        {"23:30 in New York, Shanghai a day ahead, deleted on the desk", "America/New_York",
         "Asia/Shanghai", QDate(2027, 3, 29), QTime(23, 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedTimeZone zone(c.laptopZone);
        const DateTime first = wallAt(c.laptopZone, c.day.addDays(-2), c.at);
        const DateTime start = first - 12h;
        ZoneComputer laptop(c.laptopZone, start);
        ZoneComputer desk(c.deskZone, start);
        laptop.use();
        Task daily(first + 1h, Task::endlessRepeatEnd(), first);
        daily.uid = QStringLiteral("晨读");
        daily.summary = QStringLiteral("晨读");
        daily.type = TaskType::fixed;
        daily.repeatType = TaskRepeatType::days;
        daily.repeatPeriod = 1;
        daily.createdAt = start - 24h;
        daily.updatedAt = daily.createdAt;
        startBoth(laptop, desk, daily);
        // The copies a computer holds of the occurrence of `day` on the laptop's clock: the
        // other computer's lie at most an hour from it.
        const auto copiesOn = [&](ZoneComputer& z, QDate day) {
            const DateTime meant = wallAt(c.laptopZone, day, c.at);
            z.use();
            int n = 0;
            for (const Task& t : z.list.items()) {
                n += t.type == TaskType::fixedlegacy && std::chrono::abs(t.startTime - meant) <= 1h;
            }
            return n;
        };
        bothAt(laptop, desk, wallAt(c.laptopZone, c.day.addDays(1), c.at) + 3h);
        syncBoth(laptop, desk);
        ASSERT_EQ(copiesOn(laptop, c.day), 1);
        ASSERT_EQ(copiesOn(desk, c.day), 1);
        ZoneComputer& deleter = c.onDesk ? desk : laptop;
        const DateTime meant = wallAt(c.laptopZone, c.day, c.at);
        deleter.use();
        for (Task& t : deleter.list.items()) {
            if (t.type == TaskType::fixedlegacy && std::chrono::abs(t.startTime - meant) <= 1h) {
                t.status = TaskStatus::deleted;
                t.markEdited();
            }
        }
        deleter.controller->updateDeadlineList();
        drainTwoZoneEvents();
        ASSERT_EQ(copiesOn(deleter, c.day), 0);
        bothAt(laptop, desk, wallAt(c.laptopZone, c.day.addDays(1), c.at) + 4h);
        syncBoth(laptop, desk);
        bothAt(laptop, desk, wallAt(c.laptopZone, c.day.addDays(2), c.at) + 4h);
        syncBoth(laptop, desk);
        for (ZoneComputer* z : {&laptop, &desk}) {
            const char* which = z == &laptop ? "on the laptop" : "on the desk";
            EXPECT_EQ(copiesOn(*z, c.day), 0) << which;
            EXPECT_EQ(copiesOn(*z, c.day.addDays(-1)), 1) << which << ", the day before";
            EXPECT_EQ(copiesOn(*z, c.day.addDays(1)), 1) << which << ", the day after";
        }
        closeBoth(laptop, desk);
    }
}

// One student, a laptop and a desk computer, both in Shanghai. 背单词 is due daily at 22:00 from
// Saturday 2027-01-09. The laptop ticks Saturday's and Sunday's on time, which makes Monday's.
// The desk was off since Saturday morning: on Monday at 08:00 the student ticks Saturday's there,
// late, and the desk goes on to Monday's of its own. At 09:00 the student deletes Monday's open
// occurrence on the laptop, to end the repeat. After the syncs settle, neither computer holds an
// occurrence from Monday on, nor makes one in the days after.
TEST(RepeatTwoComputersDeletion, AnOpenOccurrenceDeletedStaysGoneThoughTheOtherComputerTickedAnEarlierOneLate)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    const Task words = dailyWords();
    const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
    ZoneComputer laptop("Asia/Shanghai", start);
    ZoneComputer desk("Asia/Shanghai", start);
    startBoth(laptop, desk, words);
    bothAt(laptop, desk, DateTime::local(2027, 1, 9, 21, 30));
    tickEarliest(laptop);
    bothAt(laptop, desk, DateTime::local(2027, 1, 10, 21, 30));
    tickEarliest(laptop);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 8, 0));
    tickEarliest(desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 9, 0));
    const DateTime monday = DateTime::local(2027, 1, 11, 22, 0);
    deleteDue(laptop, monday);
    const auto fromMonday = [&](ZoneComputer& c) { return dueFrom(c, monday); };
    ASSERT_EQ(fromMonday(laptop), QStringList());
    syncedMondayAndTuesday(laptop, desk);
    EXPECT_EQ(fromMonday(laptop), QStringList()) << "on the laptop";
    EXPECT_EQ(fromMonday(desk), QStringList()) << "on the desk";
    closeBoth(laptop, desk);
}

// The same two computers. Saturday's 背单词 is ticked on the laptop and the two sync. Sunday's is
// then ticked on both without a sync between (the desk at 21:00, the laptop at 21:30), so each goes
// on to a Monday's of its own; on Monday at 08:00 the student does the words and ticks Monday's on
// the desk, which makes Tuesday's there. At 09:00 the student deletes Monday's open occurrence on
// the laptop, to end the repeat. After the syncs settle, neither computer holds an occurrence from
// Monday on: Tuesday's, made from the desk's Monday's, goes with it.
TEST(RepeatTwoComputersDeletion, AnOpenOccurrenceDeletedTakesTheNextOneTheOtherComputerMadeFromItsTwin)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
    ZoneComputer laptop("Asia/Shanghai", start);
    ZoneComputer desk("Asia/Shanghai", start);
    tickedSundayApart(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 8, 0));
    tickEarliest(desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 9, 0));
    const DateTime monday = DateTime::local(2027, 1, 11, 22, 0);
    deleteDue(laptop, monday);
    ASSERT_EQ(dueFrom(laptop, monday), QStringList());
    syncedMondayAndTuesday(laptop, desk);
    EXPECT_EQ(dueFrom(laptop, monday), QStringList()) << "on the laptop";
    EXPECT_EQ(dueFrom(desk, monday), QStringList()) << "on the desk";
    closeBoth(laptop, desk);
}

// The same two computers. Saturday's 背单词 is ticked on the laptop and the two sync; Sunday's is
// ticked on both without a sync between (the desk at 21:00, the laptop at 21:30), so each has a
// Monday's of its own. On Monday morning the student studies 20 minutes for Monday's on the laptop.
// At noon the desk takes in the laptop's data (the desk's Monday's stays, with the 20 minutes) and
// leaves its own for the laptop; the student studies 10 minutes more on the laptop before the
// laptop takes that in. After another sync both hold one Monday's, with the 30 minutes studied.
TEST(RepeatTwoComputersTimeBooked, AllTimeStudiedOnTheOccurrencesOfADayIsKept)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
    ZoneComputer laptop("Asia/Shanghai", start);
    ZoneComputer desk("Asia/Shanghai", start);
    tickedSundayApart(laptop, desk);
    const DateTime monday = DateTime::local(2027, 1, 11, 22, 0);
    const auto studyOnLaptop = [&](std::chrono::minutes spent) {
        laptop.use();
        QString uid;
        for (const Task& t : laptop.list.items()) {
            if (t.endTime == monday) {
                uid = t.uid;
            }
        }
        ASSERT_TRUE(TaskTimeBooking::addTimeSpent(uid, spent, std::nullopt));
        laptop.controller->updateDeadlineList();
        drainTwoZoneEvents();
    };
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 7, 0));
    studyOnLaptop(20min);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 0));
    laptop.use();
    const DataBundle fromLaptop = laptop.bundle();
    desk.use();
    runTask(mergeIncomingBundle(fromLaptop));
    drainTwoZoneEvents();
    desk.controller->updateDeadlineList();
    drainTwoZoneEvents();
    const DataBundle fromDesk = desk.bundle();
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 10));
    studyOnLaptop(10min);
    laptop.use();
    runTask(mergeIncomingBundle(fromDesk));
    drainTwoZoneEvents();
    laptop.controller->updateDeadlineList();
    drainTwoZoneEvents();
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 13, 0));
    syncBoth(laptop, desk);
    for (ZoneComputer* c : {&laptop, &desk}) {
        c->use();
        QStringList mondays;
        for (const Task& t : c->list.items()) {
            if (t.endTime == monday) {
                mondays << QStringLiteral("%1 min").arg(std::chrono::duration_cast<std::chrono::minutes>(t.timeSpent).count());
            }
        }
        EXPECT_EQ(mondays, QStringList{QStringLiteral("30 min")}) << (c == &laptop ? "on the laptop" : "on the desk");
    }
    closeBoth(laptop, desk);
}

// Minutes booked on Monday's occurrence(s) of a computer: "<minutes> min" each, done ones marked.
QStringList mondaysBooked(ZoneComputer& c, const DateTime& monday)
{
    c.use();
    QStringList out;
    for (const Task& t : c.list.items()) {
        if (t.endTime == monday) {
            out << QStringLiteral("%1 min%2")
                       .arg(std::chrono::duration_cast<std::chrono::minutes>(t.timeSpent).count())
                       .arg(t.status == TaskStatus::completed ? QStringLiteral(" done") : QString());
        }
    }
    return out;
}

// The student studies on the Monday's occurrence a computer holds (its own, or the one it kept).
void studyMonday(ZoneComputer& c, const DateTime& monday, std::chrono::minutes spent)
{
    if (spent == 0min) {
        return;
    }
    c.use();
    QString uid;
    for (const Task& t : c.list.items()) {
        if (t.endTime == monday) {
            ASSERT_TRUE(uid.isEmpty()) << "two Monday's on one computer before studying";
            uid = t.uid;
        }
    }
    ASSERT_TRUE(TaskTimeBooking::addTimeSpent(uid, spent, std::nullopt));
    c.controller->updateDeadlineList();
    drainTwoZoneEvents();
}

// As above, over a table: Sunday's 背单词 ticked on both computers apart (the desk first, so the
// desk's Monday's is the one that stays), minutes studied on either Monday's before the first
// merge, one computer taking in the other's data at noon and leaving its own, the other studying
// on its Monday's before it takes that in, the first studying again after, and a last sync both
// ways. Every computer ends with one Monday's holding every minute, each counted once.
TEST(RepeatTwoComputersTimeBookedTable, EveryMinuteOnEitherOccurrenceEndsOnTheOneThatStaysOnce)
{
    struct Row {
        const char* name;
        std::chrono::minutes laptopBefore;
        std::chrono::minutes deskBefore;
        bool deskMergesFirst;
        std::chrono::minutes secondAfter;  // on the computer that merges second, before it merges
        std::chrono::minutes firstAfter;   // on the computer that merged first, after it left its data
        bool secondTicks;                  // the second ticks its Monday's before it merges
    };
    const Row rows[] = {
        {"the desk merges first, nothing more studied", 20min, 0min, true, 0min, 0min, false},
        {"the desk merges first, both studied before", 20min, 15min, true, 10min, 0min, false},
        {"the desk merges first, the laptop studies only after", 0min, 15min, true, 10min, 0min, false},
        {"the laptop merges first, both studied before", 20min, 15min, false, 0min, 0min, false},
        {"the desk merges first, the laptop ticks its Monday's", 20min, 15min, true, 10min, 0min, true},
    };
    const DateTime monday = DateTime::local(2027, 1, 11, 22, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedTimeZone zone("Asia/Shanghai");
            const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
        ZoneComputer laptop("Asia/Shanghai", start);
        ZoneComputer desk("Asia/Shanghai", start);
        tickedSundayApart(laptop, desk);
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 7, 0));
        studyMonday(laptop, monday, row.laptopBefore);
        studyMonday(desk, monday, row.deskBefore);
        ZoneComputer& first = row.deskMergesFirst ? desk : laptop;
        ZoneComputer& second = row.deskMergesFirst ? laptop : desk;
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 0));
        second.use();
        const DataBundle fromSecond = second.bundle();
        first.use();
        runTask(mergeIncomingBundle(fromSecond));
        drainTwoZoneEvents();
        first.controller->updateDeadlineList();
        drainTwoZoneEvents();
        const DataBundle fromFirst = first.bundle();
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 10));
        studyMonday(second, monday, row.secondAfter);
        studyMonday(first, monday, row.firstAfter);
        if (row.secondTicks) {
            tickEarliest(second);
        }
        second.use();
        runTask(mergeIncomingBundle(fromFirst));
        drainTwoZoneEvents();
        second.controller->updateDeadlineList();
        drainTwoZoneEvents();
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 13, 0));
        syncBoth(laptop, desk);
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 14, 0));
        syncBoth(laptop, desk);
        const auto total = std::chrono::duration_cast<std::chrono::minutes>(row.laptopBefore + row.deskBefore
                                                                            + row.secondAfter + row.firstAfter);
        const QString expected =
            QStringLiteral("%1 min%2").arg(total.count()).arg(row.secondTicks ? QStringLiteral(" done") : QString());
        for (ZoneComputer* c : {&laptop, &desk}) {
            EXPECT_EQ(mondaysBooked(*c, monday), QStringList{expected}) << (c == &laptop ? "on the laptop" : "on the desk");
        }
        closeBoth(laptop, desk);
    }
}

// The same two computers. Saturday's 背单词 is ticked on the laptop and the two sync; Sunday's is
// ticked on both without a sync between (the desk at 21:00, the laptop at 21:30). On Monday at
// 09:00 the student deletes Sunday's ticked occurrence on the laptop. After the syncs settle, both
// hold one Monday's (the repeat goes on from it) and no Sunday's.
TEST(RepeatTwoComputersDeletion, ATickedOccurrenceDeletedLeavesOneNextOccurrenceOnBoth)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
    ZoneComputer laptop("Asia/Shanghai", start);
    ZoneComputer desk("Asia/Shanghai", start);
    tickedSundayApart(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 9, 0));
    const DateTime sunday = DateTime::local(2027, 1, 10, 22, 0);
    deleteDue(laptop, sunday);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 12, 0));
    syncBoth(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 13, 0));
    syncBoth(laptop, desk);
    bothAt(laptop, desk, DateTime::local(2027, 1, 11, 14, 0));
    for (ZoneComputer* c : {&laptop, &desk}) {
        const QStringList held = dueFrom(*c, sunday);
        EXPECT_EQ(held.size(), 1) << (c == &laptop ? "on the laptop: " : "on the desk: ") << held.join(QLatin1Char(' ')).toStdString();
        if (held.size() == 1) {
            EXPECT_TRUE(held[0].startsWith(QStringLiteral("01-11 22:00/"))) << held[0].toStdString();
        }
    }
    closeBoth(laptop, desk);
}

// The same two computers, Sunday's 背单词 ticked on both without a sync between (the desk at
// 21:00, the laptop at 21:30), so each holds a Monday's of its own. On Monday the other computer
// ticks its Monday's (making Tuesday's there) before or after the student deletes Monday's open
// occurrence on one of them at 09:00, and the student may then take back Sunday's tick there and
// tick it anew. After the syncs settle both hold the same occurrences from Monday on: none when
// the other's tick came before the deletion; the other's Monday's and Tuesday's when it came
// after; one Monday's when Sunday's was ticked anew after the deletion.
struct OpenOccurrenceDeleted {
    const char* name;
    bool laptopDeletes;
    int otherTicksAt;
    bool tickedAnew;
    QStringList left;
};

TEST(RepeatTwoComputersDeletion, AnOpenOccurrenceDeletedEndsTheRepeatOnBothUnlessDoneAgainLater)
{
    const QStringList monday{QStringLiteral("01-11 22:00")};
    const QStringList mondayTuesday{QStringLiteral("01-11 22:00"), QStringLiteral("01-12 22:00")};
    const std::vector<OpenOccurrenceDeleted> rows{
        {"laptop deletes after the desk's tick", true, 8, false, {}},
        {"desk deletes after the laptop's tick", false, 8, false, {}},
        {"laptop deletes before the desk's tick", true, 10, false, mondayTuesday},
        {"Sunday's ticked anew after the deletion", true, 8, true, monday},
    };
    const ScopedTimeZone zone("Asia/Shanghai");
    for (const OpenOccurrenceDeleted& row : rows) {
        SCOPED_TRACE(row.name);
            const DateTime start = DateTime::local(2027, 1, 9, 8, 0);
        ZoneComputer laptop("Asia/Shanghai", start);
        ZoneComputer desk("Asia/Shanghai", start);
        ZoneComputer& deleter = row.laptopDeletes ? laptop : desk;
        ZoneComputer& other = row.laptopDeletes ? desk : laptop;
        tickedSundayApart(laptop, desk);
        const DateTime sunday = DateTime::local(2027, 1, 10, 22, 0);
        const DateTime mondayDue = DateTime::local(2027, 1, 11, 22, 0);
        if (row.otherTicksAt < 9) {
            bothAt(laptop, desk, DateTime::local(2027, 1, 11, row.otherTicksAt, 0));
            tickEarliest(other);
        }
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 9, 0));
        deleteDue(deleter, mondayDue);
        ASSERT_EQ(dueFrom(deleter, mondayDue), QStringList());
        if (row.otherTicksAt > 9) {
            bothAt(laptop, desk, DateTime::local(2027, 1, 11, row.otherTicksAt, 0));
            tickEarliest(other);
        }
        if (row.tickedAnew) {
            bothAt(laptop, desk, DateTime::local(2027, 1, 11, 10, 30));
            deleter.use();
            for (const bool done : {false, true}) {
                Task* sundays = nullptr;
                for (Task& t : deleter.list.items()) {
                    if (t.type == TaskType::deadline && t.endTime == sunday) {
                        sundays = &t;
                    }
                }
                ASSERT_NE(sundays, nullptr);
                sundays->status = done ? TaskStatus::completed : TaskStatus::running;
                sundays->markTicked();
                deleter.controller->updateDeadlineList();
                drainTwoZoneEvents();
            }
            ASSERT_EQ(dueFrom(deleter, mondayDue).size(), 1);
        }
        syncedMondayAndTuesday(laptop, desk);
        for (ZoneComputer* c : {&laptop, &desk}) {
            QStringList days;
            for (const QString& held : dueFrom(*c, mondayDue)) {
                days << held.left(11);
            }
            days.sort();
            EXPECT_EQ(days, row.left) << (c == &laptop ? "on the laptop" : "on the desk");
        }
        closeBoth(laptop, desk);
    }
}

// 背单词 as above, ticked under an earlier build: its occurrences carry plain uids linked only by
// fromUid (Saturday's "背单词", Sunday's, then Monday's open one), and the laptop holds them all.
// The desk, off since Saturday morning, ticks Saturday's late on Monday at 08:00 and goes on to a
// Monday's of its own; at 09:00 the student deletes Monday's open occurrence on the laptop, to end
// the repeat (there the completed ones may have been cleared first, so that what was recorded of
// the chain names the series). After the syncs, the upkeep of the days after and a restart of both
// programs, neither computer holds an occurrence from Monday on.
TEST(RepeatTwoComputersDeletion, AnOpenOccurrenceOfAnEarlierBuildsChainDeletedEndsTheRepeatOnBoth)
{
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "the laptop cleared the completed ones first" : "the whole chain on the laptop");
        const ScopedTimeZone zone("Asia/Shanghai");
        const Task saturday = dailyWords();
        const auto occurrence = [&saturday](const char* uid, const QString& from, int day, TaskStatus status) {
            Task t = saturday;
            t.uid = QString::fromLatin1(uid);
            t.fromUid = from;
            t.endTime = t.startTime = DateTime::local(2027, 1, day, 22, 0);
            t.status = status;
            t.createdAt = DateTime::local(2027, 1, day - 1, 21, 30);
            t.updatedAt = status == TaskStatus::completed ? DateTime::local(2027, 1, day, 21, 30) : *t.createdAt;
            return t;
        };
        Task saturdayTicked = saturday;
        saturdayTicked.status = TaskStatus::completed;
        saturdayTicked.updatedAt = DateTime::local(2027, 1, 9, 21, 30);
        const Task sunday = occurrence("3f0c6a1e-8b7d-4c2a-9e51-6d4b2a1c0f93", saturday.uid, 10, TaskStatus::completed);
        const Task monday = occurrence("9a2e4c6b-1d3f-4e5a-8b7c-0d9e8f7a6b5c", sunday.uid, 11, TaskStatus::running);
        const DateTime start = DateTime::local(2027, 1, 11, 7, 0);
        ZoneComputer laptop("Asia/Shanghai", start);
        ZoneComputer desk("Asia/Shanghai", start);
        startWith(laptop, {saturdayTicked, sunday, monday});
        startWith(desk, {saturday});
        if (cleared) {
            laptop.use();
            laptop.controller->removeCompletedDeadline();
            drainTwoZoneEvents();
            ASSERT_EQ(laptop.list.count(), 1);
            ASSERT_EQ(laptop.list.at(0).series, saturday.uid);
        }
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 8, 0));
        tickEarliest(desk);
        ASSERT_EQ(dueFrom(desk, monday.endTime).size(), 1);
        bothAt(laptop, desk, DateTime::local(2027, 1, 11, 9, 0));
        deleteDue(laptop, monday.endTime);
        ASSERT_EQ(dueFrom(laptop, monday.endTime), QStringList());
        syncedMondayAndTuesday(laptop, desk);
        for (ZoneComputer* c : {&laptop, &desk}) {
            c->use();
            TaskBoxWrites::flush(5s);
            c->controller.reset();
            const QList<Task> stored = c->db.db->getTaskList();
            startWith(*c, std::vector<Task>(stored.cbegin(), stored.cend()));
        }
        bothAt(laptop, desk, DateTime::local(2027, 1, 14, 12, 0));
        EXPECT_EQ(dueFrom(laptop, monday.endTime), QStringList()) << "on the laptop";
        EXPECT_EQ(dueFrom(desk, monday.endTime), QStringList()) << "on the desk";
        closeBoth(laptop, desk);
    }
}

}  // namespace
