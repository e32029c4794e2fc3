#include "fake_notification_log.h"
#include "private_bus.h"

#include "freedesktop_notifier.h"
#include "notifications_channel.h"

#include "common/test_support.h"
#include "common/test_time_scale.h"
#include "quick/posted_work.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/focus/focus_runtime.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "page/focus/focus_page_controller.h"
#include "platform/deep_link_router.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "platform/todo_widget_action_center.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/time_helper.h"

#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

Task reminderToastTask(const QString& uid, const QString& summary, const DateTime& end)
{
    Task t(end, end, end);
    t.uid = uid;
    t.summary = summary;
    t.reminderEnabled = true;
    return t;
}

// The notifications plug-in with a count of the calls to the service that have not had their
// answer yet: with none, every toast asked for so far is in the service's log (it logs a call
// before it answers).
class CallCountingNotifier final : public DesktopNotifier {
public:
    explicit CallCountingNotifier(std::shared_ptr<DesktopNotifier> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<Outcome> setUp(QString appName, EntryPolicy policy) override
    {
        const Call call(*this);
        co_return co_await m_inner->setUp(std::move(appName), policy);
    }
    QCoro::Task<Outcome> show(QString id, QString title, QString body, bool silent) override
    {
        const Call call(*this);
        co_return co_await m_inner->show(std::move(id), std::move(title), std::move(body), silent);
    }
    QCoro::Task<Outcome> present(Toast toast) override
    {
        const Call call(*this);
        co_return co_await m_inner->present(std::move(toast));
    }
    QCoro::Task<Outcome> close(uint serverId) override
    {
        const Call call(*this);
        co_return co_await m_inner->close(serverId);
    }
    void setEvents(Events events) override { m_inner->setEvents(std::move(events)); }

    int started() const { return m_started; }
    int unanswered() const { return m_unanswered; }

private:
    struct Call {
        explicit Call(CallCountingNotifier& owner) : owner(owner)
        {
            ++owner.m_started;
            ++owner.m_unanswered;
        }
        ~Call() { --owner.m_unanswered; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        CallCountingNotifier& owner;
    };
    std::shared_ptr<DesktopNotifier> m_inner;
    int m_started = 0;
    int m_unanswered = 0;
};

// The reminders against the real notifications plug-in, which talks to a notification service
// of the test's own on a private session bus. Time comes from a clock the test steps, with the
// timers that go with it, unless a test runs on the real clock.
class DesktopReminderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&channels);
        TaskReminder::reset();
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        notifier = std::make_shared<FreedesktopNotifier>(bus.connection(), scratch.filePath(QStringLiteral("applications")),
                                                         QStringLiteral("/opt/miravet/velkaro"));
        calls = std::make_shared<CallCountingNotifier>(notifier);
        channels.setHandler(NotificationsChannel::kName, NotificationsChannel::handler(calls, &channels));
        TodoWidgetActionCenter::instance().setCurrent(std::nullopt);
        TodoWidgetActionCenter::instance().takeTaskToOpen();
    }
    void TearDown() override
    {
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        service.reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(stateWaitMs());
        }
        TodoWidgetActionCenter::instance().setCurrent(std::nullopt);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    void startService()
    {
        QString error;
        ASSERT_TRUE(bus.startService(process, QStringLiteral(MIRAVET_FAKE_NOTIFICATION_SERVICE),
                                     {QStringLiteral("--log"), serviceLog}, QStringLiteral("org.freedesktop.Notifications"),
                                     &error))
            << error.toStdString();
    }
    // The shared values the focus page needs, over `run`'s store, with rounds of `workMinutes`
    // (and rests of `restMinutes` when given); no run going on.
    static void useFocusStore(DbRun& run, std::int64_t workMinutes, std::optional<std::int64_t> restMinutes = {})
    {
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), "focusWorkMinutes", quarn::Value(workMinutes)));
        if (restMinutes) {
            runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), "focusRestMinutes", quarn::Value(*restMinutes)));
        }
        FocusRuntime::set(FocusRunState::idle);
    }
    // The stepped clock and its timers.
    void useManualClock()
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
    }
    // The program's service, with a click going the program's way (the deep-link router).
    void useReminders()
    {
        service = std::make_unique<DesktopReminderNotifications>([this](const QString& link) {
            clicked.append(link);
            DeepLinkRouter::handle(link);
        });
        TaskReminder::setService(service.get());
    }
    void pass(const std::vector<Task>& list) { runTask(TaskReminder::syncAll(list)); }

    QList<QJsonObject> notes() const { return fakeNotificationCalls(serviceLog, QStringLiteral("Notify")); }
    QList<QJsonObject> closes() const { return fakeNotificationCalls(serviceLog, QStringLiteral("CloseNotification")); }
    QStringList summaries() const
    {
        QStringList out;
        for (const QJsonObject& note : notes()) {
            out.append(note.value(QStringLiteral("summary")).toString());
        }
        return out;
    }
    bool waitForNotes(int count, std::chrono::milliseconds timeout = kStateWait)
    {
        return spinUntil([&] { return notes().size() >= count; }, timeout);
    }
    // Gives a toast that should not come every chance to: what was posted so far has run, and
    // every call to the service it led to has its answer, until a round starts no new call.
    void settle()
    {
        for (;;) {
            const int started = calls->started();
            ASSERT_TRUE(runPostedWork(60000 * testTimeScale()));
            ASSERT_TRUE(spinUntil([&] { return calls->unanswered() == 0; }, 60s));
            ASSERT_TRUE(runPostedWork(60000 * testTimeScale()));
            if (calls->started() == started && calls->unanswered() == 0) {
                return;
            }
        }
    }
    void invokeAction(uint serverId)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("InvokeAction"));
        call << serverId << QStringLiteral("default");
        const QDBusMessage reply = bus.connection().call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QTemporaryDir scratch;
    QString serviceLog = scratch.filePath(QStringLiteral("service.jsonl"));
    PrivateBus bus;
    QProcess process;
    ChannelRegistry channels;
    std::shared_ptr<FreedesktopNotifier> notifier;
    std::shared_ptr<CallCountingNotifier> calls;
    std::unique_ptr<DesktopReminderNotifications> service;
    const DateTime start = DateTime::local(2026, 3, 2, 8, 0);
    ManualClock clock{start};
    ManualTimerSource timers{clock};
    QStringList clicked;
};

}  // namespace

// On the real clock: a reminder 2 s ahead is shown once, at its moment, with the task's summary
// as title and its due time as body, clickable; the passes that follow (the upkeep runs one
// every second) do not show it again.
TEST_F(DesktopReminderTest, TaskReminderTwoSecondsAheadIsShownOnceAtItsMoment)
{
    startService();
    useReminders();
    const DateTime moment = Clock::now().addSeconds(2);
    Task task = reminderToastTask(QStringLiteral("t-report"), QStringLiteral("交实验报告"), DateTime::local(2030, 6, 1, 18, 30));
    task.reminderTime = moment;
    pass({task});
    EXPECT_EQ(service->waitingCount(), 1);
    ASSERT_TRUE(waitForNotes(1));
    // When the service received it: not before the moment.
    EXPECT_GE(notes()[0].value(QStringLiteral("at")).toInteger(), moment.millisecondsSinceEpoch());
    for (int i = 0; i < 3; ++i) {
        pass({task});
        settle();
    }
    const QList<QJsonObject> shown = notes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(), QStringLiteral("交实验报告"));
    EXPECT_EQ(shown[0].value(QStringLiteral("body")).toString(), QStringLiteral("截止于 2030 年 6 月 1 日 18:30"));
    EXPECT_EQ(shown[0].value(QStringLiteral("actions")).toArray().first().toString(), QStringLiteral("default"));
    EXPECT_EQ(shown[0].value(QStringLiteral("hints")).toObject().value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("velkaro"));
    EXPECT_EQ(TaskReminder::_synced.value(QStringLiteral("t-report")), TaskReminder::_signatureOf(task));
}

// A reminder turned off before its moment is never shown; a shown one is taken off the screen
// when its task is completed; a click on a task's toast and on a step's toast opens that task
// (the step pointed out) through the deep-link router.
TEST_F(DesktopReminderTest, OffCancelsCompletedClosesAndAClickOpensTheTask)
{
    useManualClock();
    startService();
    useReminders();
    Task off = reminderToastTask(QStringLiteral("t-off"), QStringLiteral("关掉的提醒"), start.addSeconds(3600));
    off.reminderTime = start.addSeconds(600);
    Task done = reminderToastTask(QStringLiteral("t-done"), QStringLiteral("读论文"), start.addSeconds(7200));
    done.reminderTime = start.addSeconds(900);
    Task stepOwner = reminderToastTask(QStringLiteral("t-steps"), QStringLiteral("课程设计"), start.addSeconds(86400));
    stepOwner.reminderEnabled = false;
    SubTask step(QStringLiteral("读第三章"), {}, QStringLiteral("图书馆"), start.addSeconds(1200), std::nullopt);
    step.uid = QStringLiteral("s-1");
    step.reminderMinutes = 0;
    stepOwner.subtasks = {step};
    pass({off, done, stepOwner});
    EXPECT_EQ(service->waitingCount(), 3);

    off.reminderEnabled = false;
    pass({off, done, stepOwner});
    EXPECT_EQ(service->waitingCount(), 2);

    timers.advance(20min);
    ASSERT_TRUE(waitForNotes(2));
    settle();
    EXPECT_EQ(summaries(), (QStringList{QStringLiteral("读论文"), QStringLiteral("读第三章")}));
    EXPECT_EQ(notes()[1].value(QStringLiteral("body")).toString(), QStringLiteral("课程设计 · 2026 年 3 月 2 日 8:20 · 图书馆"));

    // A click on each: the task list, then the task's page (for the step, with the step).
    const uint taskToast = uint(notes()[0].value(QStringLiteral("id")).toInteger());
    const uint stepToast = uint(notes()[1].value(QStringLiteral("id")).toInteger());
    invokeAction(stepToast);
    ASSERT_TRUE(spinUntil([&] { return clicked.size() == 1; }));
    EXPECT_EQ(clicked[0], QStringLiteral("velkaro://todo/task?uid=t-steps&step=s-1"));
    EXPECT_EQ(TodoWidgetActionCenter::instance().current(), TodoWidgetAction::openTask);
    std::optional<TodoTaskToOpen> opened = TodoWidgetActionCenter::instance().takeTaskToOpen();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->uid, QStringLiteral("t-steps"));
    EXPECT_EQ(opened->stepUid, QStringLiteral("s-1"));

    // Completing the task takes its shown toast off the screen.
    EXPECT_TRUE(closes().isEmpty());
    done.status = TaskStatus::completed;
    pass({off, done, stepOwner});
    ASSERT_TRUE(spinUntil([&] { return closes().size() == 1; }));
    EXPECT_EQ(uint(closes()[0].value(QStringLiteral("id")).toInteger()), taskToast);

    // A click on a closed toast (another program's number, or ours forgotten) opens nothing.
    invokeAction(taskToast);
    settle();
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(notes().size(), 2);
}

// The focus rest notice: scheduled for the end of the working phase, shown once then with its
// title and body; cancelled before, it never comes; a moment already past shows it at once.
TEST_F(DesktopReminderTest, FocusRestNoticeIsShownAtTheEndOfWorkAndCancelled)
{
    useManualClock();
    startService();
    useReminders();
    runTask(TaskReminder::scheduleFocusRestNotice(start + 25min, QStringLiteral(" 高数 ")));
    timers.advance(24min);
    settle();
    EXPECT_TRUE(notes().isEmpty());
    timers.advance(2min);
    ASSERT_TRUE(waitForNotes(1));
    EXPECT_EQ(notes()[0].value(QStringLiteral("summary")).toString(), QStringLiteral("该休息了"));
    EXPECT_EQ(notes()[0].value(QStringLiteral("body")).toString(), QStringLiteral("高数这一轮结束了，起来走走、喝口水。"));

    // Cancelled (the session was paused): the shown notice goes, and a new one scheduled and
    // cancelled before its moment never comes.
    runTask(TaskReminder::cancelFocusRestNotice());
    ASSERT_TRUE(spinUntil([&] { return closes().size() == 1; }));
    runTask(TaskReminder::scheduleFocusRestNotice(clock.current() + 25min, QString()));
    runTask(TaskReminder::cancelFocusRestNotice());
    timers.advance(30min);
    settle();
    EXPECT_EQ(notes().size(), 1);

    // The working phase already over: at once, the body naming the working time.
    runTask(TaskReminder::scheduleFocusRestNotice(clock.current() - 1min, QStringLiteral("  ")));
    ASSERT_TRUE(waitForNotes(2));
    EXPECT_EQ(notes()[1].value(QStringLiteral("body")).toString(), QStringLiteral("这一轮工作了 一段时间，起来走走、喝口水。"));
}

// The focus page with "休息时提醒我" on (the default) and one-minute rounds: when the work ends
// the rest notice comes once and stays on screen while the rest begins; finishing the run
// takes it away.
TEST_F(DesktopReminderTest, FocusPageRestNoticeStaysWhenTheRestBegins)
{
    useManualClock();
    startService();
    useReminders();
    DbRun run;
    useFocusStore(run, 1);
    {
        FocusPageController page;
        page.open();
        settle();
        timers.advance(59s);
        settle();
        EXPECT_TRUE(notes().isEmpty());
        timers.advance(2s);
        ASSERT_TRUE(waitForNotes(1));
        timers.advance(5s);
        settle();
        ASSERT_EQ(notes().size(), 1);
        EXPECT_EQ(notes()[0].value(QStringLiteral("summary")).toString(), QStringLiteral("该休息了"));
        EXPECT_TRUE(closes().isEmpty());
        page.finish();
        EXPECT_TRUE(spinUntil([&] { return closes().size() == 1; }));
    }
    settle();
    EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    Locator::reset();
    FocusRuntime::set(FocusRunState::idle);
}

// The rest notice keeps to the run's own clock, which a change of the wall clock does not move:
// in a 25/5 run whose wall clock is set forward or back ten minutes in, "该休息了" comes once as
// each rest begins (25 and 55 minutes of running), and never while the work goes on.
TEST_F(DesktopReminderTest, FocusRestNoticeComesWhenTheRunsOwnRestBegins)
{
    struct Case {
        const char* name;
        std::chrono::minutes wallClockStep;
    };
    const Case cases[] = {
        {"wall clock unchanged", 0min},
        {"wall clock set 3 h forward", 180min},
        {"wall clock set 2 h back", -120min},
    };
    useManualClock();
    startService();
    useReminders();
    DbRun run;
    useFocusStore(run, 25, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = notes().size();
        FocusPageController page;
        page.setFreeLabel(QStringLiteral("读书"));
        page.open();
        timers.advance(10min);
        clock.set(clock.current() + c.wallClockStep);
        timers.advance(14min + 59s);
        settle();
        EXPECT_EQ(notes().size(), before) << "nothing while the work goes on";
        EXPECT_FALSE(page.resting());
        timers.advance(2s);
        ASSERT_TRUE(waitForNotes(before + 1)) << "the rest began with no notice";
        EXPECT_TRUE(page.resting());
        EXPECT_EQ(notes().last().value(QStringLiteral("summary")).toString(), QStringLiteral("该休息了"));
        EXPECT_EQ(notes().last().value(QStringLiteral("body")).toString(), QStringLiteral("读书这一轮结束了，起来走走、喝口水。"));
        // Through the rest and the next work segment: nothing more until the next rest.
        timers.advance(29min + 57s);
        settle();
        EXPECT_EQ(notes().size(), before + 1);
        EXPECT_FALSE(page.resting());
        timers.advance(2s);
        ASSERT_TRUE(waitForNotes(before + 2));
        EXPECT_TRUE(page.resting());
        timers.advance(1min);
        page.finish();
        settle();
        EXPECT_EQ(notes().size(), before + 2);
    }
    EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    Locator::reset();
    FocusRuntime::set(FocusRunState::idle);
}

// The wall clock decides what is due, at every look: a clock set forward past a moment shows it
// once; a clock set back before a shown moment does not show it again; a change of time zone
// keeps the moment's instant (the task list shows it in the new zone, the toast comes then);
// a resume from sleep past two moments shows both, once each, in their order.
TEST_F(DesktopReminderTest, SteppedClockShowsEveryDueReminderOnce)
{
    ScopedTimeZone shanghai("Asia/Shanghai");
    useManualClock();
    startService();
    useReminders();
    std::vector<Task> list;
    auto add = [&](const QString& uid, const DateTime& moment) {
        Task t = reminderToastTask(uid, uid, moment.addSeconds(3600));
        t.reminderTime = moment;
        list.push_back(t);
    };
    auto shownCount = [&](const QString& summary) { return int(summaries().count(summary)); };

    {
        SCOPED_TRACE("clock set forward past a pending moment");
        add(QStringLiteral("前进"), clock.current() + 10min);
        pass(list);
        clock.set(clock.current() + 1h);
        timers.advance(1s);
        ASSERT_TRUE(waitForNotes(1));
        timers.advance(5s);
        pass(list);
        settle();
        EXPECT_EQ(shownCount(QStringLiteral("前进")), 1);
    }
    {
        SCOPED_TRACE("clock set back before a shown moment");
        const DateTime before = clock.current();
        add(QStringLiteral("回拨"), before + 1min);
        pass(list);
        timers.advance(2min);
        ASSERT_TRUE(waitForNotes(2));
        clock.set(before);
        pass(list);
        timers.advance(3min);
        settle();
        EXPECT_EQ(shownCount(QStringLiteral("回拨")), 1);
    }
    {
        SCOPED_TRACE("time zone changed while a moment waits");
        const DateTime moment = clock.current() + 30min;
        add(QStringLiteral("换时区"), moment);
        pass(list);
        ScopedTimeZone berlin("Europe/Berlin");
        timers.advance(29min);
        pass(list);
        settle();
        EXPECT_EQ(shownCount(QStringLiteral("换时区")), 0);
        timers.advance(2min);
        ASSERT_TRUE(waitForNotes(3));
        settle();
        EXPECT_EQ(shownCount(QStringLiteral("换时区")), 1);
    }
    {
        SCOPED_TRACE("resume from sleep past two moments");
        add(QStringLiteral("睡前一"), clock.current() + 10min);
        add(QStringLiteral("睡前二"), clock.current() + 20min);
        pass(list);
        // Asleep: no timer ran, the wall clock went on.
        clock.set(clock.current() + 2h);
        timers.advance(1s);
        ASSERT_TRUE(waitForNotes(5));
        timers.advance(10s);
        pass(list);
        settle();
        EXPECT_EQ(shownCount(QStringLiteral("睡前一")), 1);
        EXPECT_EQ(shownCount(QStringLiteral("睡前二")), 1);
        EXPECT_EQ(summaries().mid(3), (QStringList{QStringLiteral("睡前一"), QStringLiteral("睡前二")}));
    }
    EXPECT_EQ(notes().size(), 5);
    EXPECT_EQ(service->waitingCount(), 0);
}

// No notification service on the bus: initialisation fails, every call answers "unavailable",
// the passes record nothing and nothing is shown; the set-up is not tried again and again.
TEST_F(DesktopReminderTest, WithoutAServiceEveryCallFailsAsBefore)
{
    useManualClock();
    useReminders();
    const NotifyResult init = runTask(service->initialize());
    EXPECT_FALSE(init.ok);
    EXPECT_FALSE(service->canSchedule());
    const NotificationChannel& channel = NotificationChannel::taskReminder();
    EXPECT_EQ(runTask(service->cancel(1)).error, QStringLiteral("unavailable"));
    EXPECT_EQ(runTask(service->schedule(1, QStringLiteral("t"), QStringLiteral("b"), start + 1min, channel,
                                        ScheduleMode::exact, QStringLiteral("u")))
                  .error,
              QStringLiteral("unavailable"));
    EXPECT_EQ(runTask(service->show(1, QStringLiteral("t"), QStringLiteral("b"), channel)).error, QStringLiteral("unavailable"));

    Task task = reminderToastTask(QStringLiteral("t-1"), QStringLiteral("交报告"), start + 2h);
    pass({task});
    pass({task});
    runTask(TaskReminder::scheduleFocusRestNotice(start + 1min, QStringLiteral("x")));
    EXPECT_TRUE(TaskReminder::_synced.isEmpty());
    EXPECT_FALSE(TaskReminder::isInitialized());
    EXPECT_EQ(service->waitingCount(), 0);
}

// The link a click follows, for a task's payload and a step's, with characters that need
// escaping; the router hands the task (and step) to the to-do tab.
TEST_F(DesktopReminderTest, PayloadsBecomeTaskLinks)
{
    EXPECT_EQ(DesktopReminderNotifications::taskLink(QStringLiteral("abc")), QStringLiteral("velkaro://todo/task?uid=abc"));
    EXPECT_EQ(DesktopReminderNotifications::taskLink(QStringLiteral("sub:abc:s1")),
              QStringLiteral("velkaro://todo/task?uid=abc&step=s1"));
    const QString odd = QStringLiteral("hw-1&x=2 #作业");
    const QString link = DesktopReminderNotifications::taskLink(odd);
    EXPECT_EQ(DeepLinkRouter::handle(link), DeepLinkRouter::Outcome::todoOpenTask);
    const std::optional<TodoTaskToOpen> opened = TodoWidgetActionCenter::instance().takeTaskToOpen();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->uid, odd);
    EXPECT_TRUE(opened->stepUid.isEmpty());
    EXPECT_EQ(DeepLinkRouter::classify(QStringLiteral("velkaro://todo/task")), DeepLinkRouter::Outcome::todoOpenList);
}
