// Reminders across the program being closed, killed and started again, and the machine stopped,
// on a stepped clock: the to-do upkeep runs a pass every minute, the program's own reminder
// service looks at the wall clock at each step, and its toasts go to a recording notifications
// channel. Each start reads the task list back from the store on the disk and hands it to the
// reminders as the start-up does; nothing else of a run survives it but what the store holds.
// Every reminder must come once: at its moment when the program runs then, otherwise at the next
// start, as a notice that says it was missed.

#include "platform/recorded_toasts.h"

#include "boot/startup_sequence.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/task/missed_reminders.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/time_helper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

DateTime on(int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, 3, day, hour, minute, second);
}

Task remindAt(const QString& uid, const QString& summary, const DateTime& at)
{
    Task t(at, at.startOfDay(), at.addDays(-2));
    t.uid = uid;
    t.summary = summary;
    t.type = TaskType::remind;
    t.reminderEnabled = true;
    t.createdAt = at.addDays(-2);
    t.updatedAt = t.createdAt;
    return t;
}

Task deadlineAt(const QString& uid, const QString& summary, const DateTime& due, const DateTime& reminder)
{
    Task t = remindAt(uid, summary, due);
    t.type = TaskType::deadline;
    t.reminderTime = reminder;
    return t;
}

// A second start of the program while this one runs: it finds the running one and ends at its
// single-instance check (here it raises the running window), as the program's second copies do.
class SecondCopy final : public StartupServices {
public:
    QCoro::Task<InstanceRole> claimSingleInstance(const QStringList&) override { co_return InstanceRole::raised; }
    void quit(int code) override { quitCode = code; }
    std::vector<Task> readTaskList() override
    {
        reachedTheStore = true;
        return {};
    }
    void keepTasksForMissedReminders(const std::vector<Task>& tasks) override { MissedReminders::begin(tasks); }
    int quitCode = -1;
    bool reachedTheStore = false;
};

class MissedReminderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        Clock::install(&clock);
        newTimers();
        channels.setHandler(QStringLiteral("miravet/desktop_notifications"),
                            [this](const QString& method, const QVariant& arguments) {
                                return answerRecordedToast(&recorder, method, arguments);
                            });
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&channels);
        run->start();
    }
    void TearDown() override
    {
        kill();
        Locator::reset();
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }

    // The program starts: the store as the disk holds it, the list read from it and handed to
    // the reminders before the upkeep's first pass.
    void start()
    {
        ASSERT_FALSE(up);
        DatabaseHelper& db = run->restart();
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        auto tasks = std::make_unique<TaskList>();
        const QList<Task> stored = db.getTaskList();
        tasks->assign(std::vector<Task>(stored.cbegin(), stored.cend()));
        Locator::put(std::move(tasks), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        TaskReminder::reset();
        service = std::make_unique<DesktopReminderNotifications>([](const QString&) {}, kStep);
        TaskReminder::setService(service.get());
        MissedReminders::begin(list().items());
        controller = std::make_unique<TaskController>();
        up = true;
        controller->updateDeadlineList();
        QCoreApplication::processEvents();
        timers->advance(0ms);
        QCoreApplication::processEvents();
    }
    // Ended without a word (killed, or the power gone): nothing more is written.
    void kill()
    {
        if (!up) {
            return;
        }
        up = false;
        controller.reset();
        TaskReminder::setService(nullptr);
        service.reset();
        TaskReminder::reset();
    }
    // Closed as the program quits.
    void quit()
    {
        ASSERT_TRUE(up);
        EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
        MissedReminders::noteQuitting();
        kill();
    }
    // The machine stops and starts again with its wall clock reading `reads`.
    void machineStarts(const DateTime& reads)
    {
        ASSERT_FALSE(up);
        clock.restart(reads);
        newTimers();
    }
    // Time passes with the program closed (the machine on, or asleep).
    void closedUntil(const DateTime& end)
    {
        ASSERT_FALSE(up);
        timers->advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.current()));
    }
    void runUntil(const DateTime& end)
    {
        ASSERT_TRUE(up);
        while (clock.current() < end) {
            timers->advance(std::min<std::chrono::milliseconds>(
                kStep, std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.current())));
            controller->updateDeadlineList();
            QCoreApplication::processEvents();
        }
    }
    void add(const Task& task)
    {
        list().add(task);
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
        QCoreApplication::processEvents();
    }
    std::vector<RecordedToast> titled(const QString& title) const
    {
        std::vector<RecordedToast> out;
        for (const RecordedToast& t : recorder.shown) {
            if (t.title == title) {
                out.push_back(t);
            }
        }
        return out;
    }
    static QString missedLine(const DateTime& due)
    {
        return QStringLiteral("错过了 ") + TimeHelper::chineseDateTime(due) + QStringLiteral(" 的提醒（那时 Miravet 没有运行）");
    }

    static constexpr std::chrono::minutes kStep{1};

    QTemporaryDir scratch;
    ManualClock clock{on(28, 20)};
    std::unique_ptr<ManualTimerSource> timers;
    ChannelRegistry channels;
    ClockToastRecorder recorder;
    std::unique_ptr<DesktopReminderNotifications> service;
    std::unique_ptr<DbRun> run = std::make_unique<DbRun>();
    std::unique_ptr<TaskController> controller;
    bool up = false;

private:
    void newTimers()
    {
        timers = std::make_unique<ManualTimerSource>(clock);
        TimerSource::install(timers.get());
    }
};

}  // namespace

// A 提醒 set at 20:00 for tomorrow 08:00, the laptop shut down at 23:00 and started at 09:00: the
// start shows it once, saying it was missed and when it was due. Two quick restarts after it, one
// of them a kill, and a second copy started meanwhile show it no more.
TEST_F(MissedReminderTest, AReminderDueWhileTheMachineWasOffComesOnceAtTheNextStart)
{
    start();
    add(remindAt(QStringLiteral("form"), QStringLiteral("交表"), on(29, 8)));
    runUntil(on(28, 23));
    quit();
    machineStarts(on(29, 9));
    start();
    runUntil(on(29, 9, 5));
    const auto shown = titled(QStringLiteral("交表"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].at, on(29, 9));
    EXPECT_EQ(shown[0].body, missedLine(on(29, 8)) + QStringLiteral("\n截止于 2025 年 3 月 29 日 8:00"));

    SecondCopy second;
    StartupSequence secondStart(second);
    EXPECT_FALSE(QCoro::waitFor(secondStart.run({})));
    EXPECT_EQ(second.quitCode, 0);
    EXPECT_FALSE(second.reachedTheStore);
    runUntil(on(29, 9, 6));

    kill();
    closedUntil(on(29, 9, 6, 5));
    start();
    quit();
    closedUntil(on(29, 9, 6, 10));
    start();
    runUntil(on(29, 9, 10));
    EXPECT_EQ(titled(QStringLiteral("交表")).size(), 1u);
}

// Reminders of every kind across a day of starts, quits, kills, a stopped machine and wall clocks
// set wrong and right: each comes once, at its moment when the program ran then, otherwise as a
// missed notice at the next start.
TEST_F(MissedReminderTest, EachReminderComesOnceAcrossQuitsKillsAndStops)
{
    struct Expected {
        QString title;
        DateTime due;
        // When it comes: its moment, or the start that shows it as missed.
        DateTime at;
    };
    struct Case {
        const char* name;
        std::function<void(MissedReminderTest&)> live;
        std::vector<Expected> expected;
    };
    const auto setUpDay = [](MissedReminderTest& t) {
        t.start();
        t.add(remindAt(QStringLiteral("a"), QStringLiteral("早读"), on(29, 8)));
        t.add(deadlineAt(QStringLiteral("b"), QStringLiteral("交作业"), on(29, 12), on(29, 11, 30)));
        Task meeting = remindAt(QStringLiteral("c"), QStringLiteral("组会"), on(29, 14));
        meeting.type = TaskType::fixed;
        meeting.startTime = on(29, 14);
        meeting.endTime = on(29, 15);
        meeting.reminderTime = on(29, 13, 50);
        t.add(meeting);
        Task run = remindAt(QStringLiteral("d"), QStringLiteral("晨跑"), on(29, 7));
        run.type = TaskType::fixed;
        run.startTime = on(29, 7);
        run.endTime = on(29, 7, 30);
        run.reminderTime = on(29, 6, 45);
        run.repeatType = TaskRepeatType::days;
        run.repeatEndsTime = Task::endlessRepeatEnd();
        t.add(run);
        Task essay = deadlineAt(QStringLiteral("e"), QStringLiteral("论文"), on(31, 23), on(31, 23));
        essay.reminderEnabled = false;
        SubTask step(QStringLiteral("找资料"), QString(), QString(), on(29, 16), std::nullopt);
        step.uid = QStringLiteral("e1");
        step.reminderMinutes = 30;
        essay.subtasks.append(step);
        t.add(essay);
    };
    const Case cases[] = {
        {"the program runs all day", [&](MissedReminderTest& t) {
             setUpDay(t);
             t.runUntil(on(30, 9));
             t.quit();
         },
         {{QStringLiteral("晨跑"), on(29, 6, 45), on(29, 6, 45)},
          {QStringLiteral("早读"), on(29, 8), on(29, 8)},
          {QStringLiteral("交作业"), on(29, 11, 30), on(29, 11, 30)},
          {QStringLiteral("组会"), on(29, 13, 50), on(29, 13, 50)},
          {QStringLiteral("找资料"), on(29, 15, 30), on(29, 15, 30)},
          {QStringLiteral("晨跑"), on(30, 6, 45), on(30, 6, 45)}}},
        {"the machine off from the evening to the afternoon, then two quick restarts", [&](MissedReminderTest& t) {
             setUpDay(t);
             t.runUntil(on(28, 23));
             t.quit();
             t.machineStarts(on(29, 13));
             t.start();
             t.runUntil(on(29, 13, 1));
             t.kill();
             t.closedUntil(on(29, 13, 1, 5));
             t.start();
             t.quit();
             t.closedUntil(on(29, 13, 2));
             t.start();
             t.runUntil(on(30, 9));
             t.quit();
         },
         {{QStringLiteral("晨跑"), on(29, 6, 45), on(29, 13)},
          {QStringLiteral("早读"), on(29, 8), on(29, 13)},
          {QStringLiteral("交作业"), on(29, 11, 30), on(29, 13)},
          {QStringLiteral("组会"), on(29, 13, 50), on(29, 13, 50)},
          {QStringLiteral("找资料"), on(29, 15, 30), on(29, 15, 30)},
          {QStringLiteral("晨跑"), on(30, 6, 45), on(30, 6, 45)}}},
        {"killed half a minute after a reminder came, started again a minute later", [&](MissedReminderTest& t) {
             setUpDay(t);
             t.runUntil(on(29, 8, 0, 30));
             t.kill();
             t.closedUntil(on(29, 8, 1, 30));
             t.start();
             t.runUntil(on(29, 12));
             t.kill();
             t.closedUntil(on(29, 16));
             t.start();
             t.runUntil(on(30, 9));
             t.quit();
         },
         {{QStringLiteral("晨跑"), on(29, 6, 45), on(29, 6, 45)},
          {QStringLiteral("早读"), on(29, 8), on(29, 8)},
          {QStringLiteral("交作业"), on(29, 11, 30), on(29, 11, 30)},
          {QStringLiteral("组会"), on(29, 13, 50), on(29, 16)},
          {QStringLiteral("找资料"), on(29, 15, 30), on(29, 16)},
          {QStringLiteral("晨跑"), on(30, 6, 45), on(30, 6, 45)}}},
        // The machine starts with its clock 8 hours ahead; reminders set then for the morning are
        // judged past. The clock is set right while the program is closed: the next start shows
        // what passed since the program really last ran, however far ahead its last mark read.
        {"a clock 8 hours ahead while the program ran, set right while it was closed", [](MissedReminderTest& t) {
             t.start();
             t.quit();
             t.machineStarts(on(29, 5, 30) + 8h);
             t.start();
             t.add(remindAt(QStringLiteral("a"), QStringLiteral("早读"), on(29, 8)));
             // Due tomorrow (a deadline the wrong clock judged past would stay failed, as every
             // judgement made before the program last started), reminded today.
             t.add(deadlineAt(QStringLiteral("b"), QStringLiteral("交作业"), on(30, 12), on(29, 11, 30)));
             t.runUntil(on(29, 14, 30));  // 06:30 by the right clock
             t.quit();
             t.clock.set(on(29, 6, 31));
             t.closedUntil(on(29, 9));
             t.start();
             t.runUntil(on(29, 12));
             t.quit();
         },
         {{QStringLiteral("早读"), on(29, 8), on(29, 9)}, {QStringLiteral("交作业"), on(29, 11, 30), on(29, 11, 30)}}},
        // A reminder shown, then the clock set back an hour and the program closed; the machine
        // starts again after the reminder's moment with a right clock: it is not shown again.
        {"a clock set back after a reminder came, the machine started again past it", [&](MissedReminderTest& t) {
             setUpDay(t);
             t.runUntil(on(29, 8, 10));
             t.clock.set(on(29, 7, 10));
             t.runUntil(on(29, 7, 40));
             t.quit();
             t.machineStarts(on(29, 8, 30));
             t.start();
             t.runUntil(on(30, 9));
             t.quit();
         },
         {{QStringLiteral("晨跑"), on(29, 6, 45), on(29, 6, 45)},
          {QStringLiteral("早读"), on(29, 8), on(29, 8)},
          {QStringLiteral("交作业"), on(29, 11, 30), on(29, 11, 30)},
          {QStringLiteral("组会"), on(29, 13, 50), on(29, 13, 50)},
          {QStringLiteral("找资料"), on(29, 15, 30), on(29, 15, 30)},
          {QStringLiteral("晨跑"), on(30, 6, 45), on(30, 6, 45)}}},
        // Away for ten days: only the last seven days' reminders are shown, each once.
        {"the machine off for ten days", [&](MissedReminderTest& t) {
             setUpDay(t);
             t.runUntil(on(28, 23));
             t.quit();
             t.machineStarts(DateTime::local(2025, 4, 7, 12));
             t.start();
             t.runUntil(DateTime::local(2025, 4, 7, 12, 5));
             t.quit();
         },
         {{QStringLiteral("晨跑"), DateTime::local(2025, 4, 1, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 2, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 3, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 4, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 5, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 6, 6, 45), DateTime::local(2025, 4, 7, 12)},
          {QStringLiteral("晨跑"), DateTime::local(2025, 4, 7, 6, 45), DateTime::local(2025, 4, 7, 12)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.live(*this);
        std::map<std::pair<QString, std::int64_t>, std::vector<RecordedToast>> byReminder;
        for (const RecordedToast& toast : recorder.shown) {
            const bool missed = toast.body.startsWith(QStringLiteral("错过了 "));
            DateTime due = toast.at;
            if (missed) {
                // The moment the notice names.
                bool found = false;
                for (const Expected& e : c.expected) {
                    if (e.title == toast.title && toast.body.startsWith(missedLine(e.due))) {
                        due = e.due;
                        found = true;
                    }
                }
                EXPECT_TRUE(found) << "a missed notice of no expected reminder: " << toast.title.toStdString() << ": "
                                   << toast.body.toStdString();
            }
            byReminder[{toast.title, due.millisecondsSinceEpoch()}].push_back(toast);
        }
        for (const Expected& e : c.expected) {
            const auto found = byReminder.find({e.title, e.due.millisecondsSinceEpoch()});
            const std::size_t count = found == byReminder.end() ? 0 : found->second.size();
            EXPECT_EQ(count, 1u) << e.title.toStdString() << " due " << e.due.toIso8601String().toStdString();
            if (count == 1) {
                const RecordedToast& toast = found->second.front();
                EXPECT_EQ(toast.at, e.at) << e.title.toStdString() << " due " << e.due.toIso8601String().toStdString();
                EXPECT_EQ(toast.body.startsWith(QStringLiteral("错过了 ")), e.at != e.due) << toast.body.toStdString();
            }
            if (found != byReminder.end()) {
                byReminder.erase(found);
            }
        }
        for (const auto& [key, toasts] : byReminder) {
            ADD_FAILURE() << "unexpected: " << key.first.toStdString() << " x" << toasts.size() << " at "
                          << toasts.front().at.toIso8601String().toStdString();
        }
        // A fresh store for the next case.
        kill();
        recorder.shown.clear();
        run = std::make_unique<DbRun>();
        machineStarts(on(28, 20));
        run->start();
    }
}
