// The reading of a model's reply: one table of reply objects with the draft and the notes each
// gives, one table of proposed steps, and the helpers whose rules are easy to get wrong.

#include "ai_draft_render.h"
#include "common/qt_print.h"
#include "common/test_support.h"

#include "mod/ai/ai_reply_validation.h"
#include "mod/course_mount_store.h"
#include "utils/json.h"

#include <gtest/gtest.h>

namespace {

// The fixture holds what surrounds a reply: the zone, the student's tags, the timetable, and a
// context with a fixed clock. The tests hand these to the static functions of AiReplyValidation
// and compare the drafts as single lines, together with the notes meant for the student.
class AiReplyValidationTest : public ::testing::Test {
protected:
    // The student's zone: a time with an offset must land on China's wall clock.
    ScopedTimeZone zone{"Asia/Shanghai"};
    // One Latin and one Chinese tag, so that the table can show a match that ignores case and one
    // that ignores blanks.
    const QStringList library{QStringLiteral("exam"), QStringLiteral("作业")};
    // Each entry is an id and a name. Replies give the name, drafts carry the id: 高等数学 in the
    // reply becomes MATH101 in the draft.
    const QList<CourseChoice> courses{{QStringLiteral("MATH101"), QStringLiteral("高等数学")},
                                      {QStringLiteral("PHY102"), QStringLiteral("大学物理")}};

    AiReplyContext context(bool autoSubtasks = true) const
    {
        AiReplyContext c;
        // The current time decides what counts as past, what "today at 23:59" means, and whether a
        // reminder would come too late. It has to be fixed for the expected texts to hold.
        c.now = DateTime::local(2026, 3, 1, 9, 5);
        c.autoSubtasks = autoSubtasks;
        // The lambda takes its own copy of the course list. It therefore needs no pointer to the
        // fixture and stays usable for as long as the context is.
        c.courseIdOf = [choices = courses](const QString& name) { return resolveCourseId(name, choices); };
        return c;
    }
};

} // namespace

// Each row is one reply and what becomes of it. "task" wins over "data", and an outer object that
// has a summary wins over an inner one. An empty endTime counts as given, so the deadline beside
// it is not used; a null endTime gives way to it.
TEST_F(AiReplyValidationTest, DraftsFromReplies)
{
    // Now is Sunday 2026-03-01 09:05; "today at 23:59" is 2026-03-01 23:59.
    const struct {
        // The names mark the edges. A start 31 days before the end is dropped, one 30 days and 23
        // hours before it is kept, because whole days are compared with 30. An end in 2031 is
        // accepted and one in 2032 is not, the clock standing in 2026.
        const char* name;
        // Times come in several forms. 1773021600000 milliseconds are 02:00 UTC and so 10:00 in
        // Shanghai. A date alone becomes 23:59 for an end and 09:00 for a start. 16:00 UTC on 30
        // April is midnight on 1 May in Shanghai, which counts as a date alone and gives 23:59.
        const char* reply;
        // The kind can change the other columns. A memo gets today at 23:59 and no reminder, even
        // when the reply had a deadline and 60 minutes; a reminder loses its start and its
        // minutes. An activity without a usable start becomes a deadline.
        QString draft;  // summary | kind | end | start | reminder | tags | course | priority
        // Compared as a whole and in order, so an empty list means that the draft must come
        // without any remark. A corrected priority, a dropped start or a merged tag each adds a
        // sentence, but a reminder cut down from 10081 to 1440 minutes does so silently.
        QStringList notes;
    } cases[] = {
        {"task over data",
         R"({"task": {"summary": "交实验报告", "endTime": "2026-03-05T18:00:00"}, "data": {"summary": "别的事"}})",
         "交实验报告 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal", {}},
        {"outer over inner", R"({"summary": "外层", "endTime": "2026-03-05T18:00:00", "data": {"summary": "内层"}})",
         "外层 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal", {}},
        {"inner without an outer summary, title for summary",
         R"({"data": {"title": "内层标题", "endTime": "2026-03-05T18:00:00", "priority": " URGENT "}})",
         "内层标题 | deadline | 2026-03-05 18:00 | - | 0 |  | - | urgent", {}},
        {"activity without a start", R"({"summary": "开会", "kind": "活动", "endTime": "2026-03-05T18:00:00"})",
         "开会 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal",
         {"模型说这是活动但没给出可用的开始时间，已按截止处理"}},
        {"no kind with a start",
         R"({"summary": "讲座", "startTime": "2026-03-05T14:00:00", "endTime": "2026-03-05T16:00:00", "reminderMinutes": 30})",
         "讲座 | fixed | 2026-03-05 16:00 | 2026-03-05 14:00 | 30 |  | - | normal", {}},
        {"reminder with a start",
         R"({"summary": "取快递", "kind": "提醒", "startTime": "2026-03-05T08:00:00", "endTime": "2026-03-05T09:00:00", "reminderMinutes": 30})",
         "取快递 | remind | 2026-03-05 09:00 | - | 0 |  | - | normal", {"提醒不需要开始时间，已忽略模型给的开始时间"}},
        {"memo with only a deadline",
         R"({"summary": "买牙膏", "type": "备忘", "deadline": "2026-03-05T09:00:00", "reminderMinutes": 60})",
         "买牙膏 | memo | 2026-03-01 23:59 | - | 0 |  | - | normal", {}},
        {"empty endTime beside a deadline", R"({"summary": "报名", "endTime": "", "deadline": "2026-03-05T09:00:00"})",
         "报名 | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal", {"模型没给出可用时间，已设为今天 23:59"}},
        {"null endTime gives way to a deadline", R"({"summary": "报名", "endTime": null, "due": "2026-03-05T09:00:00"})",
         "报名 | deadline | 2026-03-05 09:00 | - | 0 |  | - | normal", {}},
        {"date-only end", R"({"summary": "交表", "endTime": "2026-05-01"})",
         "交表 | deadline | 2026-05-01 23:59 | - | 0 |  | - | normal", {}},
        {"date-only start, slashes and a blank",
         R"({"summary": "春游", "kind": "活动", "startTime": "2026/05/01", "endTime": "2026-05-01 18:00"})",
         "春游 | fixed | 2026-05-01 18:00 | 2026-05-01 09:00 | 0 |  | - | normal", {}},
        {"past end", R"({"summary": "补交", "endTime": "2026-02-28T10:00:00"})",
         "补交 | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal",
         {"模型给出的时间（2026-02-28 10:00）已经过去了，已改为今天 23:59"}},
        {"an earlier hour of today", R"({"summary": "早读", "endTime": "2026-03-01T08:00:00"})",
         "早读 | deadline | 2026-03-01 08:00 | - | 0 |  | - | normal", {}},
        {"five years ahead", R"({"summary": "毕业", "endTime": "2031-12-31T10:00:00"})",
         "毕业 | deadline | 2031-12-31 10:00 | - | 0 |  | - | normal", {}},
        {"six years ahead", R"({"summary": "远方", "endTime": "2032-01-01T10:00:00"})",
         "远方 | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal",
         {"模型给出的时间（2032-01-01 10:00）太远，已改为今天 23:59"}},
        {"epoch milliseconds", R"({"summary": "体检", "endTime": 1773021600000})",
         "体检 | deadline | 2026-03-09 10:00 | - | 0 |  | - | normal", {}},
        {"epoch in 1999", R"({"summary": "体检", "endTime": 946605600000})",
         "体检 | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal", {"模型没给出可用时间，已设为今天 23:59"}},
        {"fractional number", R"({"summary": "体检", "endTime": 1773021600000.5})",
         "体检 | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal", {"模型没给出可用时间，已设为今天 23:59"}},
        {"start 31 days before the end",
         R"({"summary": "实习", "startTime": "2026-03-01T10:00:00", "endTime": "2026-04-01T10:00:00"})",
         "实习 | deadline | 2026-04-01 10:00 | - | 0 |  | - | normal", {"开始与结束相隔超过 30 天，已忽略开始时间"}},
        {"start 30 days 23 hours before the end",
         R"({"summary": "实习", "startTime": "2026-03-01T11:00:00", "endTime": "2026-04-01T10:00:00"})",
         "实习 | fixed | 2026-04-01 10:00 | 2026-03-01 11:00 | 0 |  | - | normal", {}},
        {"start at the end",
         R"({"summary": "交接", "kind": "event", "beginTime": "2026-03-05T18:00:00", "endTime": "2026-03-05T18:00:00"})",
         "交接 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal",
         {"开始时间不早于结束时间，已忽略开始时间", "模型说这是活动但没给出可用的开始时间，已按截止处理"}},
        {"reminder true", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminderMinutes": true})",
         "复习 | deadline | 2026-03-20 18:00 | - | 30 |  | - | normal", {}},
        {"reminder text 45", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminderMinutes": " 45 "})",
         "复习 | deadline | 2026-03-20 18:00 | - | 45 |  | - | normal", {}},
        {"reminder text 45.5", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminderMinutes": "45.5"})",
         "复习 | deadline | 2026-03-20 18:00 | - | 0 |  | - | normal", {}},
        {"reminder 45.9", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "remindBeforeMinutes": 45.9})",
         "复习 | deadline | 2026-03-20 18:00 | - | 45 |  | - | normal", {}},
        {"reminder 10080", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminder": 10080})",
         "复习 | deadline | 2026-03-20 18:00 | - | 10080 |  | - | normal", {}},
        {"reminder 10081", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminderMinutes": 10081})",
         "复习 | deadline | 2026-03-20 18:00 | - | 1440 |  | - | normal", {}},
        {"reminder -5", R"({"summary": "复习", "endTime": "2026-03-20T18:00:00", "reminderMinutes": -5})",
         "复习 | deadline | 2026-03-20 18:00 | - | 0 |  | - | normal", {}},
        {"reminder already past", R"({"summary": "交作业", "endTime": "2026-03-01T10:00:00", "reminderMinutes": 120})",
         "交作业 | deadline | 2026-03-01 10:00 | - | 120 |  | - | normal",
         {"按建议的提醒时间（2026-03-01 08:00）已经过去了，这条先不设提醒"}},
        {"five tags, two differing by a space",
         R"({"summary": "背单词", "endTime": "2026-03-05T18:00:00", "tags": ["复习", "复习 ", "期末", "英语", "数学"]})",
         "背单词 | deadline | 2026-03-05 18:00 | - | 0 | 复习,期末,英语 | - | normal", {}},
        {"tags onto the library",
         R"({"summary": "期中", "endTime": "2026-03-05T18:00:00", "tags": ["Exam", "作 业", "exam"]})",
         "期中 | deadline | 2026-03-05 18:00 | - | 0 | exam,作业 | - | normal",
         {"标签Exam并入了你已有的exam", "标签作 业并入了你已有的作业"}},
        {"course found", R"({"summary": "交习题", "endTime": "2026-03-05T18:00:00", "courseName": "高等数学"})",
         "交习题 | deadline | 2026-03-05 18:00 | - | 0 |  | MATH101 | normal", {"已挂到课程高等数学"}},
        {"course not found", R"({"summary": "交习题", "endTime": "2026-03-05T18:00:00", "courseName": "线性代数"})",
         "交习题 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal", {"课表里没有线性代数，这条待办没有挂课程"}},
        {"course found but uncertain",
         R"({"summary": "交实验", "endTime": "2026-03-05T18:00:00", "courseName": "大学物理", "uncertain": ["地点", "课程"]})",
         "交实验 | deadline | 2026-03-05 18:00 | - | 0 |  | PHY102 | normal", {}},
        {"an offset time on the student's clock", R"({"summary": "报到", "endTime": "2026-05-01T08:00:00+08:00"})",
         "报到 | deadline | 2026-05-01 08:00 | - | 0 |  | - | normal", {}},
        {"an offset midnight is date-only", R"({"summary": "报到", "endTime": "2026-04-30T16:00:00Z"})",
         "报到 | deadline | 2026-05-01 23:59 | - | 0 |  | - | normal", {}},
        {"notes in order",
         R"({"priority": "ASAP", "kind": "会议", "endTime": "明天", "startTime": "下午", "courseName": "体育"})",
         " | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal",
         {"文字中未识别到明确要做的事，标题先留空了，你可以自己补上", "优先级asap不认识，按普通处理",
          "模型给的时间类型写法会议不认识，已按时间去判断", "模型没给出可用时间，已设为今天 23:59",
          "开始时间下午读不出来，已按没有开始时间处理", "课表里没有体育，这条待办没有挂课程"}},
        {"texts cleaned and cut",
         R"({"summary": "  `\"交   报告\"`  ", "location": "\"三教\t403\"", "endTime": "2026-03-05T18:00:00"})",
         "交 报告 | deadline | 2026-03-05 18:00 | - | 0 |  | - | normal", {}},
        {"not a usable object", R"({"summary": 5, "title": ["x"], "tags": "a", "kind": 3})",
         " | deadline | 2026-03-01 23:59 | - | 0 |  | - | normal",
         {"文字中未识别到明确要做的事，标题先留空了，你可以自己补上", "模型没给出可用时间，已设为今天 23:59"}},
    };
    // A reminder that would already be past keeps its value: 120 minutes before 10:00 is 08:00,
    // earlier than the clock's 09:05, so the draft still says 120 and a note explains that none is
    // set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two false flags stand for a source text that was not shortened and for a reply that
        // did not come from a picture. The next test sets both.
        const AiTaskDraft draft = AiReplyValidation::_fromJson(Json::parse(c.reply), library, false, false, context());
        EXPECT_EQ(render(draft), c.draft);
        // A course marked as uncertain in the reply is still attached, but without the note that
        // announces it. This comparison is what tells that row from the one where the course is
        // simply found.
        EXPECT_EQ(draft.notes, c.notes);
    }
}

TEST_F(AiReplyValidationTest, FlagsTextsAndSteps)
{
    // The empty summary calls up the note about a missing title, and the first step has its time
    // in the title. One reply thus produces notes from three different stages.
    const Json reply = Json::parse(R"({"summary": "", "location": "三教 403", "description": "带学生证",
        "kind": "活动", "startTime": "2026-05-01T09:00:00", "endTime": "2026-05-01T18:00:00",
        "subtasks": ["14:00-16:00 集合", "带雨伞"]})");

    // Both flags set: the notes begin with the one about the shortened text, and the sentence on
    // the missing title speaks of a picture and not of text.
    const AiTaskDraft fromPicture = AiReplyValidation::_fromJson(reply, {}, true, true, context());
    // The order is that of the work: first the source, then the draft's own fields, then the
    // steps.
    EXPECT_EQ(fromPicture.notes, (QStringList{"原文太长，只取了前 4000 字",
                                              "图片中未识别到明确要做的事，标题先留空了，你可以自己补上",
                                              "第 1 步的时间原本写在标题里，已挪到时间字段"}));
    EXPECT_EQ(fromPicture.location, QStringLiteral("三教 403"));
    EXPECT_EQ(fromPicture.description, QStringLiteral("带学生证"));
    // The steps' day is the activity's.
    EXPECT_EQ(render(fromPicture.steps), (QStringList{"集合 |  |  | 2026-05-01 14:00 | 2026-05-01 16:00",
                                                      "带雨伞 |  |  | - | -"}));

    // With sub-steps switched off the reply's steps are not read at all.
    const AiTaskDraft without = AiReplyValidation::_fromJson(reply, {}, false, false, context(false));
    EXPECT_TRUE(without.steps.isEmpty());
    // The note about the first step must be missing too. It would appear if the steps were read
    // first and thrown away afterwards.
    EXPECT_EQ(without.notes, QStringList{"文字中未识别到明确要做的事，标题先留空了，你可以自己补上"});

    // Long texts are cut to their limits, never through a surrogate pair.
    Json longReply = Json::object();
    // 59 characters and an emoji of two UTF-16 units make 61 units. A plain cut at 60 would keep
    // the first half of the emoji, so the whole emoji has to go and 59 characters remain.
    longReply["summary"] = toStdString(QString(59, QChar(u'长')) + QStringLiteral("😀"));
    // 2500 characters are cut to the limit of 2000, and the 70 of the location below to 60.
    longReply["description"] = toStdString(QString(2500, QChar(u'x')));
    longReply["location"] = toStdString(QString(70, QChar(u'地')));
    longReply["endTime"] = "2026-03-05T18:00:00";
    const AiTaskDraft cut = AiReplyValidation::_fromJson(longReply, {}, false, false, context());
    EXPECT_EQ(cut.summary, QString(59, QChar(u'长')));
    EXPECT_EQ(cut.description.size(), 2000);
    EXPECT_EQ(cut.location.size(), 60);
}

TEST_F(AiReplyValidationTest, StepsFromReplies)
{
    // Start and end of the activity that the rows refer to. The end limits the steps of every row;
    // the start is passed just by rows about an activity.
    const DateTime start = DateTime::local(2026, 5, 1, 9, 0);
    const DateTime end = DateTime::local(2026, 5, 1, 18, 0);
    const struct {
        const char* name;
        // A step's time may stand in its title. "25:00" is read as 25 hours after midnight of 1
        // May, which is 01:00 on 2 May and past the end at 18:00. The step stays without its time,
        // and two notes tell first of the move and then of the loss.
        const char* reply;
        std::optional<DateTime> taskStart;  // the activity's start; none for a deadline
        // Titles the task already has. They are compared without outer blanks, so " 打印材料 " keeps
        // out the proposed 打印材料. Titles repeated within the reply are dropped in the same way.
        QStringList existing;
        // Sorted by start, or by the end where there is no start: 09:00, then the step that ends
        // at 12:00, then 15:00, and steps without a time last. At most seven are kept, and blank
        // or repeated titles do not use up a place: ten proposals hold eight different titles, of
        // which the eighth is dropped.
        QStringList steps;  // title | note | location | start | end
        // The number in a note is the step's place in the reply, not in the sorted result. 晚会 is
        // called step 1 although it ends up behind 布置, because it lost its time.
        QStringList notes;
    } cases[] = {
        {"a range in the title", R"({"subtasks": ["14:00-16:00 集合"]})", start, {},
         {"集合 |  |  | 2026-05-01 14:00 | 2026-05-01 16:00"}, {"第 1 步的时间原本写在标题里，已挪到时间字段"}},
        {"full-width colon and 到", R"({"subtasks": [{"title": "14：00到15：30 签到", "location": "体育馆"}]})", start,
         {}, {"签到 |  | 体育馆 | 2026-05-01 14:00 | 2026-05-01 15:30"}, {"第 1 步的时间原本写在标题里，已挪到时间字段"}},
        {"a start only, a blank needed", R"({"subtasks": ["09:30 出发", "10:00出发"]})", start, {},
         {"出发 |  |  | 2026-05-01 09:30 | -", "10:00出发 |  |  | - | -"},
         {"第 1 步的时间原本写在标题里，已挪到时间字段"}},
        {"full-width digits are no time", R"({"subtasks": ["１４:００ 集合"]})", start, {},
         {"１４:００ 集合 |  |  | - | -"}, {}},
        {"an hour of 25 runs into the next day", R"({"subtasks": ["25:00 返程"]})", start, {},
         {"返程 |  |  | - | -"},
         {"第 1 步的时间原本写在标题里，已挪到时间字段", "第 1 步返程的时间超出了这条待办的范围，已丢掉"}},
        {"a title of a time only", R"({"subtasks": ["14:00-16:00", "集合"]})", start, {}, {"集合 |  |  | - | -"}, {}},
        {"the time fields win over the title",
         R"({"subtasks": [{"title": "14:00-16:00 集合", "startTime": "2026-05-01T13:30:00"}]})", start, {},
         {"集合 |  |  | 2026-05-01 13:30 | 2026-05-01 16:00"}, {"第 1 步的时间原本写在标题里，已挪到时间字段"}},
        {"duplicates of existing titles", R"({"subtasks": ["打印材料", "交材料", "交材料"]})", std::nullopt,
         {" 打印材料 "}, {"交材料 |  |  | - | -"}, {}},
        {"ten proposed, seven kept",
         R"({"subtasks": ["步骤1", "步骤1", "", "步骤2", "步骤3", "步骤4", "步骤5", "步骤6", "步骤7", "步骤8"]})",
         std::nullopt, {},
         {"步骤1 |  |  | - | -", "步骤2 |  |  | - | -", "步骤3 |  |  | - | -", "步骤4 |  |  | - | -",
          "步骤5 |  |  | - | -", "步骤6 |  |  | - | -", "步骤7 |  |  | - | -"},
         {}},
        {"a start after the task end, an end after it",
         R"({"subtasks": [{"title": "晚会", "startTime": "2026-05-01T19:00:00", "endTime": "2026-05-01T21:00:00"},
                          {"title": "布置", "startTime": "2026-05-01T17:00:00", "endTime": "2026-05-01T19:00:00"}]})",
         std::nullopt, {}, {"布置 |  |  | 2026-05-01 17:00 | -", "晚会 |  |  | - | -"},
         {"第 1 步晚会的时间超出了这条待办的范围，已丢掉", "第 2 步布置的结束时间超出了这条待办的范围，已丢弃结束时间"}},
        {"steps before the task start stay",
         R"({"subtasks": [{"title": "出门", "startTime": "2026-05-01T07:00:00"}]})", start, {},
         {"出门 |  |  | 2026-05-01 07:00 | -"}, {}},
        {"an end not after the start",
         R"({"subtasks": [{"title": "彩排", "startTime": "2026-05-01T16:00:00", "endTime": "2026-05-01T15:00:00"}]})",
         start, {}, {"彩排 |  |  | - | -"}, {"第 1 步彩排的结束时间不晚于开始时间，这一步的时间已丢弃"}},
        {"order by time, untimed last",
         R"({"subtasks": [{"title": "下午", "startTime": "2026-05-01T15:00:00"}, {"title": "无时"},
                          {"title": "收尾", "endTime": "2026-05-01T12:00:00"},
                          {"title": "上午", "startTime": "2026-05-01T09:00:00"}]})",
         start, {},
         {"上午 |  |  | 2026-05-01 09:00 | -", "收尾 |  |  | - | 2026-05-01 12:00", "下午 |  |  | 2026-05-01 15:00 | -",
          "无时 |  |  | - | -"},
         {}},
        {"aliases and odd elements",
         R"({"steps": [5, null, ["x"], {"summary": "查资料", "description": "  去图书馆  ", "location": "图书馆"},
                       {"title": "写提纲", "note": "", "description": "忽略"}]})",
         std::nullopt, {}, {"查资料 | 去图书馆 | 图书馆 | - | -", "写提纲 |  |  | - | -"}, {}},
        {"the first non-null list name decides", R"({"subtasks": null, "steps": "一步", "tasks": ["别的"]})",
         std::nullopt, {}, {}, {}},
        {"an offset time on the student's clock",
         R"({"subtasks": [{"title": "集合", "startTime": "2026-05-01T06:00:00Z"}]})", start, {},
         {"集合 |  |  | 2026-05-01 14:00 | -"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function appends to the list it is given, so each row needs an empty one of its own.
        QStringList notes;
        // A start after the task's end costs the step both times, while an end after it costs the
        // end alone: 17:00 to 19:00 becomes 17:00 without an end. A step before the task's start
        // keeps its time.
        const QList<AiStepDraft> steps = AiReplyValidation::_parseSubtasks(Json::parse(c.reply), c.existing, end,
                                                                           c.taskStart, notes);
        EXPECT_EQ(render(steps), c.steps);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(AiReplyValidationHelpers, CleaningAndTimes)
{
    // These tests have no fixture, so the zone is set here. It has to come before the first local
    // time is made.
    ScopedTimeZone zone("Asia/Shanghai");
    // Full-width blanks, backticks and quotes are peeled off in layers until the text itself is
    // reached, and the run of blank, line break and tab inside it becomes one blank.
    EXPECT_EQ(AiReplyValidation::_cleanString(Json("\u3000 ``\"a \n\t b\"`` \u3000"), 60), QStringLiteral("a b"));
    // A number is not turned into the text "12"; just texts count.
    EXPECT_EQ(AiReplyValidation::_cleanString(Json(12), 60), QString());
    EXPECT_EQ(AiReplyValidation::_cleanString(Json("abcdef"), 3), QStringLiteral("abc"));
    // At most 3 entries of at most 12 characters. The number 1 and the second "a" are skipped
    // without using a place, " b " is trimmed, and "d" comes too late.
    EXPECT_EQ(AiReplyValidation::_stringList(Json::parse(R"(["a", 1, "a", " b ", "c", "d"])"), 3, 12),
              (QStringList{"a", "b", "c"}));
    // The key used to compare tags is in lower case and has no blanks at all, neither inside nor
    // the full-width one at the end.
    EXPECT_EQ(AiReplyValidation::_normalizeTag(QStringLiteral(" Ex am\u3000")), QStringLiteral("exam"));

    // A later library tag with the same key wins.
    QStringList notes;
    // Both library tags have the key "exam", and the second replaces the first. "新" matches
    // nothing and passes through unchanged and without a note.
    EXPECT_EQ(AiReplyValidation::_mapTagsToExisting({"EXAM", "新"}, {"exam", "Exam"}, notes),
              (QStringList{"Exam", "新"}));
    EXPECT_EQ(notes, QStringList{"标签EXAM并入了你已有的Exam"});

    EXPECT_EQ(AiReplyValidation::_fmt(DateTime::local(2026, 3, 4, 5, 6)), QStringLiteral("2026-03-04 05:06"));
    // A UTC time is moved to the local clock before it is written: 16:00 plus eight hours is
    // midnight of the next day.
    EXPECT_EQ(AiReplyValidation::_fmt(DateTime::utc(2026, 4, 30, 16, 0)), QStringLiteral("2026-05-01 00:00"));
    EXPECT_EQ(AiReplyValidation::_readTime(QStringLiteral("2026/05/01 08:00")), DateTime::local(2026, 5, 1, 8, 0));
    EXPECT_EQ(AiReplyValidation::_readTime(QStringLiteral("20260501T0800")), DateTime::local(2026, 5, 1, 8, 0));
    // The offset is applied and the result is a local time, so it equals the same hour written
    // without an offset.
    EXPECT_EQ(AiReplyValidation::_readTime(QStringLiteral("2026-05-01T08:00:00+08:00")),
              DateTime::local(2026, 5, 1, 8, 0));
    // A text that cannot be read gives no value and does not throw, which lets the caller fall
    // back to today at 23:59 or to no start.
    EXPECT_FALSE(AiReplyValidation::_readTime(QStringLiteral("5月1日")).has_value());

    // Texts read as whole numbers only; a number too large for one reads as nothing.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json("+60")), 60);
    // A hexadecimal text is accepted as a whole number: 3 × 16 + 12 = 60.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json("0x3C")), 60);
    // As a text this does not fit an integer and counts as unreadable, so it gives 0. The numbers
    // in the next two lines are readable but above the limit, and give 1440.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json("99999999999999999999")), 0);
    // The limit has to be checked before the value becomes an integer, since converting a
    // floating-point number this large is undefined in C++.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json(1e300)), 1440);
    // The largest unsigned 64-bit number. Taken as a signed one it would be -1 and end as 0, so
    // the expected 1440 shows that the unsigned form is handled.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json(18446744073709551615ull)), 1440);
    // The counterpart of true, which the draft table expects to give 30 minutes.
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json(false)), 0);
    EXPECT_EQ(AiReplyValidation::_validateReminder(Json()), 0);
}
