// The two system prompts on a fixed clock: the inserted values, the optional pieces and the
// fixed texts, the sub-step prompt compared whole with texts written out by hand.

#include "common/qt_print.h"
#include "common/test_support.h"

#include "mod/ai/ai_prompts.h"
#include "model/task.h"

#include <gtest/gtest.h>

namespace {

// The step rules both prompts carry, as written out for these tests.
const QString kStepRules = QStringLiteral(
    "每个步骤是一个对象：\n"
    "- \"title\"：这一步做什么，不超过 30 字，动词开头\n"
    "- \"location\"：这一步的地点；原文没提就给空字符串\n"
    "- \"note\"：这一步的注意事项；没有就给空字符串\n"
    "- \"startTime\" / \"endTime\"：这一步的开始/结束时刻，格式 YYYY-MM-DDTHH:mm:ss；\n"
    "  没给时间就留空字符串。**时间要写在这里，不要写进 title**\n"
    "\n"
    "两种步骤都要会用：\n"
    "\n"
    "1. **行程型**：原文排了时间（几点集合、几点出发、几点开讲）时，每一段安排是一步；"
    "时间写进 startTime/endTime，地点写进 location，title 只写这一步做什么，例如 集合、签到、听讲座\n"
    "2. **清单型**：要带的东西、着装、材料，一样东西一步，一律不带时间；title 直接写具体物件，"
    "例如 带雨伞、穿白色院衫、带校徽；不要写 准备物品、按要求着装 这种笼统说法，也不要编造时间\n");

// The expected sub-step prompt is this head, the step rules, a paragraph that depends on the
// task's type, and the closing rules. It is compared as a whole, so a change of one character in
// the prompt has to be repeated here.
const QString kSubtaskHead = QStringLiteral(
    "你是帮学生把一件待办拆成可执行小步骤的助手。\n"
    "\n"
    "只输出一个 json 对象，不要解释、不要 markdown 代码块。格式：\n"
    "{\"subtasks\": [\n"
    "  {\"title\": \"步骤一\"},\n"
    "  {\"title\": \"步骤二\", \"location\": \"三教 403\", \"startTime\": \"2026-09-11T14:30:00\", \"endTime\": \"2026-09-11T17:30:00\"}\n"
    "]}\n"
    "\n");

// Starts with two line breaks because the paragraph before it already ends with one. It ends
// without a line break, and the whole comparison would notice an added one.
const QString kSubtaskRules = QStringLiteral(
    "\n"
    "\n"
    "规则：\n"
    "- 3~6 条，按执行顺序排列；每条不超过 30 字，尽量以动词开头\n"
    "- 每条都要是能直接动手做的事（写、查、问、交、打印、预约…），\n"
    "  不要写认真准备努力完成这类空话\n"
    "- **要带的东西 / 着装 / 材料也算步骤**：原文写了着装：白院衫，带雨伞就拆成\n"
    "  穿白色院衫，带雨伞一条，**不带时间**；标题写具体物件，\n"
    "  不要写准备物品这种笼统说法\n"
    "- 不要重复输入里已经列出的子待办\n"
    "- 如果这件事本身没法拆（比如给妈妈打电话），返回 {\"subtasks\": []}\n"
    "- 不要编造输入里没有的人名、地点、材料");

// Looked up inside the draft prompt and not compared alone. Its blank last line belongs to it: the
// test appends the step rules directly and so also checks that nothing stands between the two.
const QString kTemplate = QStringLiteral(
    "字段与取值规则如下：\n"
    "\n"
    "{\n"
    "  \"summary\": \"一句话动作短语，不超过 60 字，不要出现待办任务这类词\",\n"
    "  \"kind\": \"活动 / 截止 / 提醒 / 备忘 之一，规则见下面\",\n"
    "  \"description\": \"原文里对完成这件事有用的补充信息（说明、要求、链接等）；**要带的东西、着装、材料这类可打钩的清单不要写在这里**，放到 subtasks；没有就给空字符串，不要编造\",\n"
    "  \"endTime\": \"截止时间，格式必须是 YYYY-MM-DDTHH:mm:ss\",\n"
    "  \"startTime\": \"事件开始时间，格式同上；不是事件就留空字符串\",\n"
    "  \"reminderMinutes\": 提前多少分钟提醒；用默认值就给 0\n"
    "  \"priority\": \"只能是 low / normal / high / urgent 之一\",\n"
    "  \"tags\": [\"最多 3 个，每个不超过 12 字\"],\n"
    "  \"courseName\": \"课程名，**只能从下面给的课表里原样复制一个**；原文没明确提到课程就留空字符串\",\n"
    "  \"location\": \"地点；原文没提就给空字符串\",\n"
    "  \"subtasks\": [\"原文里的执行步骤，**以及要带的东西 / 着装 / 材料这类可打钩的清单**，最多 7 条；都没有才给空数组。格式见下\"],\n"
    "  \"uncertain\": [\"你不确定的字段名，例如 截止时间、地点；没有就给空数组\"]\n"
    "}\n"
    "\n");

// Rules 1 and 3 contain the date of the fixture's clock, so this text fits prompts built with that
// clock and no other. The test for other dates looks up short pieces instead. It ends without a
// line break, as the draft prompt must end with it.
const QString kTimeRules = QStringLiteral(
    "时间换算的硬规则：\n"
    "1. 今天日期是 2026-03-01。所有相对时间（今天/明天/后天/本周五/下周三/月底/三天后）必须换算成绝对日期。\n"
    "2. 只给了日期没给时间 → 用那天的 23:59:00。\n"
    "3. 完全没提时间 → 用 2026-03-01 的 23:59:00，并在 description 开头注明原文未给出时间。\n"
    "4. 已经过去的日期不要用；如果原文暗示的是过去，就按最近一次未来的同一天算。\n"
    "5. 不要编造原文没有的截止时间、地点、标签。信息不足就留空或按上面的默认值。\n"
    "\n"
    "时段词的换算（**不要漏掉上午/下午这类信息**，这是学生最容易搞错的点）：\n"
    "- 上午 / 早上 → 09:00；中午 → 12:00；下午 → 14:30\n"
    "- 傍晚 → 18:00；晚上 → 19:30；凌晨 → 06:00\n"
    "- 给了具体时刻（9:30、19:00 等）→ 原样用\n"
    "- 只给了日期、连时段都没说 → 23:59，并在 description 里注明原文未给出具体时间\n"
    "\n"
    "区分活动 / 截止 / 提醒 / 备忘，这是**必给**字段，它决定这条待办怎么显示、怎么提醒：\n"
    "- **活动**：有明确起止时段、要去参加的事（典礼、会议、考试、讲座、团建、面试）。\n"
    "  必须给 startTime；endTime 给结束时刻，原文没说就按 startTime + 2 小时\n"
    "- **截止**：有什么时候之前要交/做完但本身不占时段（交作业、交报告、报名、缴费、填问卷）。\n"
    "  startTime 留空字符串，endTime 给截止时刻（只给日期就是当天 23:59）\n"
    "- **提醒**：单个时刻要做的一件小事、没有时长（9 点去取快递下午 3 点打个电话）。\n"
    "  startTime 留空字符串，endTime 给那一刻\n"
    "- **备忘**：只是记一条信息、原文根本没提时间（记得买牙膏问一下老师教材）。\n"
    "  startTime 与 endTime 都给空字符串，reminderMinutes 给 0\n"
    "\n"
    "判断顺序：先看有没有明确起止时段 → 活动；再看到底是期限还是某个时刻要做的小事\n"
    "→ 截止 / 提醒；都没有时间 → 备忘。拿不准就按截止。\n"
    "\n"
    "reminderMinutes（提前多少分钟提醒）：\n"
    "- 活动：给 30（活动前半小时）；全天/半天的大型活动给 60\n"
    "- 截止：原文强调别忘记得务必就给 120；不强调就给 0（0 = 用应用里的默认提前量）\n"
    "- 提醒：给 0（就在那一刻响）\n"
    "- 备忘：给 0（备忘从不提醒）");

// The fixture fixes zone and clock, because both appear in the draft prompt: the zone as +08:00,
// the clock as date, weekday and time.
class AiPromptsTest : public ::testing::Test {
protected:
    // Declared before the clock on purpose. Members are initialised in this order, so the local
    // time below is made while the Shanghai zone is already in force.
    ScopedTimeZone zone{"Asia/Shanghai"};
    // Sunday.
    const DateTime now = DateTime::local(2026, 3, 1, 9, 5);
};

} // namespace

TEST_F(AiPromptsTest, DraftPromptForText)
{
    // No tags, no courses, sub-steps switched on, no pictures. This is the plainest draft prompt,
    // and the next test varies each of these four.
    const QString prompt = AiPrompts::_buildSystemPrompt(now, {}, {}, true, false);

    // The prompt for text begins with a line break, which stays as the seam when the picture
    // instructions are put in front. Month and day are written without a leading zero, the hour
    // with one.
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "\n你是帮岚大学生把通知、聊天记录、邮件整理成待办的助手。\n\n"
        "当前时间：2026 年 3 月 1 日（星期日），现在时刻 09:05。默认时区 +08:00。\n\n"
        "只输出一个 json 对象，禁止输出任何解释文字、禁止用 markdown 代码块。")))
        << prompt.toStdString();
    // The template, then the step rules.
    EXPECT_TRUE(prompt.contains(kTemplate + kStepRules + QLatin1Char('\n') +
                                QStringLiteral("关于清单类子待办，学生最需要这一条")));
    // An empty library gives a sentence in brackets and not an empty line, so the model is told
    // that it may make new tags.
    EXPECT_TRUE(prompt.contains(QStringLiteral("用户的标签库（**优先复用**，不要另造近义词）：\n（现在是空的，可以新建标签）\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 总数不超过 3 个；确实没有合适的才新建，且最多新建 2 个\n")));
    // Without a timetable the model is told to leave the course name empty, as there is no name it
    // could copy.
    EXPECT_TRUE(prompt.contains(QStringLiteral("我的课表（**只能从这里挑**）：\n（现在拿不到课表：courseName 一律留空字符串）\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral(
        "关于不确定就留空，这条比填满更重要：\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("最多 5 个")));
    EXPECT_TRUE(prompt.contains(QStringLiteral(
        "- 唯一不能留空的是 endTime：完全没提到时间时用今天 23:59，并把截止时间列进 uncertain\n\n") + kTimeRules));
    // The sub-step sentence only when the switch is off; the prompt ends without a line break.
    EXPECT_FALSE(prompt.contains(QStringLiteral("注意：用户已关闭自动生成子待办")));
    // Together with the check above, this shows that the time rules come last and that nothing
    // follows them, not even a line break.
    EXPECT_TRUE(prompt.endsWith(kTimeRules));
}

TEST_F(AiPromptsTest, DraftPromptVariants)
{
    // Two tags, two courses, sub-steps switched off, pictures on: every optional piece differs
    // from the plain prompt above.
    const QString pictures = AiPrompts::_buildSystemPrompt(now, {QStringLiteral("考试"), QStringLiteral("作业")},
                                                           {QStringLiteral("高等数学"), QStringLiteral("大学物理")},
                                                           false, true);
    // The check runs on into the first words of the normal prompt, so it also proves that the
    // picture instructions are put in front of the common text and do not replace part of it.
    EXPECT_TRUE(pictures.startsWith(QStringLiteral(
        "本次请识别图片（可能是教务通知、群消息、海报或课表截图）：\n"
        "- 先读出图中文字，再按下面的规则整理成待办\n"
        "- 图里看不清、或没写清的字段，一律留空并写进 uncertain，绝不靠猜补齐\n"
        "- 图里有多个通知时，只取最主要的那一条\n"
        "- 如果整张图跟要做的事无关（比如只是风景照、表情包），summary 给空字符串\n"
        "\n你是帮岚大学生")))
        << pictures.toStdString();
    // Names are joined with "、" in the order given. The line break and dash behind them show that
    // the sentence for an empty library is gone.
    EXPECT_TRUE(pictures.contains(QStringLiteral("不要另造近义词）：\n考试、作业\n- ")));
    EXPECT_TRUE(pictures.contains(QStringLiteral("（**只能从这里挑**）：\n高等数学、大学物理\n\n")));
    // The sentence about sub-steps stands between the rule for uncertain fields and the time
    // rules, with a blank line on each side. Checking both neighbours fixes its place, not just
    // its presence.
    EXPECT_TRUE(pictures.contains(QStringLiteral(
        "列进 uncertain\n\n注意：用户已关闭自动生成子待办，subtasks 一律给空数组。\n\n") + kTimeRules));
    EXPECT_TRUE(pictures.endsWith(kTimeRules));

    // Leading zeros: none for month and day in the time line, always in the rules' date.
    const QString late = AiPrompts::_buildSystemPrompt(DateTime::local(2026, 11, 23, 21, 7), {}, {}, true);
    EXPECT_TRUE(late.contains(QStringLiteral("当前时间：2026 年 11 月 23 日（星期一），现在时刻 21:07。")));
    EXPECT_TRUE(late.contains(QStringLiteral("1. 今天日期是 2026-11-23。")));
    // Midnight on a single-digit day is the case where both forms differ most: the time line has
    // "1 月 3 日" and "00:00", while the rules have "2026-01-03".
    const QString early = AiPrompts::_buildSystemPrompt(DateTime::local(2026, 1, 3, 0, 0), {}, {}, true);
    EXPECT_TRUE(early.contains(QStringLiteral("当前时间：2026 年 1 月 3 日（星期六），现在时刻 00:00。")));
    EXPECT_TRUE(early.contains(QStringLiteral("3. 完全没提时间 → 用 2026-01-03 的 23:59:00")));
}

TEST_F(AiPromptsTest, SubtaskPrompts)
{
    // The prompt shows which argument is which: the first comes out as the end, 18:00, and the
    // third as the start, 09:00.
    Task fixed(DateTime::local(2026, 5, 1, 18, 0), DateTime::local(2026, 5, 1), DateTime::local(2026, 5, 1, 9, 0));
    fixed.type = TaskType::fixed;
    EXPECT_EQ(AiPrompts::_subtaskSystemPrompt(fixed),
              kSubtaskHead + kStepRules +
                  QStringLiteral("\n"
                                 "这条待办是一段**有起止时间的活动**（2026-05-01 09:00 到 2026-05-01 18:00）。\n"
                                 "如果输入里给了每一步的时间安排，**必须**把每步的 startTime / endTime 带出来，\n"
                                 "而且必须落在这段时间**之内**；落在范围外的时间会被丢掉。\n") +
                  kSubtaskRules);

    // The older fixed type must get the same paragraph about an activity with a start and an end,
    // so one sentence of it is enough here.
    fixed.type = TaskType::fixedlegacy;
    EXPECT_TRUE(AiPrompts::_subtaskSystemPrompt(fixed).contains(QStringLiteral("有起止时间的活动**（2026-05-01 09:00")));

    // Start and end are the same moment, as for a task with a single time. The prompt then carries
    // no time range and tells the model not to make up times.
    Task deadline(DateTime::local(2026, 5, 1, 18, 0), DateTime::local(2026, 5, 1), DateTime::local(2026, 5, 1, 18, 0));
    deadline.type = TaskType::deadline;
    // Compared whole again, so the paragraph for activities cannot slip in beside the one for
    // deadlines.
    EXPECT_EQ(AiPrompts::_subtaskSystemPrompt(deadline),
              kSubtaskHead + kStepRules +
                  QStringLiteral("\n"
                                 "这条待办是**交付型/单时刻**的，一般没有分步时间：\n"
                                 "没有明确时间就只给 title，**不要编造时间**。\n") +
                  kSubtaskRules);
}
