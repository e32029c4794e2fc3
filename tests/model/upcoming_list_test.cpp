/*
 * Fixes how periods and tasks become the upcoming list, how that list is split for display, and
 * the texts shown for an item. Small helpers make the input; buildUpcoming filters, merges, orders
 * and limits it, and layoutUpcoming then picks a head item and separates running from later ones.
 * Lists are mostly compared through their dedupe keys, which checks membership and order at once.
 * The current time is passed in as an argument, usually kNow, so no clock needs installing here.
 */
#include "model_test_support.h"

#include "model/upcoming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Monday 4 March 2024, 08:30 local.
const DateTime kNow = DateTime::local(2024, 3, 4, 8, 30);

// The source uid is set to the same value as the uid. Tests that care about location or
// description fill them in afterwards.
Period period(PeriodType type, const char* uid, DateTime start, DateTime end, const char* summary = "课")
{
    Period p;
    p.type = type;
    p.uid = QString::fromUtf8(uid);
    p.sourceUid = p.uid;
    p.startTime = start;
    p.endTime = end;
    p.summary = QString::fromUtf8(summary);
    return p;
}

// The Task constructor takes the end first and the start last, the reverse of this helper's
// parameters. Swapping them would compile, as all three are times. The status stays as constructed
// unless a test changes it.
Task task(TaskType type, const char* uid, DateTime start, DateTime end, const char* summary = "事")
{
    Task t(end, Task::endlessRepeatEnd(), start);
    t.type = type;
    t.uid = QString::fromUtf8(uid);
    t.summary = QString::fromUtf8(summary);
    return t;
}

// Start and end are both the due time; the item built from it nevertheless reports no end.
Task deadline(const char* uid, DateTime due)
{
    return task(TaskType::deadline, uid, due, due);
}

// Keys read "period:" or "task:" followed by the uid, so expected lists show which kind each item
// came from.
std::vector<std::string> keysOf(const QList<UpcomingItem>& items)
{
    std::vector<std::string> out;
    for (const UpcomingItem& i : items) {
        out.push_back(u8(i.dedupeKey()));
    }
    return out;
}

}  // namespace

TEST(UpcomingListTest, NothingInTheWindowGivesNoLayout)
{
    EXPECT_TRUE(buildUpcoming(kNow, {}, QList<Task>{}).isEmpty());
    // The period ended an hour ago and the task, though due in an hour, is completed, so each is
    // dropped for a different reason.
    const QList<Period> past = {period(PeriodType::classes, "p", kNow - 2h, kNow - 1h)};
    Task done = deadline("done", kNow + 1h);
    done.status = TaskStatus::completed;
    const QList<UpcomingItem> items = buildUpcoming(kNow, past, QList<Task>{done});
    EXPECT_TRUE(items.isEmpty());
    // An empty list gives no layout at all, so callers must test the result before reading its
    // head item.
    EXPECT_FALSE(layoutUpcoming(items, kNow).has_value());
}

TEST(UpcomingListTest, RunningClassKeepsItsStartAndLeads)
{
    // kNow, 08:30, lies inside this class of 08:00 to 09:35. The item must keep 08:00 as its start
    // and not be clipped to the present. The spaces around title and location are there to be
    // trimmed.
    Period cls = period(PeriodType::classes, "cls", DateTime::local(2024, 3, 4, 8), DateTime::local(2024, 3, 4, 9, 35),
                        "  线性代数 ");
    cls.location = QStringLiteral(" 东1-101 ");
    // The detail skips the course code line and the blank line and takes the teacher line,
    // trimmed.
    cls.description = QStringLiteral("课程代码: MATH1001\n\n  教师: 王老师 \n教学时间安排: 1-16周");
    const QList<UpcomingItem> items =
        buildUpcoming(kNow, {cls}, QList<Task>{deadline("d", kNow + 2h)});
    ASSERT_EQ(items.size(), 2);
    const UpcomingItem& item = items[0];
    EXPECT_EQ(item.kind(), UpcomingKind::course);
    EXPECT_EQ(item.start(), DateTime::local(2024, 3, 4, 8));
    EXPECT_EQ(item.end(), DateTime::local(2024, 3, 4, 9, 35));
    EXPECT_EQ(u8(item.title()), "线性代数");
    EXPECT_EQ(u8(item.location()), "东1-101");
    EXPECT_EQ(u8(item.detail()), "教师: 王老师");
    ASSERT_TRUE(item.period());
    // An item refers to either a period or a task, and the other accessor returns null.
    EXPECT_EQ(item.task(), nullptr);
    EXPECT_TRUE(item.isRunningAt(kNow));
    EXPECT_EQ(u8(upcomingCountdown(item, kNow)), "进行中");
    EXPECT_EQ(u8(upcomingWhen(item, kNow)), "今天 08:00");

    // The head item is also listed under running, while otherRunning leaves it out; the deadline
    // in two hours goes to later.
    const auto layout = layoutUpcoming(items, kNow);
    ASSERT_TRUE(layout);
    EXPECT_EQ(u8(layout->top.dedupeKey()), "period:cls");
    EXPECT_EQ(keysOf(layout->running), (std::vector<std::string>{"period:cls"}));
    EXPECT_TRUE(layout->otherRunning.isEmpty());
    EXPECT_EQ(keysOf(layout->later), (std::vector<std::string>{"task:d"}));
}

TEST(UpcomingListTest, WindowEdges)
{
    // 604800 seconds are 7 * 24 * 3600, seven days. The edge cases below sit exactly on a bound or
    // one microsecond beyond it.
    const DateTime windowEnd = kNow.addSeconds(604800);
    // Ending exactly now is too late, and one microsecond later still counts. A start exactly at
    // the window's end is included. The virtual period is left out although it lies well inside
    // the window.
    const QList<Period> periods = {
        period(PeriodType::classes, "ends-now", kNow - 1h, kNow),
        period(PeriodType::classes, "ends-just-after", kNow - 1h, kNow + 1us),
        period(PeriodType::test, "starts-at-end", windowEnd, windowEnd + 2h),
        period(PeriodType::user, "starts-after-end", windowEnd + 1us, windowEnd + 2h),
        period(PeriodType::virtual_, "virtual", kNow + 1h, kNow + 2h),
    };
    // A deadline due exactly now is already gone, like an activity that ends now, while one due at
    // the window's end is kept.
    const QList<Task> tasks = {
        deadline("due-now", kNow),
        deadline("due-at-end", windowEnd),
        deadline("due-after-end", windowEnd + 1us),
        task(TaskType::fixed, "activity-ends-now", kNow - 1h, kNow),
        task(TaskType::fixed, "activity-starts-at-end", windowEnd, windowEnd + 1h),
    };
    // The last three items all start at the window's end. Among them the period comes before the
    // tasks, and the tasks keep their input order.
    EXPECT_EQ(keysOf(buildUpcoming(kNow, periods, tasks)),
              (std::vector<std::string>{"period:ends-just-after", "period:starts-at-end", "task:due-at-end",
                                        "task:activity-starts-at-end"}));
}

TEST(UpcomingListTest, WhichTasksCountAndWhen)
{
    // Friday 8 March: due 23:59, reminded at 20:00.
    Task reminded = deadline("reminded", DateTime::local(2024, 3, 8, 23, 59));
    // The reminder time, not the due time, becomes the start of the item.
    reminded.reminderTime = DateTime::local(2024, 3, 8, 20);
    Task legacyCopy = task(TaskType::fixedlegacy, "copy", kNow + 1h, kNow + 2h);
    // A legacy task that names an origin is left out; the one below without it counts as an
    // activity.
    legacyCopy.fromUid = QStringLiteral("origin");
    Task legacy = task(TaskType::fixedlegacy, "legacy", kNow + 3h, kNow + 4h);
    // Memos are left out even when their time falls inside the window.
    Task memo = task(TaskType::memo, "memo", kNow + 1h, kNow + 1h);
    Task completed = deadline("completed", kNow + 1h);
    completed.status = TaskStatus::completed;
    Task deleted = deadline("deleted", kNow + 1h);
    deleted.status = TaskStatus::deleted;
    // Of the statuses tried here, only completed and deleted remove a task; suspended, failed and
    // outdated ones stay.
    Task suspended = deadline("suspended", kNow + 5h);
    suspended.status = TaskStatus::suspended;
    // A summary of spaces only is treated as empty, so the title falls back to the placeholder.
    Task failed = task(TaskType::remind, "failed", kNow + 6h, kNow + 6h, "   ");
    failed.status = TaskStatus::failed;
    Task outdated = task(TaskType::fixed, "outdated", kNow - 1h, kNow + 30min);
    outdated.status = TaskStatus::outdated;

    const QList<UpcomingItem> items = buildUpcoming(
        kNow, {}, QList<Task>{reminded, legacyCopy, legacy, memo, completed, deleted, suspended, failed, outdated});
    // Ordered by start: the outdated activity began an hour ago, then come the items 3, 5 and 6
    // hours ahead, and last the reminder on Friday.
    EXPECT_EQ(keysOf(items), (std::vector<std::string>{"task:outdated", "task:legacy", "task:suspended", "task:failed",
                                                       "task:reminded"}));
    EXPECT_EQ(items[0].kind(), UpcomingKind::activity);
    EXPECT_EQ(items[0].end(), kNow + 30min);
    EXPECT_EQ(items[1].kind(), UpcomingKind::activity);
    EXPECT_EQ(items[2].kind(), UpcomingKind::deadline);
    // A deadline is a point in time, so it has no end, unlike the activity above.
    EXPECT_FALSE(items[2].end().has_value());
    EXPECT_EQ(items[3].kind(), UpcomingKind::remind);
    EXPECT_EQ(u8(items[3].title()), "(未命名待办)");
    EXPECT_EQ(items[4].start(), DateTime::local(2024, 3, 8, 20));
    ASSERT_TRUE(items[4].task());
    EXPECT_EQ(items[4].task()->uid, QStringLiteral("reminded"));
    EXPECT_EQ(items[4].period(), nullptr);
}

TEST(UpcomingListTest, OneItemPerKeyAndAtMostEight)
{
    // Weekly classes of one session share a uid; every exam carries the same one.
    const QList<Period> periods = {
        period(PeriodType::classes, "la", kNow + 48h, kNow + 50h),
        period(PeriodType::classes, "la", kNow + 24h, kNow + 26h),
        period(PeriodType::test, "1919810", kNow + 72h, kNow + 74h, "期末"),
        period(PeriodType::test, "1919810", kNow + 30h, kNow + 32h, "期中"),
        period(PeriodType::user, "", kNow + 1h, kNow + 2h, ""),
        period(PeriodType::flow, "", kNow + 3h, kNow + 4h, ""),
    };
    // Six periods shrink to four. For each shared key the earliest start survives, though it
    // stands second in the input: 24 h for the class and 30 h for the exam. The two periods with
    // an empty uid must not be merged with each other.
    const QList<UpcomingItem> items = buildUpcoming(kNow, periods, QList<Task>{});
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind(), UpcomingKind::activity);
    EXPECT_EQ(u8(items[0].title()), "(未命名)");
    // Without a uid the title and the start tell periods apart.
    EXPECT_EQ(items[0].dedupeKey(), QStringLiteral("period:(未命名)@") + (kNow + 1h).toIso8601String());
    EXPECT_EQ(items[1].kind(), UpcomingKind::activity);
    EXPECT_EQ(items[2].start(), kNow + 24h);
    EXPECT_EQ(items[3].kind(), UpcomingKind::exam);
    EXPECT_EQ(u8(items[3].title()), "期中");

    QList<Period> many;
    QList<Task> tasks;
    // Counting down hands over the input in reverse order, so the result proves sorting. Odd hours
    // become classes and even ones deadlines, which shows that the limit of eight applies to both
    // kinds together, after they are ordered by start.
    for (int i = 20; i >= 1; --i) {
        if (i % 2) {
            // The temporary string lives until the end of the full expression, and period copies
            // the characters into a QString before that.
            many.append(period(PeriodType::classes, std::to_string(i).c_str(), kNow + std::chrono::hours(i),
                               kNow + std::chrono::hours(i) + 1h));
        } else {
            tasks.append(deadline(std::to_string(i).c_str(), kNow + std::chrono::hours(i)));
        }
    }
    EXPECT_EQ(keysOf(buildUpcoming(kNow, many, tasks)),
              (std::vector<std::string>{"period:1", "task:2", "period:3", "task:4", "period:5", "task:6", "period:7",
                                        "task:8"}));
}

TEST(UpcomingListTest, HeadItemChoice)
{
    // The activity began earlier than the class, so it comes first in the list, yet the class is
    // expected to lead. That makes the default index 1 and rules out simply taking the first
    // running item.
    const Period activity = period(PeriodType::user, "act", kNow - 1h, kNow + 1h, "社团");
    const Period cls = period(PeriodType::classes, "cls", kNow - 30min, kNow + 1h, "物理");
    const Period next = period(PeriodType::classes, "next", kNow + 2h, kNow + 3h, "化学");
    const QList<UpcomingItem> items = buildUpcoming(kNow, {activity, cls, next}, QList<Task>{});
    ASSERT_EQ(keysOf(items), (std::vector<std::string>{"period:act", "period:cls", "period:next"}));
    EXPECT_EQ(defaultTopRunningIndex(runningUpcoming(items, kNow)), 1);
    // With nothing running the result is 0, which is no valid index into the empty list; check for
    // emptiness before using it.
    EXPECT_EQ(defaultTopRunningIndex({}), 0);

    struct Case {
        std::optional<QString> preferred;
        const char* top;
        const char* other;
    };
    // A preferred key only takes effect if that item is running; a later or unknown one falls back
    // to the default choice.
    const std::vector<Case> cases = {
        {std::nullopt, "period:cls", "period:act"},
        {QStringLiteral("period:act"), "period:act", "period:cls"},
        {QStringLiteral("period:next"), "period:cls", "period:act"},  // not running: ignored
        {QStringLiteral("period:gone"), "period:cls", "period:act"},
    };
    for (const Case& c : cases) {
        const auto layout = layoutUpcoming(items, kNow, c.preferred);
        ASSERT_TRUE(layout);
        EXPECT_EQ(u8(layout->top.dedupeKey()), c.top);
        // The running list keeps its order by start whichever item leads; only otherRunning
        // depends on the choice.
        EXPECT_EQ(keysOf(layout->running), (std::vector<std::string>{"period:act", "period:cls"}));
        EXPECT_EQ(keysOf(layout->otherRunning), (std::vector<std::string>{c.other}));
        EXPECT_EQ(keysOf(layout->later), (std::vector<std::string>{"period:next"}));
    }

    // Nothing runs: the first item leads, the rest follow.
    const auto quiet = layoutUpcoming(items, kNow + 90min);
    // At this moment the first two items ended 30 minutes ago and the third starts in 30 minutes.
    // The layout does not filter the list it is given, so ended items remain until the list is
    // built again.
    ASSERT_TRUE(quiet);
    EXPECT_EQ(u8(quiet->top.dedupeKey()), "period:act");
    EXPECT_TRUE(quiet->running.isEmpty());
    EXPECT_EQ(keysOf(quiet->later), (std::vector<std::string>{"period:cls", "period:next"}));
}

TEST(UpcomingListTest, CountdownTexts)
{
    struct Case {
        std::chrono::microseconds untilStart;
        const char* text;
    };
    // The time is cut to whole minutes, never rounded up, and shown with at most two units: 25 h
    // 30 min becomes 1 day 1 hour, without the minutes. A second unit of zero is omitted, so 60
    // minutes read as 1 hour.
    const std::vector<Case> cases = {
        {0s, "马上开始"},
        {59s, "马上开始"},
        {-5min, "马上开始"},  // a deadline that fell due after the list was built
        {60s, "还有 1 分钟"},
        {59min + 59s, "还有 59 分钟"},
        {60min, "还有 1 小时"},
        {90min, "还有 1 小时 30 分"},
        {23h + 59min + 59s, "还有 23 小时 59 分"},
        {24h, "还有 1 天"},
        {25h + 30min, "还有 1 天 1 小时"},
        {6 * 24h + 23h, "还有 6 天 23 小时"},
    };
    for (const Case& c : cases) {
        // Built directly because buildUpcoming would drop an item due now or earlier. Without an
        // end it cannot count as running, so the case of -5 minutes reaches the starting text.
        const UpcomingItem item(UpcomingKind::deadline, kNow + c.untilStart, std::nullopt, QStringLiteral("t"), {}, {});
        EXPECT_EQ(u8(upcomingCountdown(item, kNow)), c.text) << c.untilStart.count();
    }
}

TEST(UpcomingListTest, WhenTextsCountCalendarDays)
{
    struct Case {
        DateTime now;
        DateTime start;
        const char* text;
    };
    // The words for today, tomorrow and the day after depend on the date alone: 23:59 to 00:01 is
    // two minutes but already tomorrow, while 4 March 00:00 to 6 March 23:59 is almost 72 hours
    // and still the day after. Past days and those further ahead show the date. Hours are padded
    // to two digits here.
    const std::vector<Case> cases = {
        {DateTime::local(2024, 3, 4, 23, 59), DateTime::local(2024, 3, 4, 8, 5), "今天 08:05"},
        {DateTime::local(2024, 3, 4, 23, 59), DateTime::local(2024, 3, 5, 0, 1), "明天 00:01"},
        {DateTime::local(2024, 3, 4, 0, 0), DateTime::local(2024, 3, 6, 23, 59), "后天 23:59"},
        {DateTime::local(2024, 3, 4, 9, 0), DateTime::local(2024, 3, 7, 9, 0), "3 月 7 日 09:00"},
        {DateTime::local(2024, 6, 3, 9, 0), DateTime::local(2024, 6, 2, 14, 0), "6 月 2 日 14:00"},  // began yesterday
        {DateTime::local(2024, 12, 31, 20, 0), DateTime::local(2025, 1, 1, 7, 30), "明天 07:30"},
        // Across the spring change in zones that have one (31 March has 23 hours in Berlin):
        {DateTime::local(2024, 3, 31, 10, 0), DateTime::local(2024, 4, 1, 9, 0), "明天 09:00"},
        {DateTime::local(2024, 3, 30, 10, 0), DateTime::local(2024, 4, 1, 9, 0), "后天 09:00"},
        {DateTime::local(2024, 3, 30, 10, 0), DateTime::local(2024, 4, 2, 0, 30), "4 月 2 日 00:30"},
        // …and the autumn one (27 October has 25 hours).
        {DateTime::local(2024, 10, 27, 0, 30), DateTime::local(2024, 10, 27, 23, 30), "今天 23:30"},
        {DateTime::local(2024, 10, 26, 23, 0), DateTime::local(2024, 10, 28, 0, 0), "后天 00:00"},
    };
    for (const Case& c : cases) {
        const UpcomingItem item(UpcomingKind::course, c.start, c.start + 1h, QStringLiteral("t"), {}, {});
        EXPECT_EQ(u8(upcomingWhen(item, c.now)), c.text) << u8(c.now.toIso8601String()) << " → "
                                                         << u8(c.start.toIso8601String());
    }
}

TEST(UpcomingListTest, DetailLines)
{
    const QString forty = QString(40, QChar(u'字'));
    struct Case {
        QString description;
        const char* task;
        const char* period;
    };
    // Both functions take the first line that is not blank, trimmed. The period version also skips
    // course code and teaching time lines, so a description holding nothing else gives an empty
    // detail, while the task version shows the course code.
    const std::vector<Case> cases = {
        {QString{}, "", ""},
        {QStringLiteral("  第一行  \n第二行"), "第一行", "第一行"},
        {QStringLiteral("\n\n  教师: 王老师\n"), "教师: 王老师", "教师: 王老师"},
        {QStringLiteral("高等数学 - 期末考试\n座位号: 12"), "高等数学 - 期末考试", "高等数学 - 期末考试"},
        {QStringLiteral("课程代码: A1\n  教学时间安排: 1-8周"), "课程代码: A1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u8(upcomingTaskDetail(c.description)), c.task) << u8(c.description);
        EXPECT_EQ(u8(upcomingPeriodDetail(c.description)), c.period) << u8(c.description);
    }
    // Forty characters are the limit: a line of exactly 40 stays whole, and at 41 the first 40 are
    // kept and an ellipsis is added.
    EXPECT_EQ(upcomingTaskDetail(forty), forty);
    EXPECT_EQ(upcomingTaskDetail(forty + QStringLiteral("多")), forty + QStringLiteral("…"));
    // 39 characters and a character outside the basic plane at the cut: the pair stays whole.
    const QString emojiAtCut = QString(39, QChar(u'字')) + QStringLiteral("😀尾");
    // The emoji takes two UTF-16 units, the 40th and 41st, so a plain cut after 40 would leave
    // half of it. The cut moves back to 39.
    EXPECT_EQ(upcomingTaskDetail(emojiAtCut), QString(39, QChar(u'字')) + QStringLiteral("…"));

    Task t = deadline("t", kNow + 1h);
    // The leading blank line vanishes with the trimming, leaving 41 characters, one more than the
    // limit.
    t.description = QStringLiteral("  \n") + forty + QStringLiteral("多");
    const QList<UpcomingItem> items = buildUpcoming(kNow, {}, QList<Task>{t});
    ASSERT_EQ(items.size(), 1);
    // The description is trimmed before the first line is taken.
    EXPECT_EQ(items[0].detail(), forty + QStringLiteral("…"));
}

TEST(UpcomingListTest, KindNames)
{
    // The name includes the enum's own name as a prefix.
    EXPECT_EQ(u8(upcomingKindName(UpcomingKind::course)), "UpcomingKind.course");
    EXPECT_EQ(u8(upcomingKindName(UpcomingKind::remind)), "UpcomingKind.remind");
}
