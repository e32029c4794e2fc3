/*
 * Checks the question asked before a task with open steps is completed. The fixture installs a
 * scripted prompt that hands out prepared answers and records each question, so a test can compare
 * the returned result, the steps' ticks and the wording. Confirming ticks the open steps;
 * cancelling or dismissing changes nothing.
 */
#include "mod/task/task_completion.h"
#include "task_services_support.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

namespace {

class TaskCompletionTest : public ::testing::Test {
protected:
    void SetUp() override { TaskPrompt::install(&prompt); }
    void TearDown() override { TaskPrompt::install(nullptr); }

    // Makes one step per flag, so {false, true, false} gives three steps with two open; doneFlags
    // reads the same shape back for comparison.
    static Task taskWithSteps(QList<bool> done)
    {
        const DateTime at = DateTime::local(2025, 3, 4, 9, 0);
        Task t(at, at, at);
        for (int i = 0; i < done.size(); ++i) {
            SubTask s = step(QStringLiteral("s%1").arg(i), QStringLiteral("第%1步").arg(i), std::nullopt);
            s.done = done[i];
            t.subtasks.append(s);
        }
        return t;
    }
    static QList<bool> doneFlags(const Task& t)
    {
        QList<bool> out;
        for (const SubTask& s : t.subtasks) {
            out.append(s.done);
        }
        return out;
    }

    ScriptedPrompt prompt;
};

TEST_F(TaskCompletionTest, NoOpenStepsCompletesWithoutAsking)
{
    // Both ways of having nothing open: no steps at all, and every step already ticked.
    for (const QList<bool>& flags : {QList<bool>{}, QList<bool>{true, true}}) {
        Task t = taskWithSteps(flags);
        EXPECT_TRUE(runTask(confirmCompleteTask({}, t)));
    }
    EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(TaskCompletionTest, AsksAboutTheOpenStepsAndCancelLeavesThemAsTheyWere)
{
    struct Case {
        const char* name;
        std::optional<int> answer;
        bool result;
        QList<bool> after;
    };
    const Case cases[] = {
        {"取消", 0, false, {false, true, false}},
        {"dismissed", std::nullopt, false, {false, true, false}},
        {"全部完成", 1, true, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompt is shared by all rows, so the record is emptied for the count of one question
        // to hold in each.
        prompt.asked.clear();
        prompt.answers = {c.answer};
        Task t = taskWithSteps({false, true, false});
        EXPECT_EQ(runTask(confirmCompleteTask({}, t)), c.result);
        EXPECT_EQ(doneFlags(t), c.after);
        // Even after a yes only the steps change; setting the task's own status is left to the
        // caller.
        EXPECT_EQ(t.status, TaskStatus::running);
        ASSERT_EQ(prompt.asked.size(), 1);
        EXPECT_EQ(prompt.asked[0].title, QStringLiteral("还有子待办没完成"));
        EXPECT_EQ(prompt.asked[0].message, QStringLiteral("这个待办还有 2 个子待办未完成，确定要一起完成吗？"));
        EXPECT_EQ(prompt.asked[0].actions, (QStringList{QStringLiteral("取消"), QStringLiteral("全部完成")}));
        EXPECT_EQ(prompt.asked[0].defaultAction, 1);
    }
}

}  // namespace
