// Task reminders end to end on a stepped clock: the to-do upkeep runs a pass every minute, the
// program's own reminder service (DesktopReminderNotifications) looks at the wall clock as it
// does in the program, and its toasts go to a recording notifications channel that notes the
// wall-clock time of every toast. Run under Asia/Shanghai and under Europe/Berlin: the three
// days of the daily activity cross Berlin's spring change.

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct RecordedToast {
    QString title;
    QString body;
    DateTime at;
};

// The notifications plug-in as the reminder service sees it: set-up succeeds, every toast is
// written down with the wall clock's time, and closing one succeeds.
struct ClockToastRecorder {
    std::vector<RecordedToast> shown;
    uint nextId = 1;
};

QCoro::Task<ChannelResult> answerRecordedToast(ClockToastRecorder* recorder, QString method, QVariant arguments)
{
    if (method == QLatin1String("show")) {
        const QVariantMap map = arguments.toMap();
        recorder->shown.push_back(
            {map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("body")).toString(), Clock::now()});
        co_return ChannelResult::success(QVariantMap{{QStringLiteral("serverId"), recorder->nextId++}});
    }
    co_return ChannelResult::success();
}

class ReminderClockTest : public ::testing::Test {
public:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        Clock::install(&clock);
        TimerSource::install(&timers);
        channels.setHandler(QStringLiteral("miravet/desktop_notifications"),
                            [this](const QString& method, const QVariant& arguments) {
                                return answerRecordedToast(&recorder, method, arguments);
                            });
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&channels);
        TaskReminder::reset();
        service = std::make_unique<DesktopReminderNotifications>([](const QString&) {});
        TaskReminder::setService(service.get());
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(&run.start(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        controller = std::make_unique<TaskController>();
    }
    void TearDown() override
    {
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        controller.reset();
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        service.reset();
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    void add(const Task& task)
    {
        list().add(task);
        controller->updateDeadlineList();
    }
    // The program running until `end`: the service looks at the clock as often as it does, the
    // upkeep runs a pass every minute.
    void runUntil(const DateTime& end)
    {
        while (clock.current() < end) {
            timers.advance(1min);
            controller->updateDeadlineList();
            QCoreApplication::processEvents();
        }
    }
    std::vector<DateTime> toastsTitled(const QString& title) const
    {
        std::vector<DateTime> out;
        for (const RecordedToast& t : recorder.shown) {
            if (t.title == title) {
                out.push_back(t.at);
            }
        }
        return out;
    }

    QTemporaryDir scratch;
    ManualClock clock{DateTime::local(2025, 3, 28, 8, 0)};
    ManualTimerSource timers{clock};
    ChannelRegistry channels;
    ClockToastRecorder recorder;
    std::unique_ptr<DesktopReminderNotifications> service;
    DbRun run;
    std::unique_ptr<TaskController> controller;
};

DateTime marchAt(int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, 3, day, hour, minute, second);
}

Task clockTask(const QString& uid, const QString& summary, TaskType type, const DateTime& start, const DateTime& end,
              std::optional<DateTime> reminder)
{
    Task t(end, end.startOfDay(), start);
    t.uid = uid;
    t.summary = summary;
    t.type = type;
    t.reminderEnabled = true;
    t.reminderTime = reminder;
    t.createdAt = start.addDays(-7);
    t.updatedAt = t.createdAt;
    return t;
}

}  // namespace

TEST_F(ReminderClockTest, RemindersComeAtTheirMomentsAsTheClockIsStepped)
{
    struct Case {
        const char* name;
        std::function<void(ReminderClockTest&)> run;
        QString title;
        std::vector<DateTime> expected;
    };
    const Case cases[] = {
        // The machine starts with its clock 7 hours ahead until network time corrects it: both
        // reminders are judged past at first, and come at 10:00 once the clock is right.
        {"a reminder at its moment, first judged with the clock 7 hours ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 17, 0));
             t.add(clockTask(QStringLiteral("form"), QStringLiteral("交表"), TaskType::remind, marchAt(28, 10), marchAt(28, 10),
                            std::nullopt));
             t.runUntil(marchAt(28, 17, 3));
             t.clock.set(marchAt(28, 9, 0, 5));
             t.runUntil(marchAt(28, 10, 10));
         },
         QStringLiteral("交表"),
         {marchAt(28, 10)}},
        {"an activity's reminder half an hour ahead, first judged with the clock 7 hours ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 17, 0));
             t.add(clockTask(QStringLiteral("meet"), QStringLiteral("组会"), TaskType::fixed, marchAt(28, 10, 30), marchAt(28, 11, 30),
                            marchAt(28, 10)));
             t.runUntil(marchAt(28, 17, 3));
             t.clock.set(marchAt(28, 9, 0, 5));
             t.runUntil(marchAt(28, 10, 10));
         },
         QStringLiteral("组会"),
         {marchAt(28, 10)}},
        // A daily 03:00–04:00 activity reminded 90 minutes ahead, through three days of upkeep:
        // every day's occurrence is reminded 90 minutes before it, on Berlin's change day too
        // (00:30 there, as 03:00 comes an hour early).
        {"a daily activity with a reminder through three days",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(29, 0, 0));
             Task shift = clockTask(QStringLiteral("shift"), QStringLiteral("夜班"), TaskType::fixed, marchAt(29, 3), marchAt(29, 4),
                                   marchAt(29, 1, 30));
             shift.repeatType = TaskRepeatType::days;
             shift.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(shift);
             t.runUntil(marchAt(31, 23, 0));
         },
         QStringLiteral("夜班"),
         {marchAt(29, 3) - 90min, marchAt(30, 3) - 90min, marchAt(31, 3) - 90min}},
        // A daily deadline at 18:00 reminded half an hour ahead, completed at noon: its next
        // occurrence is reminded at 17:30 the next day, the completed one never.
        {"a completed repeating deadline's next occurrence",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 12, 0));
             Task duty = clockTask(QStringLiteral("duty"), QStringLiteral("打卡"), TaskType::deadline, marchAt(28, 18), marchAt(28, 18),
                                  marchAt(28, 17, 30));
             duty.repeatType = TaskRepeatType::days;
             duty.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(duty);
             t.runUntil(marchAt(28, 12, 5));
             for (Task& task : t.list().items()) {
                 task.status = TaskStatus::completed;
             }
             t.runUntil(marchAt(29, 18, 10));
         },
         QStringLiteral("打卡"),
         {marchAt(29, 17, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.shown.clear();
        list().assign({});
        controller->updateDeadlineList();
        c.run(*this);
        EXPECT_EQ(toastsTitled(c.title), c.expected);
        EXPECT_EQ(recorder.shown.size(), c.expected.size());
    }
}
