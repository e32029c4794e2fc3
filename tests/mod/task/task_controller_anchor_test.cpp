/*
 * Follows an anchor from start-up to a running controller: with no shared values it stays
 * inactive, once the store, list and update time are registered it becomes active, and a second
 * anchor reuses the same controller. No manual clock is installed, so real time and the event loop
 * drive the test.
 */
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "page/task/task_controller_anchor.h"
#include "recording_notifications.h"
#include "../../common/test_time_scale.h"
#include "task_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The 待办 stand-in's anchor: it starts the process's one controller as soon as the shared task
// values exist, and a second anchor finds that one.
TEST(TaskControllerAnchorTest, RegistersOneControllerOnceTheTaskValuesExist)
{
    Locator::reset();
    TaskReminder::reset();
    RecordingNotifications notifications;
    TaskReminder::setService(&notifications);
    DbRun run;

    TaskControllerAnchor first;
    first.componentComplete();
    EXPECT_FALSE(first.active());

    registerStore(run.start());
    Task t(Clock::now() + 1h, Clock::now() + 1h, Clock::now() + 1h);
    t.uid = QStringLiteral("x");
    auto list = std::make_unique<TaskList>();
    list->add(t);
    Locator::put(std::move(list), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    // Activation is not immediate, so the event loop runs until it happens or the time limit is
    // reached.
    EXPECT_TRUE(QTest::qWaitFor([&first] { return first.active(); }, stateWaitMs()));
    TaskController* controller = Locator::tryFind<TaskController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isTicking());

    TaskControllerAnchor second;
    second.componentComplete();
    EXPECT_TRUE(second.active());
    EXPECT_EQ(Locator::tryFind<TaskController>(), controller);

    // Ticking stops first, so no new pass starts while pending writes are flushed and the shared
    // values removed.
    controller->onClose();
    EXPECT_TRUE(TaskBoxWrites::flush(2s));
    Locator::reset();
    TaskReminder::setService(nullptr);
    TaskReminder::reset();
}

}  // namespace
