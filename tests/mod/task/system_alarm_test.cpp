/*
 * Checks how a task is handed to the device's own alarm clock. Two tables cover the parts without
 * side effects: the moment a task yields, if it yields one, and the label sent along. The fixture
 * then runs the whole dialogue, which ends early with an explanation when there is no native side
 * or no usable moment, and otherwise sends the alarm only after the user confirms. Clock, prompt
 * and native invoker are installed globally, so the fixture takes them out again after each test.
 */
#include "mod/task/system_alarm.h"
#include "task_services_support.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The tables pass this moment in as now and the fixture's clock is set to it, so offsets such as
// +30s mean the same in both.
const DateTime kAlarmNow = DateTime::local(2025, 3, 4, 9, 0);

// The constructor takes the end first, then the end of the repetition, then the start, so the
// arguments are not in the order of this helper. The summary is the text that the expected labels
// and messages below contain.
Task taskOf(TaskType type, const DateTime& start, const DateTime& end)
{
    Task t(end, end, start);
    t.type = type;
    t.summary = QStringLiteral("交报告");
    return t;
}

TEST(SystemAlarmTime, Table)
{
    struct Case {
        const char* name;
        Task task;
        std::optional<DateTime> expected;
    };
    // These three moments sit around the one-minute margin: 30 s and exactly 60 s ahead yield no
    // alarm, and 61 s is the first that does.
    const DateTime in30 = kAlarmNow + 30s;
    const DateTime in60 = kAlarmNow + 60s;
    const DateTime in61 = kAlarmNow + 61s;
    const DateTime nextWeek = DateTime::local(2025, 3, 11, 8, 0);

    // The reminder is set for the evening of 10 March while the task itself lies on the 11th, so
    // the expected value can come only from reminderTime.
    Task reminderWithTime = taskOf(TaskType::deadline, nextWeek, nextWeek);
    reminderWithTime.reminderEnabled = true;
    reminderWithTime.reminderTime = DateTime::local(2025, 3, 10, 20, 30);
    // Start and end lie a week ahead, yet no alarm results: a reminder that is switched on but has
    // no time does not fall back to the task's own time.
    Task reminderWithoutTime = taskOf(TaskType::deadline, nextWeek, nextWeek);
    reminderWithoutTime.reminderEnabled = true;
    Task completed = taskOf(TaskType::deadline, nextWeek, nextWeek);
    completed.status = TaskStatus::completed;
    Task deleted = taskOf(TaskType::deadline, nextWeek, nextWeek);
    deleted.status = TaskStatus::deleted;

    // A deadline uses its end, which the case starting now and ending next week separates from the
    // start; activities use their start although they end two hours later. Memos, completed and
    // deleted tasks yield nothing even with a time far enough ahead.
    const Case cases[] = {
        {"deadline 30 s ahead", taskOf(TaskType::deadline, in30, in30), std::nullopt},
        {"deadline 60 s ahead", taskOf(TaskType::deadline, in60, in60), std::nullopt},
        {"deadline 61 s ahead", taskOf(TaskType::deadline, in61, in61), in61},
        {"deadline next week", taskOf(TaskType::deadline, kAlarmNow, nextWeek), nextWeek},
        {"activity uses its start", taskOf(TaskType::fixed, nextWeek, nextWeek + 2h), nextWeek},
        {"past copy uses its start", taskOf(TaskType::fixedlegacy, nextWeek, nextWeek + 2h), nextWeek},
        {"reminder uses its own time", reminderWithTime, *reminderWithTime.reminderTime},
        {"reminder on without a time", reminderWithoutTime, std::nullopt},
        {"memo", taskOf(TaskType::memo, nextWeek, nextWeek), std::nullopt},
        {"completed", completed, std::nullopt},
        {"deleted", deleted, std::nullopt},
        {"past", taskOf(TaskType::deadline, kAlarmNow - 1h, kAlarmNow - 1h), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemAlarm::systemAlarmTimeFor(c.task, kAlarmNow), c.expected);
    }
}

TEST(SystemAlarmLabel, Table)
{
    // The summary is trimmed before use, and one that is empty or all spaces is replaced by a
    // general word, so the label never ends at the separator.
    const std::pair<const char*, const char*> cases[] = {
        {"交报告", "Miravet · 交报告"},
        {"  交报告 \n", "Miravet · 交报告"},
        {"", "Miravet · 待办"},
        {"   ", "Miravet · 待办"},
    };
    for (const auto& [summary, label] : cases) {
        Task t = taskOf(TaskType::deadline, kAlarmNow, kAlarmNow);
        t.summary = QString::fromUtf8(summary);
        EXPECT_EQ(SystemAlarm::systemAlarmLabelFor(t), QString::fromUtf8(label)) << summary;
    }
}

class SystemAlarmDialogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TaskPrompt::install(&prompt);
    }
    // The invoker holds a pointer to this fixture, and the prompt and clock are its members, so
    // all three must be withdrawn before the fixture is destroyed.
    void TearDown() override
    {
        SystemAlarm::setInvoker({});
        TaskPrompt::install(nullptr);
        Clock::install(nullptr);
    }
    // A native side that answers the two methods and records the requests.
    void installNativeSide(QVariant canSet, QVariant setAnswer)
    {
        // This lambda is not a coroutine itself: it records the call at once and returns the task
        // made by answerLater. That way no suspended code depends on the captures of a lambda that
        // may have been replaced.
        SystemAlarm::setInvoker([this, canSet, setAnswer](QString method, QVariantMap arguments) -> QCoro::Task<QVariant> {
            calls.append({method, arguments});
            return answerLater(method == QStringLiteral("canSetSystemAlarm") ? canSet : setAnswer);
        });
    }
    // The value is taken by copy and so lives in the coroutine's own frame, independent of the
    // caller's variables.
    static QCoro::Task<QVariant> answerLater(QVariant value) { co_return value; }

    ManualClock clock{kAlarmNow};
    ScriptedPrompt prompt;
    QList<std::pair<QString, QVariantMap>> calls;
};

TEST_F(SystemAlarmDialogueTest, WithoutANativeSideEndsAtNoSystemClock)
{
    const Task t = taskOf(TaskType::deadline, kAlarmNow + 1h, kAlarmNow + 1h);
    EXPECT_FALSE(runTask(SystemAlarm::isSupported()));
    // Without an invoker, set() reports false and leaves a description behind. The 10:00 in it is
    // the requested alarm time, one hour after the fixture's 09:00. Only the beginning is
    // compared, as the rest is the error's own text.
    EXPECT_FALSE(runTask(SystemAlarm::set(kAlarmNow + 1h, QStringLiteral("Miravet · 交报告"))));
    EXPECT_TRUE(SystemAlarm::lastOutcome().startsWith(QStringLiteral("10:00 调用系统闹钟失败：")));

    runTask(SystemAlarm::setSystemAlarmForTask({}, t));
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0].title, QStringLiteral("没有可用的系统时钟"));
    EXPECT_EQ(prompt.asked[0].message, QStringLiteral("这台设备上没有能接收设置闹钟的应用，无法使用系统闹钟。"));
    EXPECT_EQ(prompt.asked[0].actions, QStringList{QStringLiteral("好")});
    EXPECT_FALSE(prompt.asked[0].dismissable);
}

TEST_F(SystemAlarmDialogueTest, UnsuitableTasksAreExplained)
{
    // The native side accepts everything here, so a refusal can be due only to the task.
    installNativeSide(true, true);
    // The memo lies an hour ahead and is still refused for its type. The deadline is 30 s ahead,
    // inside the one-minute margin, and gets the same explanation as one that has passed.
    const std::pair<Task, const char*> cases[] = {
        {taskOf(TaskType::memo, kAlarmNow + 1h, kAlarmNow + 1h), "备忘型不提醒，所以没有可设的时刻。"},
        {taskOf(TaskType::deadline, kAlarmNow + 30s, kAlarmNow + 30s), "它的时间已经过去（或就在此刻）。系统闹钟设到过去只会立刻响。"},
    };
    for (const auto& [task, message] : cases) {
        prompt.asked.clear();
        runTask(SystemAlarm::setSystemAlarmForTask({}, task));
        ASSERT_EQ(prompt.asked.size(), 1);
        EXPECT_EQ(prompt.asked[0].title, QStringLiteral("这条待办不适合交给系统闹钟"));
        EXPECT_EQ(prompt.asked[0].message, QString::fromUtf8(message));
    }
}

TEST_F(SystemAlarmDialogueTest, ConfirmedAlarmSendsTheTimeOfDayAndLabel)
{
    const DateTime nextWeek = DateTime::local(2025, 3, 11, 8, 5);
    struct Case {
        const char* name;
        // This is the index of the pressed action: 0 is "取消" and 1 is "设成闹钟".
        std::optional<int> confirm;
        QVariant answer;
        QStringList titles;
        bool sent;
    };
    // An invalid QVariant, meaning no answer came, ends in the same notice as an explicit false.
    // Cancelling leaves just the question, with no second dialogue.
    const Case cases[] = {
        {"accepted", 1, true, {QStringLiteral("交给系统闹钟？"), QStringLiteral("已交给系统时钟")}, true},
        {"refused", 1, false, {QStringLiteral("交给系统闹钟？"), QStringLiteral("没能设成闹钟")}, true},
        {"no answer", 1, QVariant(), {QStringLiteral("交给系统闹钟？"), QStringLiteral("没能设成闹钟")}, true},
        {"cancelled", 0, true, {QStringLiteral("交给系统闹钟？")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests and questions pile up in the fixture, so they are cleared for each case to
        // keep the counts and indexes below valid.
        calls.clear();
        prompt.asked.clear();
        prompt.answers = {c.confirm};
        installNativeSide(true, c.answer);
        runTask(SystemAlarm::setSystemAlarmForTask({}, taskOf(TaskType::deadline, nextWeek, nextWeek)));
        QStringList titles;
        for (const auto& a : prompt.asked) {
            titles.append(a.title);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(prompt.asked[0].message,
                  QStringLiteral("交报告\n2025-03-11 08:05\n\n系统闹钟是**一次性**的，而且**不会随着待办完成或删除而撤销**， "
                                 "以后要改时间或取消，得自己打开时钟应用操作。"));
        EXPECT_EQ(prompt.asked[0].actions, (QStringList{QStringLiteral("取消"), QStringLiteral("设成闹钟")}));
        EXPECT_FALSE(prompt.asked[0].dismissable);
        // The first request asks whether an alarm can be set at all and goes out even when the
        // user cancels; the second is the alarm itself.
        ASSERT_EQ(calls.size(), c.sent ? 2 : 1);
        if (c.sent) {
            EXPECT_EQ(calls[1].first, QStringLiteral("setSystemAlarm"));
            // The request carries the hour and minute as plain numbers plus the label, with no
            // date: 11 March 08:05 becomes 8 and 5. The date appears only in the question put to
            // the user.
            EXPECT_EQ(calls[1].second, (QVariantMap{{QStringLiteral("hour"), 8},
                                                    {QStringLiteral("minutes"), 5},
                                                    {QStringLiteral("label"), QStringLiteral("Miravet · 交报告")}}));
        }
    }
}

}  // namespace
