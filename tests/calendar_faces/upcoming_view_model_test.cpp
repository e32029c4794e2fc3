/*
 * Feeds hand-made items and a fixed time to build() and checks how they are split: one item
 * becomes the head card, the other running ones become layers of the deck beneath it, and the rest
 * become rows. The keys of the items tie the parts together, since a pin, the head and the pick
 * list all name an item by its key. Further checks cover the colours and layer sizes the face is
 * drawn with, and the sheet made from a single Period.
 */
#include "common/qt_print.h"
#include "page/calendar/upcoming_view_model.h"

#include <gtest/gtest.h>

#include <memory>

// The upcoming face as a pure function of (items, now, pin), in light and dark.

namespace {

using namespace UpcomingViewModel;

// The relative texts count from this moment, so 10 March reads as today, the 11th as tomorrow and
// the 12th as the day after.
const DateTime kNow = DateTime::local(2026, 3, 10, 8, 30);

DateTime inMarch(int day, int hour, int minute = 0)
{
    return DateTime::local(2026, 3, day, hour, minute);
}

// Builds an item backed by a Period and no task. The uid ends up in the key, so "p2" is later
// found as "period:p2". Only the exam kind becomes PeriodType::test; other kinds become classes.
UpcomingItem periodItem(UpcomingKind kind, const QString& uid, const QString& title, DateTime start, DateTime end,
                        const QString& location = {})
{
    auto p = std::make_shared<Period>();
    p->uid = uid;
    p->type = kind == UpcomingKind::exam ? PeriodType::test : PeriodType::classes;
    p->summary = title;
    p->startTime = start;
    p->endTime = end;
    p->location = location;
    return UpcomingItem(kind, start, end, title, location, {}, nullptr, p);
}

// Builds an item backed by a Task and no period, with the uid also serving as the title, so its
// key is "task:" plus the title. The end is given to the item only, and leaving it out makes an
// item that has a start but no end.
UpcomingItem taskItem(UpcomingKind kind, const QString& uid, DateTime start, std::optional<DateTime> end = {},
                      const QString& location = {}, const QString& detail = {})
{
    auto t = std::make_shared<Task>(start, start, start);
    t->uid = uid;
    t->summary = uid;
    return UpcomingItem(kind, start, end, uid, location, detail, t, nullptr);
}

QString rgb(const QColor& c)
{
    // HexArgb puts the alpha first, so the expected strings begin with ff and a translucent colour
    // would fail the comparison.
    return c.name(QColor::HexArgb);
}

TEST(UpcomingViewModel, KindsHaveTheirLabelsAndAccentsAndRunningIsGreen)
{
    struct Case {
        UpcomingKind kind;
        const char* label;
        const char* light;
        const char* dark;
    };
    // The course accent is the same in light and dark; the other four kinds have a separate dark
    // shade.
    const Case cases[] = {
        {UpcomingKind::course, "课程", "#ffff699a", "#ffff699a"},
        {UpcomingKind::exam, "考试", "#ffff3b30", "#ffff453a"},
        {UpcomingKind::activity, "日程", "#ffaf52de", "#ffbf5af2"},
        {UpcomingKind::deadline, "截止", "#ffff9500", "#ffff9f0a"},
        {UpcomingKind::remind, "提醒", "#ff007aff", "#ff0a84ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kindLabel(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(rgb(kindAccent(c.kind, false)), QString::fromLatin1(c.light)) << c.label;
        EXPECT_EQ(rgb(kindAccent(c.kind, true)), QString::fromLatin1(c.dark)) << c.label;
    }
    EXPECT_EQ(rgb(runningGreen(false)), QStringLiteral("#ff34c759"));
    EXPECT_EQ(rgb(runningGreen(true)), QStringLiteral("#ff30d158"));
    // An empty list gives no face at all rather than a face with an empty head.
    EXPECT_FALSE(build({}, kNow, std::nullopt, false).has_value());
}

TEST(UpcomingViewModel, OneItemThreeHoursAheadIsAHeadCardInItsAccentAlone)
{
    // From 08:30 to 11:30 is exactly three hours, so the countdown leaves out the minutes.
    const QList<UpcomingItem> items = {taskItem(UpcomingKind::deadline, QStringLiteral("交实验报告"), inMarch(10, 11, 30))};
    for (const bool dark : {false, true}) {
        const auto face = build(items, kNow, std::nullopt, dark);
        // Stops the test here if there is no face, because the lines below dereference the
        // optional.
        ASSERT_TRUE(face);
        EXPECT_EQ(face->head.countdown, QStringLiteral("还有 3 小时"));
        EXPECT_FALSE(face->head.running);
        EXPECT_EQ(face->head.accent, kindAccent(UpcomingKind::deadline, dark));
        EXPECT_EQ(face->head.kindLabel, QStringLiteral("截止"));
        // Without an end the clock line is the start text alone.
        EXPECT_EQ(face->head.timeLine, QStringLiteral("今天 11:30"));
        EXPECT_TRUE(face->head.hasTask);
        EXPECT_TRUE(face->deck.isEmpty());
        EXPECT_TRUE(face->rows.isEmpty());
    }
}

TEST(UpcomingViewModel, NothingRunningPutsTheFirstOnTopAndTheRestInRows)
{
    // The three starts exercise the countdown: 10:00 is 1 hour 30 minutes away. Tomorrow 09:00 is
    // 1 day and 30 minutes away and reads as 1 day. The exam is 2 days, 5 hours and 30 minutes
    // away and reads as 2 days 5 hours, so minutes are dropped once a day is counted.
    const QList<UpcomingItem> items = {
        periodItem(UpcomingKind::course, QStringLiteral("p1"), QStringLiteral("高等数学"), inMarch(10, 10), inMarch(10, 11, 35),
                   QStringLiteral("东一教-101")),
        taskItem(UpcomingKind::remind, QStringLiteral("取快递"), inMarch(11, 9)),
        periodItem(UpcomingKind::exam, QStringLiteral("p2"), QStringLiteral("线性代数"), inMarch(12, 14), inMarch(12, 16),
                   QStringLiteral("西二教-203")),
    };
    const auto face = build(items, kNow, std::nullopt, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->head.title, QStringLiteral("高等数学"));
    EXPECT_EQ(face->head.countdown, QStringLiteral("还有 1 小时 30 分"));
    EXPECT_EQ(face->head.timeLine, QStringLiteral("今天 10:00 – 11:35"));
    EXPECT_EQ(face->head.location, QStringLiteral("东一教-101"));
    EXPECT_EQ(face->head.accent, kindAccent(UpcomingKind::course, false));
    EXPECT_TRUE(face->deck.isEmpty());
    EXPECT_TRUE(face->running.isEmpty());
    ASSERT_EQ(face->rows.size(), 2);
    // A row without a location: the start text and the countdown only.
    EXPECT_EQ(face->rows[0].title, QStringLiteral("取快递"));
    EXPECT_EQ(face->rows[0].line, QStringLiteral("明天 09:00 · 还有 1 天"));
    EXPECT_EQ(face->rows[0].accent, kindAccent(UpcomingKind::remind, false));
    EXPECT_EQ(face->rows[1].line, QStringLiteral("后天 14:00 · 西二教-203 · 还有 2 天 5 小时"));
    EXPECT_EQ(face->rows[1].key, QStringLiteral("period:p2"));
}

TEST(UpcomingViewModel, AnExamAndACourseRunningPutTheCourseOnTopOverOneLayer)
{
    // Both periods started at 08:00 and run at 08:30. The course takes the head although the exam
    // comes first in the list, so list order alone does not decide between them.
    const QList<UpcomingItem> items = {
        periodItem(UpcomingKind::exam, QStringLiteral("exam"), QStringLiteral("期中考试"), inMarch(10, 8), inMarch(10, 10)),
        periodItem(UpcomingKind::course, QStringLiteral("class"), QStringLiteral("大学物理"), inMarch(10, 8), inMarch(10, 9, 35),
                   QStringLiteral("东二教-305")),
        taskItem(UpcomingKind::deadline, QStringLiteral("作业"), inMarch(10, 20)),
    };
    for (const bool dark : {false, true}) {
        const auto face = build(items, kNow, std::nullopt, dark);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->head.key, QStringLiteral("period:class"));
        EXPECT_TRUE(face->head.running);
        EXPECT_EQ(face->head.countdown, QStringLiteral("进行中"));
        EXPECT_EQ(face->head.accent, runningGreen(dark));
        // The deck holds the running items other than the head: two running make one layer. As the
        // only layer it is also the last one, hence the radius of 12 and the shadow.
        ASSERT_EQ(face->deck.size(), 1);
        EXPECT_EQ(face->deck[0].height, 13);
        EXPECT_EQ(face->deck[0].inset, 5);
        EXPECT_EQ(face->deck[0].radius, 12);
        EXPECT_TRUE(face->deck[0].shadow);
        ASSERT_EQ(face->rows.size(), 1);
        EXPECT_EQ(face->rows[0].title, QStringLiteral("作业"));
        // Unlike the deck, this list includes the head, so that the picker can offer every running
        // item.
        ASSERT_EQ(face->running.size(), 2);

        // The pick rows keep the order of the running list, exam first, and mark the head by its
        // key instead of moving it up. The exam has no location, so its line is the state text
        // alone.
        const QList<PickRow> picks = pickRows(face->running, face->head.key);
        ASSERT_EQ(picks.size(), 2);
        EXPECT_EQ(picks[0].key, QStringLiteral("period:exam"));
        EXPECT_EQ(picks[0].line, QStringLiteral("进行中"));
        EXPECT_FALSE(picks[0].current);
        EXPECT_EQ(picks[1].line, QStringLiteral("进行中 · 东二教-305"));
        EXPECT_TRUE(picks[1].current);
    }

    // The pin puts the exam on top and the course into the deck.
    const auto pinned = build(items, kNow, QStringLiteral("period:exam"), false);
    EXPECT_EQ(pinned->head.key, QStringLiteral("period:exam"));
    EXPECT_EQ(pinned->deck.size(), 1);
    // A new list keeps the pin while the exam runs and drops it once it has ended.
    EXPECT_EQ(keptPin(QStringLiteral("period:exam"), items, kNow), QStringLiteral("period:exam"));
    // 10:00 is exactly the exam's end, so the end no longer counts as running and the pin is
    // dropped at that minute. A key that matches no item is dropped as well.
    EXPECT_EQ(keptPin(QStringLiteral("period:exam"), items, inMarch(10, 10)), std::nullopt);
    EXPECT_EQ(keptPin(QStringLiteral("period:gone"), items, kNow), std::nullopt);
    EXPECT_EQ(keptPin(std::nullopt, items, kNow), std::nullopt);
}

TEST(UpcomingViewModel, SixRunningMakeFiveLayersOnlyTheLastRoundedAndShadowed)
{
    // Six courses with identical times leave only list order to separate them, so c0 stays on top
    // and the other five form the deck.
    QList<UpcomingItem> items;
    for (int i = 0; i < 6; ++i) {
        items.append(periodItem(UpcomingKind::course, QStringLiteral("c%1").arg(i), QStringLiteral("课%1").arg(i),
                                inMarch(10, 8), inMarch(10, 10)));
    }
    struct Layer {
        double inset;
        double radius;
        bool shadow;
    };
    // The inset grows by 5 per layer and stops at 20, so the fifth layer is as wide as the fourth.
    const Layer expected[] = {{5, 10, false}, {10, 10, false}, {15, 10, false}, {20, 10, false}, {20, 12, true}};
    for (const bool dark : {false, true}) {
        const auto face = build(items, kNow, std::nullopt, dark);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->head.key, QStringLiteral("period:c0"));
        ASSERT_EQ(face->deck.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const DeckLayer& l = face->deck[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(l.height, 7);
            EXPECT_EQ(l.inset, expected[i].inset);
            EXPECT_EQ(l.radius, expected[i].radius);
            EXPECT_EQ(l.shadow, expected[i].shadow);
            EXPECT_EQ(l.bottom, cardColor(dark));
            // Black at 0.075 + 0.02·i (0.22 + 0.03·i in dark) over the card colour.
            const double tint = dark ? 0.22 + 0.03 * i : 0.075 + 0.02 * i;
            EXPECT_NEAR(l.top.redF(), cardColor(dark).redF() * (1 - tint), 0.002);
        }
        EXPECT_NEAR(face->deck[4].shadowColor.alphaF(), dark ? 0.3 : 0.1, 0.002);
        EXPECT_EQ(face->deck[4].shadowOffset, 5);
        EXPECT_EQ(face->deck[4].shadowBlur, 12);
        EXPECT_TRUE(face->rows.isEmpty());
    }
    EXPECT_EQ(rgb(cardColor(false)), QStringLiteral("#ffffffff"));
    EXPECT_EQ(rgb(cardColor(true)), QStringLiteral("#ff1c1c1e"));
    // Entry n - 1 is the height when the deck has n layers: one layer is 13 high, and from five on
    // the height stays at 7.
    const double heights[] = {13, 11, 9, 8, 7, 7};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(deckLayerHeight(n), heights[n - 1]) << n;
    }
}

TEST(UpcomingViewModel, AnItemWithoutAnEndNeverRuns)
{
    // Started ten minutes ago and has no end: still not running.
    const QList<UpcomingItem> items = {taskItem(UpcomingKind::remind, QStringLiteral("打电话"), inMarch(10, 8, 20)),
                                       taskItem(UpcomingKind::activity, QStringLiteral("社团"), inMarch(10, 8),
                                                inMarch(10, 9), QStringLiteral("活动中心"), QStringLiteral("带相机"))};
    const auto face = build(items, kNow, std::nullopt, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->head.key, QStringLiteral("task:社团"));
    EXPECT_EQ(face->head.timeLine, QStringLiteral("今天 08:00 – 09:00"));
    EXPECT_EQ(face->head.detail, QStringLiteral("带相机"));
    ASSERT_EQ(face->running.size(), 1);
    ASSERT_EQ(face->rows.size(), 1);
    EXPECT_EQ(face->rows[0].key, QStringLiteral("task:打电话"));
    EXPECT_EQ(face->rows[0].line, QStringLiteral("今天 08:20 · 马上开始"));

    // With nothing running, the item still becomes the head, but in its own accent rather than
    // green and without a dash in the time line.
    const auto alone = build({items[0]}, kNow, std::nullopt, false);
    EXPECT_FALSE(alone->head.running);
    EXPECT_EQ(alone->head.timeLine, QStringLiteral("今天 08:20"));
    EXPECT_EQ(alone->head.accent, kindAccent(UpcomingKind::remind, false));
}

TEST(UpcomingViewModel, PeriodSheetOffersTheCourseOfTheClassesSourceUidOnly)
{
    Period lesson;
    lesson.uid = QStringLiteral("session-7");
    lesson.type = PeriodType::classes;
    lesson.summary = QStringLiteral("数据结构基础");
    lesson.sourceUid = QStringLiteral("211C0020");
    // The blanks and line breaks around location and description are there to show that the sheet
    // trims both.
    lesson.location = QStringLiteral("  东一教-201 ");
    lesson.description = QStringLiteral("\n教师: 王老师\n");
    lesson.startTime = inMarch(10, 8);
    lesson.endTime = inMarch(10, 9, 35);
    const PeriodSheet sheet = periodSheet(lesson);
    EXPECT_EQ(sheet.title, QStringLiteral("数据结构基础"));
    EXPECT_EQ(sheet.time, QStringLiteral("08:00 - 09:35"));
    EXPECT_EQ(sheet.location, QStringLiteral("东一教-201"));
    EXPECT_EQ(sheet.description, QStringLiteral("教师: 王老师"));
    EXPECT_TRUE(sheet.showsCourseButton);
    EXPECT_EQ(sheet.courseId, QStringLiteral("211C0020"));

    // The copy keeps the sourceUid, yet as a test it gets no course button and an empty courseId.
    // A location of blanks trims to nothing, and an end at 01:30 on the 11th is written with the
    // next-day prefix.
    Period exam = lesson;
    exam.type = PeriodType::test;
    exam.location = QStringLiteral("  ");
    exam.endTime = DateTime::local(2026, 3, 11, 1, 30);
    const PeriodSheet examSheet = periodSheet(exam);
    EXPECT_FALSE(examSheet.showsCourseButton);
    EXPECT_TRUE(examSheet.courseId.isEmpty());
    EXPECT_TRUE(examSheet.location.isEmpty());
    EXPECT_EQ(examSheet.time, QStringLiteral("08:00 - 次日 01:30"));
}

}  // namespace
