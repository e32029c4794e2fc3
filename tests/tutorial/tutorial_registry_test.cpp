/*
 * Pins the built-in tutorials and the parser that reads them: order, ids, step kinds, exact texts,
 * picture paths and the complaints about malformed input. The tests fetch the shared list through
 * TutorialRegistry and compare it with literals, so an edit to the tutorials has to be matched
 * here. Two helpers make steps comparable: one turns a tutorial into a string of letters, the
 * other hands out a single step as its concrete type. Only the parse test brings its own JSON, and
 * no test changes the list, so they can run in any order.
 */
#include "tutorial/tutorial_registry.h"
#include "tutorial_lookup.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// One letter per step: Text, tiPs, Image, Compare, Action.
QString kindsOf(const Tutorial& tutorial)
{
    QString out;
    for (const TutorialStep& step : tutorial.steps) {
        // The variant's index picks the letter, so "TPICA" must keep the order of the alternatives
        // in TutorialStep: index 0 gives T, index 4 gives A. A sixth alternative would have index
        // 5 and pick up the literal's terminating null.
        out.append(QLatin1Char("TPICA"[step.index()]));
    }
    return out;
}

// Steps are numbered from 1, so stepOf<TutorialActionStep>("tasks", 5) reads steps.at(4). An
// unknown id throws in tutorial() and a step of another kind throws in std::get, and either ends
// the test as a failure. The reference points into the registry's own tutorial, not into a copy.
template <class Step>
const Step& stepOf(const char* id, int number)
{
    return std::get<Step>(tutorial(id).steps.at(number - 1));
}

}  // namespace

TEST(TutorialRegistry, SevenTutorialsInOrderWithTheirStepKinds)
{
    struct Row {
        const char* id;
        TutorialGroup group;
        const char* title;
        const char* kinds;
    };
    // Each row's last field spells the steps in order: "TPIPA" is text, tips, image, tips, action.
    const Row rows[] = {
        {"setup", TutorialGroup::basics, "配置相关", "TIIIITIIT"},
        {"basics", TutorialGroup::basics, "基本操作", "TTIIITIITIIT"},
        {"tasks", TutorialGroup::tasks, "待办：四种类型怎么选", "TPIPA"},
        {"courses", TutorialGroup::calendar, "课程相关", "TI"},
        {"focus", TutorialGroup::focus, "专注模式", "IIITIIITT"},
        {"data", TutorialGroup::data, "数据：搬家、备份与导入", "TPTICA"},
        {"sync-webdav", TutorialGroup::sync, "全平台同步（坚果云）", "TPTTTPTT"},
    };
    const QList<Tutorial>& all = TutorialRegistry::all();
    // Has to stop the test on a mismatch, since the loop indexes both the list and the rows up to
    // 6.
    ASSERT_EQ(all.size(), 7);
    QList<int> counts;
    for (int i = 0; i < 7; ++i) {
        const Tutorial& t = all.at(i);
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(t.id, QString::fromLatin1(rows[i].id));
        EXPECT_EQ(t.group, rows[i].group);
        EXPECT_EQ(t.title, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(kindsOf(t), QString::fromLatin1(rows[i].kinds));
        EXPECT_EQ(t.version, 1);
        EXPECT_EQ(t.audience, TutorialAudience::everyone);
        // The key carries the version, for example "setup@v1", so raising a version changes the
        // key as well.
        EXPECT_EQ(t.seenKey(), t.id + QStringLiteral("@v1"));
        counts.append(int(t.steps.size()));
    }
    EXPECT_EQ(counts, (QList<int>{9, 12, 5, 2, 9, 6, 8}));
}

TEST(TutorialRegistry, ByIdComparesTheWholeId)
{
    const QList<Tutorial>& all = TutorialRegistry::all();
    // Comparing addresses shows that byId() hands out the element of all() itself rather than a
    // copy.
    EXPECT_EQ(TutorialRegistry::byId(QStringLiteral("sync-webdav")), &all.last());
    EXPECT_EQ(TutorialRegistry::byId(QStringLiteral("setup")), &all.first());
    // Near misses: the start of a real id, nothing, another case, a trailing space, and a seen key
    // in place of an id.
    for (const char* miss : {"sync", "", "Setup", "setup ", "sync-webdav@v1"}) {
        EXPECT_EQ(TutorialRegistry::byId(QString::fromLatin1(miss)), nullptr) << miss;
    }
}

TEST(TutorialRegistry, GroupedKeepsGroupOrderAndLeavesEmptyGroupsOut)
{
    const QList<TutorialGroupEntry> grouped = TutorialRegistry::grouped();
    QStringList labels;
    QList<QStringList> ids;
    for (const TutorialGroupEntry& entry : grouped) {
        labels.append(tutorialGroupLabel(entry.group));
        ids.append(idsOf(entry.tutorials));
    }
    // Six of the eight groups appear. "AI 智能助手" and "进阶" hold no tutorial and are left out, while
    // the order of the rest follows tutorialGroups().
    EXPECT_EQ(labels, (QStringList{QStringLiteral("入门"), QStringLiteral("待办"), QStringLiteral("课表与日程"),
                                   QStringLiteral("专注"), QStringLiteral("数据与备份"), QStringLiteral("多端与同步")}));
    EXPECT_EQ(ids, (QList<QStringList>{{QStringLiteral("setup"), QStringLiteral("basics")},
                                       {QStringLiteral("tasks")},
                                       {QStringLiteral("courses")},
                                       {QStringLiteral("focus")},
                                       {QStringLiteral("data")},
                                       {QStringLiteral("sync-webdav")}}));
}

TEST(TutorialRegistry, EveryGroupHasItsLabel)
{
    QStringList labels;
    // Goes through the groups themselves, so the labels of groups without a tutorial are checked
    // too.
    for (TutorialGroup group : tutorialGroups()) {
        labels.append(tutorialGroupLabel(group));
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("入门"), QStringLiteral("待办"), QStringLiteral("课表与日程"),
                                   QStringLiteral("专注"), QStringLiteral("AI 智能助手"), QStringLiteral("数据与备份"),
                                   QStringLiteral("多端与同步"), QStringLiteral("进阶")}));
}

TEST(TutorialRegistry, ActionStepsLeadToTheTaskTabAndTheDataSection)
{
    // Step 5 is the closing action of "TPIPA"; step 6 below closes "TPTICA" in the same way.
    const auto& tasks = stepOf<TutorialActionStep>("tasks", 5);
    EXPECT_EQ(tasks.title, QStringLiteral("去试一条"));
    EXPECT_EQ(tasks.body, QStringLiteral("建一条\"明天交作业\"试试：类型选截止、时间填明天 23:59，看看提醒时间是不是自动算好了。"));
    EXPECT_EQ(tasks.buttonLabel, QStringLiteral("打开待办页"));
    EXPECT_EQ(tasks.target, TutorialTarget::taskList);
    // The number is pinned next to the name, so a target inserted ahead of this one fails here
    // even though the name still matches.
    EXPECT_EQ(int(tasks.target), 0);

    const auto& data = stepOf<TutorialActionStep>("data", 6);
    EXPECT_EQ(data.title, QStringLiteral("先导出一份放着"));
    // The comparison is exact, including the space after the full-width comma.
    EXPECT_EQ(data.body, QStringLiteral("建议现在就去导出一次 JSON 存到网盘， 换手机、刷机、误删都能救回来。"));
    EXPECT_EQ(data.buttonLabel, QStringLiteral("打开数据设置"));
    EXPECT_EQ(data.target, TutorialTarget::dataSection);
    EXPECT_EQ(int(data.target), 4);
}

// Texts whose quotes (plain, “ ” or 「 」) are part of the text itself.
TEST(TutorialRegistry, QuotesInsideTextsReadBackExactly)
{
    EXPECT_EQ(stepOf<TutorialTextStep>("setup", 9).paragraphs.at(0),
              QStringLiteral("除了基础配置，Miravet强烈建议看的教程还有“基本操作”。"));
    EXPECT_EQ(stepOf<TutorialTextStep>("tasks", 1).paragraphs.at(0),
              QStringLiteral("新建待办时第一件事是选类型。它决定\"什么时候提醒你\"，选错了提醒时间会差很远。"));
    EXPECT_EQ(stepOf<TutorialTipsStep>("tasks", 2).tips,
              (QStringList{QStringLiteral("截止：作业、报告这类\"到点必须交\"的事。提醒锚在截止时刻。"),
                           QStringLiteral("活动：讲座、会议、上课这类占一段时间的事。提醒锚在开始时刻。"),
                           QStringLiteral("提醒：只在某个时刻提醒一次，不占时间（比如\"下午三点给老师发消息\"）。"),
                           QStringLiteral("备忘：只记下来、不提醒（比如\"记得买牙膏\"）。")}));
    EXPECT_EQ(stepOf<TutorialTextStep>("focus", 4).paragraphs.at(0),
              QStringLiteral("如果什么都不选择，则会进入自由专注状态。这个状态下的时长会以“专注”名字计算"));
    const auto& merge = stepOf<TutorialTextStep>("data", 3);
    EXPECT_EQ(merge.title, QStringLiteral("导入是\"合并\"，不是覆盖"));
    EXPECT_EQ(merge.paragraphs.at(1),
              QStringLiteral("删掉的待办会留一条\"墓碑\"记录，这样多台设备之间不会出现\"删了又回来\"。"));
    EXPECT_EQ(stepOf<TutorialTipsStep>("sync-webdav", 2).tips.at(1),
              QStringLiteral("去网页版生成一个「应用密码」（不是登录密码）"));
    EXPECT_EQ(stepOf<TutorialTextStep>("sync-webdav", 7).paragraphs.at(0),
              QStringLiteral("「一个端改了，另一个端多久能看到？」——最快 3 分钟。WebDAV 没有推送通道，只能定时去问；"));
    // Compares the whole list, which also proves that the step has a single paragraph.
    EXPECT_EQ(stepOf<TutorialTextStep>("sync-webdav", 8).paragraphs,
              QStringList{QStringLiteral("一次配置，之后手机电脑各记各的、自动对齐 —— 再也不用\"回家再抄一遍\"。")});
}

TEST(TutorialRegistry, ImageStepsCarryPicturesCaptionsAndUntitledSteps)
{
    const auto& apiKey = stepOf<TutorialImageStep>("setup", 3);
    // An image step may come without a title; it then reads as an empty string, whereas a missing
    // caption is an empty optional.
    EXPECT_TRUE(apiKey.title.isEmpty());
    EXPECT_EQ(apiKey.images, QStringList{QStringLiteral("assets/tutorial/setup/deepseek-apikey.png")});
    EXPECT_EQ(apiKey.paragraphs,
              QStringList{QStringLiteral("在左侧工具栏点击API keys，随后点击页面右侧的黑色按键 创建API key")});
    EXPECT_FALSE(apiKey.caption.has_value());

    EXPECT_EQ(stepOf<TutorialImageStep>("basics", 8).images,
              (QStringList{QStringLiteral("assets/tutorial/basics/icon-list.png"),
                           QStringLiteral("assets/tutorial/basics/icon-schedule.png")}));

    const auto& types = stepOf<TutorialImageStep>("tasks", 3);
    EXPECT_EQ(types.title, QStringLiteral("新建页长这样"));
    EXPECT_TRUE(types.paragraphs.isEmpty());
    // The caption is optional, so this holds only when one is present and its text matches.
    EXPECT_EQ(types.caption, QStringLiteral("最上面那一行就是类型；下面填标题、时间、地点。点图可以放大看。"));

    const auto& exportStep = stepOf<TutorialImageStep>("data", 4);
    EXPECT_EQ(exportStep.title, QStringLiteral("这两个入口在设置 → 数据里"));
    EXPECT_EQ(exportStep.images, QStringList{QStringLiteral("assets/tutorial/data/export.png")});
    EXPECT_EQ(exportStep.caption,
              QStringLiteral("导出数据是完整备份，导出为 iCal 文件是给别的日历用的。点图可以放大看。"));

    EXPECT_TRUE(stepOf<TutorialTextStep>("setup", 6).title.isEmpty());

    // Counts pictures, not image steps. The kinds in the first test add up to 22 image steps, and
    // step 8 of "basics" shows two pictures, which makes 23.
    int pictures = 0;
    for (const Tutorial& t : TutorialRegistry::all()) {
        for (const TutorialStep& step : t.steps) {
            if (const auto* image = std::get_if<TutorialImageStep>(&step)) {
                for (const QString& path : image->images) {
                    // Checks only the form of the path, not that a picture exists there.
                    EXPECT_TRUE(path.startsWith(QStringLiteral("assets/tutorial/")) &&
                                path.endsWith(QStringLiteral(".png")))
                        << path.toStdString();
                    ++pictures;
                }
            }
        }
    }
    EXPECT_EQ(pictures, 23);
}

TEST(TutorialRegistry, CompareStepKeepsBothColumns)
{
    const auto& compare = stepOf<TutorialCompareStep>("data", 5);
    EXPECT_EQ(compare.title, QStringLiteral("两种导入格式"));
    EXPECT_EQ(compare.leftTitle, QStringLiteral("JSON（导出数据）"));
    EXPECT_EQ(compare.leftItems, (QStringList{QStringLiteral("完整备份，能原样搬回去"),
                                              QStringLiteral("含标签、专注记录、设置"),
                                              QStringLiteral("只有 Miravet 认识")}));
    EXPECT_EQ(compare.rightTitle, QStringLiteral("iCal（.ics）"));
    EXPECT_EQ(compare.rightItems, (QStringList{QStringLiteral("标准日历格式，通用"),
                                               QStringLiteral("只含时间、标题、地点、描述"),
                                               QStringLiteral("重复导入同一个文件不会重复")}));
}

// A mistake made while editing tutorials.json is named rather than read as something else.
TEST(TutorialRegistry, ParseNamesWhatItCannotRead)
{
    // A complete tutorial up to its open list of steps. Each row adds one step and the loop closes
    // the brackets with "]}]", so the faulty step is the one thing left for parse() to object to.
    const std::string head =
        R"([{"id":"x","title":"t","summary":"s","group":"basics","audience":"everyone","version":1,"steps":[)";
    const struct {
        std::string steps;
        const char* message;
    } rows[] = {
        {R"({"kind":"movie","title":"t"})", "unknown kind movie"},
        {R"({"kind":"action","title":"t","body":"b","buttonLabel":"l","target":"homeTab"})", "unknown target homeTab"},
        {R"({"kind":"tips","tips":["a"]})", "step 1: no \"title\""},
        {R"({"kind":"text","paragraphs":["a",3]})", "holds something other than text"},
        {R"({"kind":"image","title":"t","images":"a.png"})", "\"images\" is not a list"},
    };
    for (const auto& row : rows) {
        const QByteArray json = QByteArray::fromStdString(head + row.steps + "]}]");
        try {
            TutorialRegistry::parse(json);
            // Reached only when parse() accepted the row, which is itself the failure.
            ADD_FAILURE() << "read " << row.steps;
        } catch (const std::runtime_error& e) {
            // Looks for the message as a part of the whole text, so the wording around it may
            // change. An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
    // A top level that is no list and JSON that breaks off must both surface as
    // std::runtime_error, like the faults inside a step.
    EXPECT_THROW(TutorialRegistry::parse("{}"), std::runtime_error);
    EXPECT_THROW(TutorialRegistry::parse("[1,"), std::runtime_error);
    // Dropping the leading "[" from head lets two tutorials share one list. Both have the id "x",
    // and parse() must refuse the repeated id.
    const QByteArray twice = QByteArray::fromStdString(
        "[" + head.substr(1) + R"({"kind":"text","paragraphs":[]}]},)" + head.substr(1) +
        R"({"kind":"text","paragraphs":[]}]}])");
    EXPECT_THROW(TutorialRegistry::parse(twice), std::runtime_error);
}
