// Three weeks of a student's tasks lived twice, as a seeded property: once on a clock that is
// always right (the reference), once on a clock that jumps ahead or back by an hour to two days
// at random moments and is corrected later. Both runs hold the same tasks at the start and see
// the same actions at the same real moments: deadlines completed on time (and now and then a
// day late), and the detail page of a repeating activity opened on an occurrence and saved after
// one or two rolls with a change (a later end, times moved, a note, a new reminder lead, every
// other day, a new timed step). The tasks are daily, weekly and weekday activities with
// reminders from minutes to 8 days ahead and timed steps, single deadlines and reminders, and
// daily and weekly deadlines.
//
// Both runs are the program's upkeep and reminder pass, stepped every five minutes, with the
// program's own reminder service on a recording notifications channel. After every correction
// and at the end both runs hold the same statuses and the same occurrences (past copies
// included, at most one a day per repeat) and have the same reminders still to come, less those
// the wrong clock showed early; no reminder is shown twice, and every reminder whose moment came
// while the clock was right is shown exactly once.
//
// The runs happen under Asia/Shanghai, Europe/Berlin and Australia/Lord_Howe (its changes are 30
// minutes), in a spring and an autumn window that cross Berlin's and Lord Howe's changes. A seed
// that fails names itself with its clock faults; MIRAVET_CLOCK_SEEDS=FIRST:COUNT runs other seeds.

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_reminder.h"
#include "mod/task/task_time_rules.h"
#include "model/shared_values.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::minutes kClockStep{5};

// The seeds CI runs for every zone: one in the spring window, one in the autumn one, each with
// clock faults on both sides and saves made while the clock was wrong.
const std::vector<quint64> kClockSeeds{25, 36};

struct ClockFault {
    DateTime from;
    DateTime to;
    std::chrono::minutes offset;
};

enum class ClockActionKind { complete, open, save };
enum class PageChange { laterEnd, moved, note, lead, everyOtherDay, step };

struct ClockAction {
    DateTime at;
    ClockActionKind kind;
    QString uid;
    // complete: the day the occurrence to complete is due.
    QDate day;
    // open and save: the page; open: its change.
    int page = -1;
    PageChange change = PageChange::note;
};

struct ClockScenario {
    quint64 seed = 0;
    DateTime start;
    DateTime end;
    std::vector<Task> tasks;
    std::vector<ClockAction> actions;
    std::vector<ClockFault> faults;

    QString describe() const
    {
        QString out = QStringLiteral("seed %1, %2 to %3; clock faults:").arg(seed).arg(start.toIso8601String(), end.toIso8601String());
        for (const ClockFault& f : faults) {
            out += QStringLiteral(" [%1 to %2, %3 min]").arg(f.from.toIso8601String(), f.to.toIso8601String()).arg(f.offset.count());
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

// A student's three weeks, drawn from the seed.
class ClockScenarioMaker {
public:
    explicit ClockScenarioMaker(quint64 seed) : m_rng(seed) { m_s.seed = seed; }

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
        pages();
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
        const int count = pick(1, 3);
        const std::int64_t total = minutesIn(m_s.end);
        for (int tries = 0; int(m_s.faults.size()) < count && tries < 50; ++tries) {
            const DateTime from = onGrid(pick(360, int(total - 3 * 1440)));
            const DateTime to = from + std::chrono::minutes(pick(4, 36 * 12) * 5);
            const int size = pick(12, 48 * 12) * 5;
            const ClockFault fault{from, to, std::chrono::minutes(chance(0.5) ? size : -size)};
            const bool apart = std::none_of(m_s.faults.cbegin(), m_s.faults.cend(), [&](const ClockFault& f) {
                return !(to + 3h < f.from) && !(f.to + 3h < from);
            });
            if (apart) {
                m_s.faults.push_back(fault);
            }
        }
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
    return title + QLatin1Char('|') + moment.toIso8601String();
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
};

struct ClockRunRecord {
    std::map<int, ClockSnapshot> snapshots;
    std::vector<SeenToast> toasts;
};

QString timeText(const std::optional<DateTime>& t)
{
    return t ? t->toIso8601String() : QStringLiteral("-");
}

// One run of a scenario: the program's upkeep, reminder pass and reminder service on a stepped
// clock, with or without the scenario's clock faults.
class ClockScenarioRun {
public:
    ClockScenarioRun(const ClockScenario& scenario, bool wrongClock)
        : m_s(scenario), m_wrong(wrongClock), m_clock(scenario.start), m_timers(m_clock)
    {
        DiagnosticLogService::instance().setFoldersForTesting(m_scratch.path(), m_scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        Clock::install(&m_clock);
        TimerSource::install(&m_timers);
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
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(&m_db.start(), [](DatabaseHelper*) {}), SharedTags::db);
        auto list = std::make_unique<TaskList>();
        list->assign(m_s.tasks);
        Locator::put(std::move(list), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        m_controller = std::make_unique<TaskController>();
    }
    ~ClockScenarioRun()
    {
        TaskBoxWrites::flush(5s);
        m_controller.reset();
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        m_service.reset();
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    // The steps after which the runs are compared: each correction, and the last.
    static std::vector<int> checkpoints(const ClockScenario& s)
    {
        std::vector<int> out;
        for (const ClockFault& f : s.faults) {
            out.push_back(int((f.to - s.start) / kClockStep));
        }
        out.push_back(int((s.end - s.start) / kClockStep));
        return out;
    }

    ClockRunRecord run()
    {
        ClockRunRecord record;
        const std::vector<int> wanted = checkpoints(m_s);
        const int steps = wanted.back();
        m_controller->updateDeadlineList();
        size_t next = 0;
        for (int step = 1; step <= steps; ++step) {
            m_timers.advance(kClockStep);
            m_real = m_s.start + kClockStep * step;
            if (m_wrong) {
                for (const ClockFault& f : m_s.faults) {
                    if (f.from == m_real) {
                        m_offset = f.offset;
                        m_clock.set(m_real + m_offset);
                    } else if (f.to == m_real) {
                        m_offset = 0min;
                        m_clock.set(m_real);
                    }
                }
            }
            while (next < m_s.actions.size() && !(m_real < m_s.actions[next].at)) {
                act(m_s.actions[next++]);
            }
            m_controller->updateDeadlineList();
            QCoreApplication::processEvents();
            if (std::find(wanted.cbegin(), wanted.cend(), step) != wanted.cend()) {
                record.snapshots[step] = snapshot();
            }
        }
        record.toasts = m_toasts;
        return record;
    }

private:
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

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }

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
    void index()
    {
        m_byUid.clear();
        for (const Task& t : list().items()) {
            m_byUid.insert(t.uid, &t);
        }
    }
    // A task's name alike in both runs: uids drawn at random (a copy's, a next occurrence's)
    // are replaced by the repeat and the occurrence.
    QString keyOf(const Task& t) const
    {
        if (t.type == TaskType::fixedlegacy) {
            return QStringLiteral("copy:") + t.fromUid.value_or(QString()) + QLatin1Char('@') + t.startTime.toIso8601String();
        }
        if (t.fromUid) {
            return rootOf(t.uid) + QLatin1Char('@') + t.endTime.toIso8601String();
        }
        return t.uid;
    }

    void act(const ClockAction& a)
    {
        index();
        TaskController& c = *m_controller;
        if (a.kind == ClockActionKind::complete) {
            for (Task& t : list().items()) {
                if (t.type == TaskType::deadline && t.status != TaskStatus::completed && t.endTime.date() == a.day
                    && rootOf(t.uid) == a.uid) {
                    t.status = TaskStatus::completed;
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
        index();
        ClockSnapshot snap;
        QMap<QString, int> perDay;
        for (const Task& t : list().items()) {
            QString line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                               .arg(int(t.type))
                               .arg(int(t.status))
                               .arg(t.startTime.toIso8601String(), t.endTime.toIso8601String())
                               .arg(int(t.repeatType))
                               .arg(t.repeatPeriod)
                               .arg(t.reminderEnabled)
                               .arg(timeText(t.reminderTime), t.summary + QLatin1Char('|') + t.description);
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
            if (t.repeatType != TaskRepeatType::norepeat || t.type == TaskType::fixedlegacy || t.fromUid) {
                const QString repeat = t.type == TaskType::fixedlegacy ? t.fromUid.value_or(QString()) : rootOf(t.uid);
                const QDate day = (t.type == TaskType::deadline ? t.endTime : t.startTime).date();
                if (++perDay[repeat + QLatin1Char(' ') + day.toString(Qt::ISODate)] == 2) {
                    snap.twoADay.append(repeat + QStringLiteral(" twice on ") + day.toString(Qt::ISODate));
                }
            }
        }
        const DateTime now = Clock::now();
        for (const auto& w : m_service->waitingRequests()) {
            if (w.moment.isAfter(now)) {
                snap.waiting.insert(toastName(w.title, w.moment), w.body);
            }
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
    ManualTimerSource m_timers;
    ChannelRegistry m_channels;
    std::unique_ptr<DesktopReminderNotifications> m_service;
    DbRun m_db;
    std::unique_ptr<TaskController> m_controller;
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
    QStringList problems;
    for (const auto& [step, expected] : right.snapshots) {
        const DateTime at = s.start + kClockStep * step;
        const ClockSnapshot& got = wrong.snapshots.at(step);
        const QString when = QStringLiteral("at %1: ").arg(at.toIso8601String());
        for (const QString& twice : expected.twoADay + got.twoADay) {
            problems << when + twice;
        }
        QSet<QString> keys(expected.tasks.keyBegin(), expected.tasks.keyEnd());
        keys.unite(QSet<QString>(got.tasks.keyBegin(), got.tasks.keyEnd()));
        QStringList sorted(keys.cbegin(), keys.cend());
        sorted.sort();
        for (const QString& key : sorted) {
            const QString a = expected.tasks.value(key, QStringLiteral("(none)"));
            const QString b = got.tasks.value(key, QStringLiteral("(none)"));
            if (a != b) {
                problems << when + key + QStringLiteral("\n    right: ") + a + QStringLiteral("\n    wrong: ") + b;
            }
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
    void SetUp() override { m_zone.emplace(GetParam()); }
    void TearDown() override { m_zone.reset(); }

    std::optional<ScopedTimeZone> m_zone;
};

TEST_P(ReminderClockPropertyTest, AWrongClockCorrectedLaterEndsAsTheRightOne)
{
    std::vector<quint64> seeds = kClockSeeds;
    const QByteArray range = qgetenv("MIRAVET_CLOCK_SEEDS");
    if (!range.isEmpty()) {
        seeds.clear();
        const quint64 first = range.split(':').value(0).toULongLong();
        const quint64 count = range.split(':').value(1, "1").toULongLong();
        for (quint64 s = first; s < first + count; ++s) {
            seeds.push_back(s);
        }
    }
    QElapsedTimer timer;
    timer.start();
    int faults = 0;
    int toasts = 0;
    int actions = 0;
    for (const quint64 seed : seeds) {
        const ClockScenario scenario = ClockScenarioMaker(seed).make();
        faults += int(scenario.faults.size());
        actions += int(scenario.actions.size());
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
    std::printf("[property] %s: seeds %zu, clock faults %d, actions %d, reminders shown %d, %.1f s\n", GetParam(),
                seeds.size(), faults, actions, toasts, timer.elapsed() / 1000.0);
}

// Each zone a suite of its own, so CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Shanghai, ReminderClockPropertyTest, ::testing::Values("Asia/Shanghai"));
INSTANTIATE_TEST_SUITE_P(Berlin, ReminderClockPropertyTest, ::testing::Values("Europe/Berlin"));
INSTANTIATE_TEST_SUITE_P(LordHowe, ReminderClockPropertyTest, ::testing::Values("Australia/Lord_Howe"));

}  // namespace
