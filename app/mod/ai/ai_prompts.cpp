/*
 * Builds the Chinese system prompts that make the model answer with a single JSON object: one
 * turns a notice or a picture into a task draft, the other splits an existing task into steps.
 * Both are joined from blocks of lines, and both include stepRules(), so a change there reaches
 * both. Several limits in the draft prompt come from AiTaskDraft's constants, which keeps the
 * wording in step with them. Nothing is kept between calls, and the current time comes in as an
 * argument.
 */
#include "mod/ai/ai_prompts.h"

#include "mod/ai/ai_reply_validation.h"
#include "mod/ai/ai_task_draft.h"
#include "model/task.h"
#include "utils/time_helper.h"

namespace {

QString number(int n)
{
    return QString::number(n);
}

// Lines joined by line breaks, each one followed by a line break.
QString lines(std::initializer_list<QString> items)
{
    // An empty item gives a blank line: "a", "" and "b" become a, a blank line, then b with its
    // line break.
    QString out;
    for (const QString& line : items) {
        out += line;
        out += QLatin1Char('\n');
    }
    return out;
}

// "2026 年 3 月 1 日（星期日），现在时刻 09:05"
QString nowText(const DateTime& now)
{
    // Ordered from Monday, as dayOfWeek() counts 1 for Monday to 7 for Sunday. 1 March 2026 is a
    // Sunday, so 7 - 1 picks the last entry. The date must be valid, since an invalid one has day
    // 0.
    static const QString weekdays[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                       QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                       QStringLiteral("日")};
    const QDate date = now.date();
    const QTime time = now.time();
    return number(date.year()) + QStringLiteral(" 年 ") + number(date.month()) + QStringLiteral(" 月 ") +
           number(date.day()) + QStringLiteral(" 日（星期") + weekdays[date.dayOfWeek() - 1] +
           QStringLiteral("），现在时刻 ") + TimeHelper::twoDigits(time.hour()) + QLatin1Char(':') +
           TimeHelper::twoDigits(time.minute());
}

// "2026-03-01"
QString isoDay(const DateTime& now)
{
    const QDate date = now.date();
    return number(date.year()) + QLatin1Char('-') + TimeHelper::twoDigits(date.month()) + QLatin1Char('-') +
           TimeHelper::twoDigits(date.day());
}

QString quoted(const QString& text)
{
    // Nothing is escaped, so the text must not contain quotes or backslashes itself.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The JSON shape of a draft, one key a line.
QString draftTemplate()
{
    // Two spaces indent each key. The two helpers below add the quotes and the comma, and only the
    // list marked last goes without one, as JSON requires.
    const QString head = QStringLiteral("  ");
    const auto field = [&head](const char* key, const QString& value) {
        return head + quoted(QString::fromLatin1(key)) + QStringLiteral(": ") + quoted(value) + QLatin1Char(',');
    };
    const auto listField = [&head](const char* key, const QString& value, bool last) {
        return head + quoted(QString::fromLatin1(key)) + QStringLiteral(": [") + quoted(value) + QLatin1Char(']') +
               (last ? QString() : QStringLiteral(","));
    };
    // The values are instructions to the model in the place where its answer belongs.
    // reminderMinutes is put together by hand because its value is a number and must not appear in
    // quotes.
    return lines({
        QStringLiteral("{"),
        field("summary", QStringLiteral("一句话动作短语，不超过 ") + number(AiTaskDraft::kSummaryMax) +
                             QStringLiteral(" 字，不要出现待办任务这类词")),
        field("kind", QStringLiteral("活动 / 截止 / 提醒 / 备忘 之一，规则见下面")),
        field("description",
              QStringLiteral("原文里对完成这件事有用的补充信息（说明、要求、链接等）；**要带的东西、着装、材料这类可打钩的清单不要写在这里**，放到 subtasks；没有就给空字符串，不要编造")),
        field("endTime", QStringLiteral("截止时间，格式必须是 YYYY-MM-DDTHH:mm:ss")),
        field("startTime", QStringLiteral("事件开始时间，格式同上；不是事件就留空字符串")),
        head + quoted(QStringLiteral("reminderMinutes")) + QStringLiteral(": 提前多少分钟提醒；用默认值就给 0"),
        field("priority", QStringLiteral("只能是 low / normal / high / urgent 之一")),
        listField("tags",
                  QStringLiteral("最多 ") + number(AiTaskDraft::kTagCount) + QStringLiteral(" 个，每个不超过 ") +
                      number(AiTaskDraft::kTagMax) + QStringLiteral(" 字"),
                  false),
        field("courseName",
              QStringLiteral("课程名，**只能从下面给的课表里原样复制一个**；原文没明确提到课程就留空字符串")),
        field("location", QStringLiteral("地点；原文没提就给空字符串")),
        listField("subtasks",
                  QStringLiteral("原文里的执行步骤，**以及要带的东西 / 着装 / 材料这类可打钩的清单**，最多 ") +
                      number(AiTaskDraft::kStepCount) + QStringLiteral(" 条；都没有才给空数组。格式见下"),
                  false),
        listField("uncertain", QStringLiteral("你不确定的字段名，例如 截止时间、地点；没有就给空数组"), true),
        QStringLiteral("}"),
    });
}

} // namespace

QString AiPrompts::stepRules()
{
    // Describes two sorts of steps: those of a schedule, which carry times and a place, and those
    // of a checklist, which never carry a time. Times have fields of their own so that they stay
    // out of the title.
    return lines({
        QStringLiteral("每个步骤是一个对象："),
        QStringLiteral("- \"title\"：这一步做什么，不超过 30 字，动词开头"),
        QStringLiteral("- \"location\"：这一步的地点；原文没提就给空字符串"),
        QStringLiteral("- \"note\"：这一步的注意事项；没有就给空字符串"),
        QStringLiteral("- \"startTime\" / \"endTime\"：这一步的开始/结束时刻，格式 YYYY-MM-DDTHH:mm:ss；"),
        QStringLiteral("  没给时间就留空字符串。**时间要写在这里，不要写进 title**"),
        QString(),
        QStringLiteral("两种步骤都要会用："),
        QString(),
        QStringLiteral("1. **行程型**：原文排了时间（几点集合、几点出发、几点开讲）时，每一段安排是一步；"
                       "时间写进 startTime/endTime，地点写进 location，title 只写这一步做什么，例如 集合、签到、听讲座"),
        QStringLiteral("2. **清单型**：要带的东西、着装、材料，一样东西一步，一律不带时间；"
                       "title 直接写具体物件，例如 带雨伞、穿白色院衫、带校徽；"
                       "不要写 准备物品、按要求着装 这种笼统说法，也不要编造时间"),
    });
}

QString AiPrompts::_buildSystemPrompt(const DateTime& now, const QStringList& tagLibrary,
                                      const QStringList& courseNames, bool autoSubtasks, bool fromImage)
{
    // Both the sentence with the current time and the date in the rules come from this one local
    // value, so they cannot name different days.
    const DateTime local = now.toLocal();
    const QString today = isoDay(local);
    QString out;

    // These lines go first, so the model reads the text out of the picture before it applies the
    // rules that follow. An unrelated picture is to be answered with an empty summary.
    if (fromImage) {
        out += lines({
            QStringLiteral("本次请识别图片（可能是教务通知、群消息、海报或课表截图）："),
            QStringLiteral("- 先读出图中文字，再按下面的规则整理成待办"),
            QStringLiteral("- 图里看不清、或没写清的字段，一律留空并写进 uncertain，绝不靠猜补齐"),
            QStringLiteral("- 图里有多个通知时，只取最主要的那一条"),
            QStringLiteral("- 如果整张图跟要做的事无关（比如只是风景照、表情包），summary 给空字符串"),
        });
    }

    // Separates the picture block from the rest; without a picture the prompt simply begins with a
    // blank line.
    out += QLatin1Char('\n');
    out += lines({
        QStringLiteral("你是帮岚大学生把通知、聊天记录、邮件整理成待办的助手。"),
        QString(),
        QStringLiteral("当前时间：") + nowText(local) + QStringLiteral("。默认时区 +08:00。"),
        QString(),
        QStringLiteral("只输出一个 json 对象，禁止输出任何解释文字、禁止用 markdown 代码块。字段与取值规则如下："),
        QString(),
    });
    // Has to follow the sentence above directly, since that one announces the fields and their
    // rules.
    out += draftTemplate();
    out += QLatin1Char('\n');

    // The subtasks field in the shape above refers to this format as given below it.
    out += stepRules();
    out += QLatin1Char('\n');

    out += lines({
        QStringLiteral("关于清单类子待办，学生最需要这一条："),
        QStringLiteral("- 原文写到的着装、要带的东西、要准备的材料，每一样拆成一条清单型子待办，不带时间"),
        QStringLiteral("- 只拆原文点名的东西，原文没写的一样也不要添"),
        QStringLiteral("- 同一件事既有行程安排又有要带的东西时，两种子待办都要给"),
    });
    out += QLatin1Char('\n');

    // An empty library gets a sentence of its own; otherwise the heading would be followed by
    // nothing. Existing tags are to be copied exactly, so that no near-duplicates arise.
    out += lines({
        QStringLiteral("用户的标签库（**优先复用**，不要另造近义词）："),
        tagLibrary.isEmpty() ? QStringLiteral("（现在是空的，可以新建标签）") : tagLibrary.join(QStringLiteral("、")),
        QStringLiteral("- 标签库里有合适的，就原样照抄那个标签，一个字都不要改"),
        QStringLiteral("- 总数不超过 ") + number(AiTaskDraft::kTagCount) +
            QStringLiteral(" 个；确实没有合适的才新建，且最多新建 2 个"),
    });
    out += QLatin1Char('\n');

    // The model may only copy a name from this list. With no courses to offer, it is told to leave
    // courseName empty rather than pick one from the notice.
    out += lines({
        QStringLiteral("关于课程：courseName 默认留空字符串；只有原文明确提到了某门课，才从下面的课表里原样复制一个课程名。"),
        QStringLiteral("- 挂错课程比不挂更糟"),
        QStringLiteral("- 拿不准是哪门课时，courseName 留空字符串，并把 课程 写进 uncertain"),
        QStringLiteral("我的课表（**只能从这里挑**）："),
        courseNames.isEmpty() ? QStringLiteral("（现在拿不到课表：courseName 一律留空字符串）")
                              : courseNames.join(QStringLiteral("、")),
    });
    out += QLatin1Char('\n');

    out += lines({
        QStringLiteral("关于不确定就留空，这条比填满更重要："),
        QStringLiteral("- 原文没提到的地点、标签、子待办一律留空，不要凭常识补上"),
        QStringLiteral("- 不要编造原文没有的要求"),
        QStringLiteral("- 看不清、拿不准的字段名写进 uncertain，最多 ") + number(AiTaskDraft::kUncertainCount) +
            QStringLiteral(" 个"),
        QStringLiteral("- 唯一不能留空的是 endTime：完全没提到时间时用今天 23:59，并把截止时间列进 uncertain"),
    });
    out += QLatin1Char('\n');

    // The shape and the step rules above still describe subtasks, so this line overrides them when
    // the user has turned sub-steps off. It brings its own two line breaks because it does not
    // pass through lines().
    if (!autoSubtasks) {
        out += QStringLiteral("注意：用户已关闭自动生成子待办，subtasks 一律给空数组。\n\n");
    }

    // The date is written into the rules so that relative days can be worked out: with today as
    // 2026-03-01, tomorrow is 2026-03-02, and a notice without any time gets 2026-03-01 at
    // 23:59:00. The four kind words explained here are the same ones draftTemplate() lists for the
    // kind field, so a renamed kind has to change in both places.
    out += lines({
        QStringLiteral("时间换算的硬规则："),
        QStringLiteral("1. 今天日期是 ") + today +
            QStringLiteral("。所有相对时间（今天/明天/后天/本周五/下周三/月底/三天后）必须换算成绝对日期。"),
        QStringLiteral("2. 只给了日期没给时间 → 用那天的 23:59:00。"),
        QStringLiteral("3. 完全没提时间 → 用 ") + today +
            QStringLiteral(" 的 23:59:00，并在 description 开头注明原文未给出时间。"),
        QStringLiteral("4. 已经过去的日期不要用；如果原文暗示的是过去，就按最近一次未来的同一天算。"),
        QStringLiteral("5. 不要编造原文没有的截止时间、地点、标签。信息不足就留空或按上面的默认值。"),
        QString(),
        QStringLiteral("时段词的换算（**不要漏掉上午/下午这类信息**，这是学生最容易搞错的点）："),
        QStringLiteral("- 上午 / 早上 → 09:00；中午 → 12:00；下午 → 14:30"),
        QStringLiteral("- 傍晚 → 18:00；晚上 → 19:30；凌晨 → 06:00"),
        QStringLiteral("- 给了具体时刻（9:30、19:00 等）→ 原样用"),
        QStringLiteral("- 只给了日期、连时段都没说 → 23:59，并在 description 里注明原文未给出具体时间"),
        QString(),
        QStringLiteral("区分活动 / 截止 / 提醒 / 备忘，这是**必给**字段，它决定这条待办怎么显示、怎么提醒："),
        QStringLiteral("- **活动**：有明确起止时段、要去参加的事（典礼、会议、考试、讲座、团建、面试）。"),
        QStringLiteral("  必须给 startTime；endTime 给结束时刻，原文没说就按 startTime + 2 小时"),
        QStringLiteral("- **截止**：有什么时候之前要交/做完但本身不占时段（交作业、交报告、报名、缴费、填问卷）。"),
        QStringLiteral("  startTime 留空字符串，endTime 给截止时刻（只给日期就是当天 23:59）"),
        QStringLiteral("- **提醒**：单个时刻要做的一件小事、没有时长（9 点去取快递下午 3 点打个电话）。"),
        QStringLiteral("  startTime 留空字符串，endTime 给那一刻"),
        QStringLiteral("- **备忘**：只是记一条信息、原文根本没提时间（记得买牙膏问一下老师教材）。"),
        QStringLiteral("  startTime 与 endTime 都给空字符串，reminderMinutes 给 0"),
        QString(),
        QStringLiteral("判断顺序：先看有没有明确起止时段 → 活动；再看到底是期限还是某个时刻要做的小事"),
        QStringLiteral("→ 截止 / 提醒；都没有时间 → 备忘。拿不准就按截止。"),
        QString(),
        QStringLiteral("reminderMinutes（提前多少分钟提醒）："),
        QStringLiteral("- 活动：给 30（活动前半小时）；全天/半天的大型活动给 60"),
        QStringLiteral("- 截止：原文强调别忘记得务必就给 120；不强调就给 0（0 = 用应用里的默认提前量）"),
        QStringLiteral("- 提醒：给 0（就在那一刻响）"),
    });
    // Added without lines(), so the prompt ends without a line break.
    out += QStringLiteral("- 备忘：给 0（备忘从不提醒）");
    return out;
}

QString AiPrompts::_subtaskSystemPrompt(const Task& task)
{
    // The sample shows both forms of a step: one with a title only, and one with place, start and
    // end. The field names match those explained in stepRules().
    QString out = lines({
        QStringLiteral("你是帮学生把一件待办拆成可执行小步骤的助手。"),
        QString(),
        QStringLiteral("只输出一个 json 对象，不要解释、不要 markdown 代码块。格式："),
        QStringLiteral("{\"subtasks\": ["),
        QStringLiteral("  {\"title\": \"步骤一\"},"),
        QStringLiteral("  {\"title\": \"步骤二\", \"location\": \"三教 403\", \"startTime\": \"2026-09-11T14:30:00\", "
                       "\"endTime\": \"2026-09-11T17:30:00\"}"),
        QStringLiteral("]}"),
        QString(),
    });
    out += stepRules();
    out += QLatin1Char('\n');

    // Both fixed types count as an activity with a start and an end. The range is written out so
    // that step times can be kept inside it, and the model is told that times outside are dropped.
    if (task.type == TaskType::fixed || task.type == TaskType::fixedlegacy) {
        out += lines({
            QStringLiteral("这条待办是一段**有起止时间的活动**（") + AiReplyValidation::_fmt(task.startTime) +
                QStringLiteral(" 到 ") + AiReplyValidation::_fmt(task.endTime) + QStringLiteral("）。"),
            QStringLiteral("如果输入里给了每一步的时间安排，**必须**把每步的 startTime / endTime 带出来，"),
            QStringLiteral("而且必须落在这段时间**之内**；落在范围外的时间会被丢掉。"),
        });
    } else {
        // Other types have no range to offer, so the model is asked for titles alone unless a time
        // is stated.
        out += lines({
            QStringLiteral("这条待办是**交付型/单时刻**的，一般没有分步时间："),
            QStringLiteral("没有明确时间就只给 title，**不要编造时间**。"),
        });
    }

    // The block before already ends its last line, so this leaves two blank lines.
    out += QStringLiteral("\n\n");
    // The 30-character limit on a title also stands in stepRules(); both are plain text and have
    // to be changed together. The empty subtasks list gives the model a valid answer for a task
    // that cannot be split.
    out += lines({
        QStringLiteral("规则："),
        QStringLiteral("- 3~6 条，按执行顺序排列；每条不超过 30 字，尽量以动词开头"),
        QStringLiteral("- 每条都要是能直接动手做的事（写、查、问、交、打印、预约…），"),
        QStringLiteral("  不要写认真准备努力完成这类空话"),
        QStringLiteral("- **要带的东西 / 着装 / 材料也算步骤**：原文写了着装：白院衫，带雨伞就拆成"),
        QStringLiteral("  穿白色院衫，带雨伞一条，**不带时间**；标题写具体物件，"),
        QStringLiteral("  不要写准备物品这种笼统说法"),
        QStringLiteral("- 不要重复输入里已经列出的子待办"),
        QStringLiteral("- 如果这件事本身没法拆（比如给妈妈打电话），返回 {\"subtasks\": []}"),
    });
    out += QStringLiteral("- 不要编造输入里没有的人名、地点、材料");
    return out;
}
