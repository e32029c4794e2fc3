/*
 * Checks how the sessions of one weekday become the cards of a timetable column, and which texts
 * those cards show. Small helpers build sessions and a week that has them on Wednesday; the layout
 * then joins sessions with common periods into blocks and gives each occupied block a card, placed
 * by thirteenths of the column height. Within a card, sessions of the same course become one entry
 * with united periods, while different courses stay apart as a conflict. The merging works on
 * copies, so the semester's own sessions must come out unchanged. The text tests start from ready
 * entries and do not pass through the layout.
 */
#include "page/scholar/course_schedule/course_card_text.h"
#include "page/scholar/course_schedule/course_schedule_layout.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CourseScheduleLayout;

namespace {

constexpr double kH = 560.0;
// The column has 13 periods, so a row is about 43.08 high. The expected edges are multiples of it.
constexpr double kRow = kH / 13;

// Teacher, weekday and week flags are the same for every session made here, so what a case shows
// depends on id, name, periods and location alone.
SessionPtr session(const QString& id, const QString& name, QList<int> periods,
                   std::optional<QString> location = std::nullopt)
{
    Session s = Session::empty();
    s.id = id;
    s.name = name;
    s.teacher = QStringLiteral("王老师");
    s.location = std::move(location);
    s.time = std::move(periods);
    s.day = 3;
    s.oddWeek = true;
    s.evenWeek = true;
    s.firstHalf = true;
    return makeSession(s);
}

// One card that should come out: its first and last period, then its entries in the order the card
// lists them.
struct Expected {
    Block block;
    // Per entry: name and periods.
    std::vector<std::pair<QString, QList<int>>> entries;
};

struct Case {
    const char* what;
    QList<SessionPtr> sessions;
    std::vector<Expected> cards;
};

// Eight lists let the weekday number serve as the index directly, with 3 for Wednesday; slot 0
// stays empty.
QList<QList<SessionPtr>> week(const QList<SessionPtr>& wednesday)
{
    QList<QList<SessionPtr>> byDay(8);
    byDay[3] = wednesday;
    return byDay;
}

}  // namespace

// One weekday per case: which cards the column gets, with which entries.
TEST(CourseScheduleLayout, CardsOfOneWeekday)
{
    // An empty period list gives no block to stand in, so such a session must vanish without
    // disturbing its neighbours.
    const SessionPtr noPeriods = session(QStringLiteral("X"), QStringLiteral("损坏的课"), {});
    // Sharing a single period is enough to join, and joining carries on: 1-2 and 3-4 have nothing
    // in common until 2-3 touches both and makes 1-4. Entries follow the order of the sessions,
    // not of their periods, so 2-3 is listed last there.
    const std::vector<Case> cases = {
        {"no sessions", {}, {}},
        {"a session without periods is left out", {noPeriods}, {}},
        {"A 1-2 and B 2-3 share a block, C 5 stands alone",
         {session("A", "高等数学", {1, 2}), session("B", "线性代数", {2, 3}), session("C", "大学物理", {5})},
         {{{1, 3}, {{"高等数学", {1, 2}}, {"线性代数", {2, 3}}}}, {{5, 5}, {{"大学物理", {5}}}}}},
        {"one course in odd and even weeks makes one entry",
         {session("A", "高等数学", {3, 4}), session("A", "高等数学", {3, 4})},
         {{{3, 4}, {{"高等数学", {3, 4}}}}}},
        {"two courses on alternate weeks make a conflict",
         {session("A", "高等数学", {3, 4}), session("B", "体育", {3, 4})},
         {{{3, 4}, {{"高等数学", {3, 4}}, {"体育", {3, 4}}}}}},
        {"one course 1-2 and 2-3 unites its periods",
         {session("A", "C程序设计基础", {1, 2}, QStringLiteral("东1-101")),
          session("A", "C程序设计基础", {2, 3}, QStringLiteral("东2-202"))},
         {{{1, 3}, {{"C程序设计基础", {1, 2, 3}}}}}},
        {"1-2, 3-4, 2-3 chain into one block",
         {session("A", "高等数学", {1, 2}), session("B", "线性代数", {3, 4}), session("C", "大学物理", {2, 3})},
         {{{1, 4}, {{"高等数学", {1, 2}}, {"线性代数", {3, 4}}, {"大学物理", {2, 3}}}}}},
        {"12-14 reaches past the last period", {session("A", "夜课", {12, 13, 14})},
         {{{12, 14}, {{"夜课", {12, 13, 14}}}}}},
        {"14-15 lies wholly past the column", {session("A", "深夜课", {14, 15})}, {{{14, 15}, {{"深夜课", {14, 15}}}}}},
        {"a damaged session beside a good one", {noPeriods, session("A", "高等数学", {6, 7})},
         {{{6, 7}, {{"高等数学", {6, 7}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<PlacedCard> cards = _buildCourseScheduleByDayOfWeek(week(c.sessions), 3, kH);
        // Stops the test on a wrong number of cards, since the loop below indexes both lists by
        // the same position.
        ASSERT_EQ(cards.size(), qsizetype(c.cards.size()));
        for (size_t i = 0; i < c.cards.size(); ++i) {
            const PlacedCard& card = cards.at(qsizetype(i));
            const Expected& want = c.cards.at(i);
            EXPECT_EQ(card.block, want.block);
            // Both values are distances from the column's own edges. Block 1-3 has top 0 and
            // bottom 10 rows, about 430.77, which leaves 3 rows, about 129.23, as its height.
            EXPECT_DOUBLE_EQ(card.top, (want.block.item1 - 1) * kRow);
            EXPECT_DOUBLE_EQ(card.bottom, (13 - want.block.item2) * kRow);
            // A row is not a round number, so the height is compared with a small tolerance.
            EXPECT_NEAR(card.height(kH), (want.block.item2 - want.block.item1 + 1) * kRow, 1e-9);
            ASSERT_EQ(card.sessions.size(), qsizetype(want.entries.size()));
            for (size_t e = 0; e < want.entries.size(); ++e) {
                EXPECT_EQ(card.sessions.at(qsizetype(e)).name, want.entries.at(e).first);
                // A period found in both sessions of a course appears once: 1-2 and 2-3 give 1, 2,
                // 3.
                EXPECT_EQ(card.sessions.at(qsizetype(e)).time, want.entries.at(e).second);
            }
        }
        // Other weekdays and weekdays outside the list have nothing.
        EXPECT_TRUE(_buildCourseScheduleByDayOfWeek(week(c.sessions), 2, kH).isEmpty());
        // The week has indexes 0 to 7, so 9 must give an empty result instead of reading past the
        // list.
        EXPECT_TRUE(_buildCourseScheduleByDayOfWeek(week(c.sessions), 9, kH).isEmpty());
    }
}

TEST(CourseScheduleLayout, EdgesPastTheColumn)
{
    // Periods past 13 are not clipped: block 12-14 has its bottom at (13 - 14) rows, about -43.08,
    // and its top plus height reach about 603.08 in a column of 560.
    const auto below = _buildCourseScheduleByDayOfWeek(week({session("A", "夜课", {12, 13, 14})}), 3, kH);
    ASSERT_EQ(below.size(), 1);
    EXPECT_LT(below.first().bottom, 0.0);  // its bottom edge lies below the column's
    EXPECT_GT(below.first().top + below.first().height(kH), kH);
    const auto past = _buildCourseScheduleByDayOfWeek(week({session("A", "深夜课", {14, 15})}), 3, kH);
    ASSERT_EQ(past.size(), 1);
    EXPECT_DOUBLE_EQ(past.first().top, kH);  // starts at the column's bottom edge
}

TEST(CourseScheduleLayout, MergedEntryKeepsTheFirstSessionsPlace)
{
    const auto cards = _buildCourseScheduleByDayOfWeek(
        week({session("A", "C程序设计基础", {1, 2}, QStringLiteral("东1-101")),
              session("A", "C程序设计基础", {2, 3}, QStringLiteral("东2-202"))}),
        3, kH);
    ASSERT_EQ(cards.size(), 1);
    // When sessions of one course are merged their periods are united, but the location is taken
    // from the first, so the order of the input decides which place is shown.
    EXPECT_EQ(cards.first().sessions.first().location, QStringLiteral("东1-101"));
}

TEST(CourseScheduleLayout, UntouchedBlocksComeFirstAndFormedOnesInTheOrderLastFormed)
{
    // The list starts as 13 single periods. 5-6 replaces 5 and 6 at the end, 1-2 follows it, then
    // 6-7 takes out 5-6 and 7 and appends 5-7, which therefore lands after 1-2. Periods without a
    // session remain in this list, though they get no card.
    const QList<Block> blocks = blocksOf({session("A", "甲", {5, 6}), session("B", "乙", {1, 2}), session("C", "丙", {6, 7})});
    const QList<Block> want = {{3, 3}, {4, 4}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {1, 2}, {5, 7}};
    EXPECT_EQ(blocks, want);
}

// Both ways of copying give the same entries, and neither touches the semester's sessions.
TEST(CourseScheduleLayout, SemesterSessionsStayUnchanged)
{
    for (const SessionCopy copy : {SessionCopy::json, SessionCopy::value}) {
        const QList<SessionPtr> day = {session("A", "高等数学", {1, 2}, QStringLiteral("东1-101")),
                                       session("A", "高等数学", {2, 3}), session("B", "线性代数", {3, 4})};
        // The sessions are held by pointer, so comparing pointers afterwards would prove nothing;
        // their JSON is kept as a snapshot of the contents.
        std::vector<Json> before;
        for (const SessionPtr& s : day) {
            before.push_back(s->toJson());
        }
        const auto cards = _buildCourseScheduleByDayOfWeek(week(day), 3, kH, copy);
        // 1-2, 2-3 and 3-4 chain into one block, and the two sessions of course A make a single
        // entry beside B.
        ASSERT_EQ(cards.size(), 1);
        ASSERT_EQ(cards.first().sessions.size(), 2);
        EXPECT_EQ(cards.first().sessions.first().time, (QList<int>{1, 2, 3}));
        EXPECT_EQ(cards.first().sessions.first().location, QStringLiteral("东1-101"));
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(day.at(qsizetype(i))->toJson(), before.at(i));
        }
        // The merged entry now has periods 1 to 3, so a merge that wrote through to the original
        // would show up here.
        EXPECT_EQ(day.first()->time, (QList<int>{1, 2}));
    }
}

TEST(CourseCardText, TextsAndLineCaps)
{
    // Entry i lies in periods 1+i and 2+i and has no location set. There are five names, so n must
    // not exceed 5.
    auto entries = [](int n) {
        const QStringList names = {"高等数学", "线性代数", "大学物理", "体育", "思想道德与法治"};
        QList<Session> list;
        for (int i = 0; i < n; ++i) {
            Session s = Session::empty();
            s.id = QString::number(i);
            s.name = names.at(i);
            s.time = {1 + i, 2 + i};
            list.append(s);
        }
        return list;
    };
    // A lone course shows its name and place. From two on, the title is a heading, a blank line
    // and one line per course: two courses fill their 4 lines exactly, while five need 7 and
    // exceed the cap of 6, though the title still names them all.
    const struct {
        int count;
        QString title;
        QString subtitle;
        int lines;
    } cases[] = {
        {1, "高等数学", "未知地点", 3},
        {2, "冲突课程\n\n1-2: 高等数学\n2-3: 线性代数", "", 4},
        {3, "冲突课程\n\n1-2: 高等数学\n2-3: 线性代数\n3-4: 大学物理", "", 6},
        {5, "冲突课程\n\n1-2: 高等数学\n2-3: 线性代数\n3-4: 大学物理\n4-5: 体育\n5-6: 思想道德与法治", "", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const CourseCardText text = CourseCardText::of(entries(c.count), false);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.subtitle, c.subtitle);
        EXPECT_EQ(CourseCardText::titleMaxLines(c.count), c.lines);
        // With the second argument true both texts are empty, so not even the conflict heading or
        // the placeholder for an unknown place gives anything away.
        const CourseCardText hidden = CourseCardText::of(entries(c.count), true);
        EXPECT_TRUE(hidden.title.isEmpty());
        EXPECT_TRUE(hidden.subtitle.isEmpty());
    }
    // A known location replaces the placeholder the same entry showed above.
    QList<Session> placed = entries(1);
    placed.first().location = QStringLiteral("紫金港东1A-101");
    EXPECT_EQ(CourseCardText::of(placed, false).subtitle, QStringLiteral("紫金港东1A-101"));
}
