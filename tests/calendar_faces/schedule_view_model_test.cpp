/*
 * Drives ScheduleViewState with a manual clock and a student record held in the Locator, and reads
 * the result of build() back as a nested variant map of state, half, notice and cards per weekday.
 * The fixture registers the record, then creates the controller, then hands it to the view state.
 * Tests move the day or edit the record and build again for a given column height. The last test
 * calls static helpers of ScheduleViewModel and needs no fixture.
 */
#include "common/qt_print.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/calendar/calendar_controller.h"
#include "page/calendar/schedule_view_model.h"
#include "page/calendar/schedule_view_state.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <memory>

// The schedule face on a manual clock over a sixteen-week spring semester that starts on
// Monday 2026-03-02: which semester and half it shows, its notice, the cards of a day column
// and the grid's height.

namespace {

const QDate kFaceFirst(2026, 3, 2);
// Day 111 counted from zero is the last of 112 days, or sixteen full weeks, so the semester ends
// on Sunday 2026-06-21.
const QDate kFaceLast = kFaceFirst.addDays(111);

std::string faceDay8(QDate d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

// The id doubles as the name and both week parities are set, so the sessions differ only in id,
// day, periods and half.
SessionPtr session(const QString& id, int day, QList<int> periods, bool firstHalf, bool secondHalf)
{
    Session s = Session::empty();
    s.id = id;
    s.name = id;
    s.day = day;
    s.time = std::move(periods);
    s.oddWeek = true;
    s.evenWeek = true;
    s.firstHalf = firstHalf;
    s.secondHalf = secondHalf;
    return makeSession(s);
}

// Monday: "SPRING" (3–4) in the first half only, "SUMMER" (1–2) in the second half only.
// Tuesday, both halves: "A" 1–2 and "B" 2–3 chain into one block; "C" 6–7 and 6–8 (odd and
// even weeks) form one entry; "LATE" 12–14 runs past the last period.
Semester faceSpring()
{
    Semester s(QStringLiteral("2025-2026春夏"));
    // startEnd holds the first and last day of each half: days 0 to 55 (2026-03-02 to 04-26) and,
    // since 111 - 55 = 56, days 56 to 111 (04-27 to 06-21). The empty first entry of sessionTime
    // puts the 08:00 pair at index 1.
    s.addKvuCalendar({{"startEnd", {faceDay8(kFaceFirst), faceDay8(kFaceFirst.addDays(55)), faceDay8(kFaceLast.addDays(-55)), faceDay8(kFaceLast)}},
                      {"sessionTime", Json::parse(R"([[], ["08:00", "08:45"], ["08:50", "09:35"]])")}});
    // The order matters: a later test reads index 4 and expects the C with periods 6 and 7.
    s.sessions = {
        session(QStringLiteral("SPRING"), 1, {3, 4}, true, false),
        session(QStringLiteral("SUMMER"), 1, {1, 2}, false, true),
        session(QStringLiteral("A"), 2, {1, 2}, true, true),
        session(QStringLiteral("B"), 2, {2, 3}, true, true),
        session(QStringLiteral("C"), 2, {6, 7}, true, true),
        session(QStringLiteral("C"), 2, {6, 7, 8}, true, true),
        session(QStringLiteral("LATE"), 2, {12, 13, 14}, true, true),
    };
    return s;
}

class ScheduleFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&m_clock);
        auto holder = std::make_unique<ScholarHolder>();
        holder->value().semesters = {faceSpring()};
        // Ownership of the holder moves into the Locator; m_scholar is a borrowed pointer through
        // which tests edit the record until TearDown removes it.
        m_scholar = Locator::put(std::move(holder), SharedTags::scholar);
        m_controller = std::make_unique<CalendarController>();
        m_state.setController(m_controller.get());
    }
    void TearDown() override
    {
        // The controller goes before the record it was created over. The clock is uninstalled
        // because m_clock dies with the fixture and the installed pointer would dangle.
        m_controller.reset();
        Locator::remove<ScholarHolder>(SharedTags::scholar);
        Clock::install(nullptr);
    }
    void at(QDate day, int hour = 10)
    {
        m_clock.set(DateTime::fromDateAndTime(day, QTime(hour, 0)));
    }
    // The ids of the first entry of each card of `weekday`, in block order.
    QStringList firstIds(const QVariantMap& face, int weekday) const
    {
        // All session ids of a card are joined with a plus, so one block holding A and B reads
        // "A+B" while two blocks give two strings. The week list is indexed directly by weekday,
        // so it must have that entry even when the state is "none" and there are no cards.
        QStringList ids;
        for (const QVariant& card : face.value(QStringLiteral("week")).toList().at(weekday).toList()) {
            QStringList names;
            for (const QVariant& s : card.toMap().value(QStringLiteral("sessions")).toList()) {
                names.append(s.toMap().value(QStringLiteral("id")).toString());
            }
            ids.append(names.join(QLatin1Char('+')));
        }
        return ids;
    }

    ManualClock m_clock;
    ScholarHolder* m_scholar = nullptr;
    std::unique_ptr<CalendarController> m_controller;
    ScheduleViewState m_state;
};

TEST_F(ScheduleFace, ShowsTheHalfTheDayFallsInTheNoticeBeforeAndNothingAfter)
{
    struct Case {
        QDate day;
        const char* state;
        bool firstHalf;
        const char* notice;
        QStringList monday;
    };
    // Both edges of each half are covered: day 55 still shows the first half, day 56 the second.
    // Ten days early the face already carries the first half's cards; one day after the end Monday
    // is empty and firstHalf reads true.
    const Case cases[] = {
        {kFaceFirst, "running", true, "", {QStringLiteral("SPRING")}},
        {kFaceFirst.addDays(55), "running", true, "", {QStringLiteral("SPRING")}},
        {kFaceFirst.addDays(56), "running", false, "", {QStringLiteral("SUMMER")}},
        {kFaceLast, "running", false, "", {QStringLiteral("SUMMER")}},
        {kFaceFirst.addDays(-10), "before", true, "新学期 3 月 2 日开始，下面是它的课表", {QStringLiteral("SPRING")}},
        {kFaceLast.addDays(1), "none", true, "", {}},
    };
    for (const Case& c : cases) {
        at(c.day);
        const QVariantMap face = m_state.build(520);
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(face.value(QStringLiteral("state")).toString(), QString::fromLatin1(c.state));
        EXPECT_EQ(face.value(QStringLiteral("firstHalf")).toBool(), c.firstHalf);
        EXPECT_EQ(face.value(QStringLiteral("notice")).toString(), QString::fromUtf8(c.notice));
        EXPECT_EQ(firstIds(face, 1), c.monday);
    }
}

TEST_F(ScheduleFace, FollowsTheStudentRecordAndReadsTheClockAtEachBuild)
{
    at(kFaceFirst.addDays(55));
    const int before = m_state.revision();
    // Only growth of the revision is checked, so a refresh may raise it by more than one.
    m_scholar->refresh();
    EXPECT_GT(m_state.revision(), before);
    EXPECT_TRUE(m_state.build(520).value(QStringLiteral("firstHalf")).toBool());
    // There is no refresh here: moving the clock by one day must be enough for the next build to
    // switch halves.
    at(kFaceFirst.addDays(56));
    EXPECT_FALSE(m_state.build(520).value(QStringLiteral("firstHalf")).toBool());
    m_scholar->value().semesters.clear();
    m_scholar->refresh();
    EXPECT_EQ(m_state.build(520).value(QStringLiteral("state")).toString(), QStringLiteral("none"));
}

TEST_F(ScheduleFace, DayColumnsAreTheTimetableBlocksAtTheColumnsOwnHeight)
{
    at(kFaceFirst);
    // At 650 for thirteen rows a row is 50 high, so periods 3 to 4 start at 2 × 50 = 100 and are
    // 100 high.
    const double c = 650;
    const QVariantMap face = m_state.build(c);
    const QVariantList monday = face.value(QStringLiteral("week")).toList().at(1).toList();
    ASSERT_EQ(monday.size(), 1);
    const QVariantMap card = monday.first().toMap();
    EXPECT_EQ(card.value(QStringLiteral("first")).toInt(), 3);
    EXPECT_EQ(card.value(QStringLiteral("last")).toInt(), 4);
    EXPECT_DOUBLE_EQ(card.value(QStringLiteral("top")).toDouble(), 2 * c / 13);
    EXPECT_DOUBLE_EQ(card.value(QStringLiteral("height")).toDouble(), 2 * c / 13);

    // A and B share period 2 and become one card from 1 to 3, while the two C sessions merge into
    // one entry with the union 6, 7, 8.
    EXPECT_EQ(firstIds(face, 2), (QStringList{QStringLiteral("A+B"), QStringLiteral("C"), QStringLiteral("LATE")}));
    const QVariantList tuesday = face.value(QStringLiteral("week")).toList().at(2).toList();
    const QVariantMap chained = tuesday.at(0).toMap();
    EXPECT_EQ(chained.value(QStringLiteral("first")).toInt(), 1);
    EXPECT_EQ(chained.value(QStringLiteral("last")).toInt(), 3);
    const QVariantMap same = tuesday.at(1).toMap();
    EXPECT_EQ(same.value(QStringLiteral("sessions")).toList().first().toMap().value(QStringLiteral("time")).toList(),
              (QVariantList{6, 7, 8}));
    // Past period 13: the top stays, the card reaches below the column (which cuts it).
    const QVariantMap late = tuesday.at(2).toMap();
    // Period 12 starts at 11 × 50 = 550 and three rows add 150, so the card ends at 700, 50 below
    // the column.
    EXPECT_DOUBLE_EQ(late.value(QStringLiteral("top")).toDouble(), 11 * c / 13);
    EXPECT_DOUBLE_EQ(late.value(QStringLiteral("height")).toDouble(), 3 * c / 13);
    // The semester's own sessions are untouched.
    EXPECT_EQ(m_scholar->value().semesters.first().sessions.at(4)->time, (QList<int>{6, 7}));
    for (int d = 3; d <= 7; ++d) {
        EXPECT_TRUE(face.value(QStringLiteral("week")).toList().at(d).toList().isEmpty()) << d;
    }
}

TEST(ScheduleViewModel, GridHeightIsClampedAndPeriodStartsAreTheThirteenRows)
{
    // The height is the available space less 88, held between 380 and 900: 469 gives 381 and 600
    // gives 512, while 300 would give 212 and is raised to 380.
    const std::pair<double, double> cases[] = {{0, 380}, {300, 380}, {468, 380}, {469, 381},
                                               {600, 512}, {988, 900}, {2400, 900}};
    for (const auto& [available, height] : cases) {
        EXPECT_DOUBLE_EQ(ScheduleViewModel::gridHeight(available), height) << available;
    }
    const QStringList& starts = ScheduleViewModel::periodStarts();
    ASSERT_EQ(starts.size(), 13);
    EXPECT_EQ(starts.first(), QStringLiteral("08:00"));
    // The index is one less than the period, so 5 is the sixth row and 10 the eleventh.
    EXPECT_EQ(starts.at(5), QStringLiteral("13:25"));
    EXPECT_EQ(starts.at(10), QStringLiteral("18:50"));
    EXPECT_EQ(starts.last(), QStringLiteral("20:30"));
    EXPECT_EQ(ScheduleViewModel::beforeNotice(QDate(2025, 9, 14)), QStringLiteral("新学期 9 月 14 日开始，下面是它的课表"));
}

}  // namespace
