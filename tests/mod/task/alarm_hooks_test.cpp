/*
 * Follows a due task from TaskAlarmCoordinator::tick, which fires it into TaskAlarmCenter, through
 * HomeModHooks to a "show" call on the desktop notification channel, where RecordingPlugin writes
 * it down. The hooks need start() first, raise nothing after dispose(), and depend on a navigation
 * stack, which the fixture builds from QML. The clock, the reminder mode and the alarm centre are
 * global, so SetUp and TearDown reset them around each test. Notices arrive through the event
 * loop, which is why settle() stands between a tick and its checks.
 */
#include "boot/ui_setup.h"
#include "design/navigator.h"
#include "engine/channel_registry.h"
#include "mod/task/task_alarm_center.h"
#include "mod/task/task_alarm_coordinator.h"
#include "mod/task/task_reminder.h"
#include "page/desktop/home_mod_hooks.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const char* const kRootQml = R"(
import QtQuick
import Miravet
Item {
    RootStackView { initialItem: Item {} }
}
)";

// The notifications plug-in as a test sees it: every call is written down and succeeds.
struct RecordingPlugin {
    struct Notice {
        QString method;
        QString title;
        QString body;
        bool silent = true;
        QString id;
    };
    QList<Notice> notices;
    ChannelRegistry channels;

    RecordingPlugin()
    {
        // The handler holds this, so the plugin must stay in place for as long as the registry can
        // call it.
        channels.setHandler(QStringLiteral("miravet/desktop_notifications"),
                            [this](const QString& method, const QVariant& arguments) { return answer(method, arguments); });
    }
    QCoro::Task<ChannelResult> answer(QString method, QVariant arguments)
    {
        if (method != QLatin1String("show")) {
            co_return ChannelResult::success();  // the once-per-process set-up
        }
        // A key missing from the arguments reads as empty text, or as false for "silent".
        const QVariantMap map = arguments.toMap();
        notices.append({method, map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("body")).toString(),
                        map.value(QStringLiteral("silent")).toBool(), map.value(QStringLiteral("id")).toString()});
        co_return ChannelResult::success();
    }
};

// The three times share one moment, so whichever of them an alarm goes by, it falls at due.
Task dueTask(const QString& uid, const QString& summary, const QString& description, const DateTime& due)
{
    Task t(due, due, due);
    t.uid = uid;
    t.summary = summary;
    t.description = description;
    t.reminderEnabled = true;
    return t;
}

void settle()
{
    // Handling one event can queue another, so a single pass may stop short. Repeated rounds let
    // such a chain run out.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

class AlarmHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TaskReminder::reset();
        TaskAlarmCenter::reset();
        // Set after reset(), so that the reset cannot undo it.
        TaskReminder::mode = 1;
        UiSetup::prepare(engine);
        QQmlComponent component(&engine);
        component.setData(kRootQml, QUrl(QStringLiteral("qrc:/alarm_hooks_test/Root.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        // Without a stack no notice is raised, and the tests that expect none would then pass for
        // the wrong reason.
        ASSERT_TRUE(Navigator::instance()->hasStack());
        hooks.setNotificationChannels(&plugin.channels);
    }
    void TearDown() override
    {
        // The hooks are disposed of first, while the window and the alarm centre they work with
        // are still there.
        hooks.dispose();
        root.reset();
        TaskAlarmCenter::reset();
        TaskReminder::reset();
        // The installed clock is a member of the fixture, so the global has to let go of it before
        // the fixture is destroyed.
        Clock::install(nullptr);
    }

    // Members are built in this order and destroyed in reverse: now exists before the clock takes
    // it, and plugin outlives hooks, which were given a pointer to its channels.
    const DateTime now = DateTime::local(2025, 3, 1, 8, 0);
    ManualClock clock{now};
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
    RecordingPlugin plugin;
    HomeModHooks hooks{[] {}, [](int) {}};
};

// Each alarm becomes one desktop notice, and the centre is free again for the next one.
TEST_F(AlarmHooksTest, EveryAlarmRaisesOneNoticeAndClearsTheCentre)
{
    hooks.start();
    // At 08:00:00 "a" is ten seconds overdue and "b" thirty seconds away, so the first tick raises
    // one notice.
    const std::vector<Task> list{
        dueTask(QStringLiteral("a"), QStringLiteral("  "), QString(), now - 10s),
        dueTask(QStringLiteral("b"), QStringLiteral(" 交实验报告 "), QStringLiteral(" 带上U盘\n"), now + 30s),
    };
    TaskAlarmCoordinator::tick(list);
    settle();
    ASSERT_EQ(plugin.notices.size(), 1);
    EXPECT_EQ(plugin.notices[0].method, QStringLiteral("show"));
    // A summary of nothing but spaces counts as empty, so the stock title stands in.
    EXPECT_EQ(plugin.notices[0].title, QStringLiteral("待办提醒"));
    EXPECT_EQ(plugin.notices[0].body, QStringLiteral("Miravet 提醒你处理这条待办"));
    EXPECT_FALSE(plugin.notices[0].silent);
    EXPECT_FALSE(plugin.notices[0].id.isEmpty());
    EXPECT_FALSE(TaskAlarmCenter::current().value().has_value());

    // The same occurrence never comes back; the second task fires once it is due.
    TaskAlarmCoordinator::tick(list);
    // Forty seconds on, "b" is ten seconds past its time.
    clock.advance(40s);
    TaskAlarmCoordinator::tick(list);
    settle();
    ASSERT_EQ(plugin.notices.size(), 2);
    EXPECT_EQ(plugin.notices[1].title, QStringLiteral("交实验报告"));
    EXPECT_EQ(plugin.notices[1].body, QStringLiteral("带上U盘"));
    EXPECT_FALSE(TaskAlarmCenter::current().value().has_value());
}

TEST_F(AlarmHooksTest, AlarmPendingAtStartIsShownAfterTheFirstFrame)
{
    TaskAlarmCenter::fire(dueTask(QStringLiteral("a"), QStringLiteral("早到的"), QString(), now), now);
    hooks.start();
    settle();
    EXPECT_TRUE(plugin.notices.isEmpty());
    hooks.afterFirstFrame();
    settle();
    ASSERT_EQ(plugin.notices.size(), 1);
    EXPECT_EQ(plugin.notices[0].title, QStringLiteral("早到的"));
    hooks.afterFirstFrame();
    settle();
    EXPECT_EQ(plugin.notices.size(), 1);
}

TEST_F(AlarmHooksTest, NothingAfterDisposeOrWithoutANavigator)
{
    hooks.start();
    hooks.dispose();
    TaskAlarmCoordinator::tick({dueTask(QStringLiteral("a"), QStringLiteral("一"), QString(), now)});
    settle();
    EXPECT_TRUE(plugin.notices.isEmpty());
    EXPECT_TRUE(TaskAlarmCenter::current().value().has_value());  // kept for whoever shows it

    // Clearing the alarm kept from the first half and destroying the root, which takes the stack
    // away, leaves the missing navigator as the one condition tested below.
    TaskAlarmCenter::reset();
    root.reset();
    ASSERT_FALSE(Navigator::instance()->hasStack());
    hooks.start();
    TaskAlarmCoordinator::tick({dueTask(QStringLiteral("b"), QStringLiteral("二"), QString(), now)});
    settle();
    EXPECT_TRUE(plugin.notices.isEmpty());
}

TEST_F(AlarmHooksTest, NotificationModeRaisesNothing)
{
    TaskReminder::mode = 0;
    hooks.start();
    TaskAlarmCoordinator::tick({dueTask(QStringLiteral("a"), QStringLiteral("一"), QString(), now)});
    settle();
    EXPECT_TRUE(plugin.notices.isEmpty());
}

}  // namespace
