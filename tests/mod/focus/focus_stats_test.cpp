/*
 * Checks the focus statistics against figures worked out by hand, from day, week and month
 * boundaries up to the texts of the statistics page. Small builders turn a start time and an
 * amount of work into sessions, which go through FocusStats or buildFocusStatsView, and the rows
 * that come back are compared in order. The boundary tests run once per time zone, because a day
 * of 23 or 25 hours breaks arithmetic that takes 24 for granted. A rule that runs through the
 * expectations is that a session without work adds no time, rounds or habit figures. The last test
 * holds two readers of the device label table to the same answer.
 */
#include "common/qt_print.h"

#include "mod/focus/focus_stats.h"
#include "mod/focus/focus_stats_view.h"
#include "model/focus_device.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace std::chrono;

namespace {

// Runs each test body under the zone named by the parameter. The zone has to be set before the
// body builds its first local DateTime, hence SetUp, and it is released in TearDown so that it
// does not reach later tests.
class FocusPeriodTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { m_zone.emplace(GetParam()); }
    void TearDown() override { m_zone.reset(); }
    std::optional<ScopedTimeZone> m_zone;
};

INSTANTIATE_TEST_SUITE_P(Zones, FocusPeriodTest,
                         ::testing::Values("Asia/Shanghai", "Europe/Berlin", "Asia/Jerusalem"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain a slash, so only the part after it is
                             // kept: "Asia/Shanghai" becomes "Shanghai". A name without a slash
                             // would be kept whole, since npos + 1 wraps to 0.
                             return std::string(info.param).substr(std::string(info.param).find('/') + 1);
                         });

// Only the start and the worked time differ between these sessions. They all share one uid and
// have no task and an empty label, so they suit the period sums but not the splits by label.
FocusSession session(const DateTime& start, minutes worked)
{
    FocusSession s(QStringLiteral("u"), std::nullopt, QString(), start, 25, 5, std::nullopt);
    s.focusedTime = worked;
    return s;
}

using FocusStats::dayOf;
using FocusStats::nextDayOf;
using FocusStats::startOfMonth;
using FocusStats::startOfWeek;

}  // namespace

// Guards the other tests of this fixture: if the zone did not take hold, they would run three
// times in the machine's own zone and could pass without meeting a clock change. Shanghai has the
// same offset in January and July, the other two gain an hour.
TEST_P(FocusPeriodTest, ZoneIsInEffect)
{
    const int winter = DateTime::local(2024, 1, 15, 12).toQDateTime().offsetFromUtc();
    const int summer = DateTime::local(2024, 7, 15, 12).toQDateTime().offsetFromUtc();
    // Copied to a std::string so that == below compares text; two const char pointers would be
    // compared by address.
    const std::string zone = GetParam();
    EXPECT_EQ(winter, zone == "Europe/Berlin" ? 3600 : zone == "Asia/Jerusalem" ? 7200 : 8 * 3600);
    EXPECT_EQ(summer, zone == "Europe/Berlin" ? 7200 : zone == "Asia/Jerusalem" ? 10800 : 8 * 3600);
}

TEST_P(FocusPeriodTest, BoundariesFallOnMidnight)
{
    // Jerusalem moves its clocks on Friday 29 March 2024, Berlin on Sunday 31 March: every day of
    // that week starts its week on Monday 25 March at 00:00.
    const DateTime monday = DateTime::local(2024, 3, 25);
    for (int day = 25; day <= 31; ++day) {
        SCOPED_TRACE(day);
        // Late in the evening, so that on a day with a clock change the time lies after the change
        // while the expected midnight lies before it.
        const DateTime t = DateTime::local(2024, 3, day, 23, 30);
        EXPECT_EQ(startOfWeek(t), monday);
        EXPECT_EQ(dayOf(t), DateTime::local(2024, 3, day));
        EXPECT_EQ(startOfMonth(t), DateTime::local(2024, 3, 1));
        EXPECT_EQ(nextDayOf(t), DateTime::local(2024, 3, day).addDays(1));
        // The line above takes its expected value from addDays, so midnight is checked here on its
        // own. Adding 24 hours to the start of Berlin's 23-hour 31 March would give 01:00.
        EXPECT_EQ(nextDayOf(t).hour(), 0);
    }
    // The week of a Monday is that day.
    EXPECT_EQ(startOfWeek(DateTime::local(2024, 10, 28, 0, 0)), DateTime::local(2024, 10, 28));
    EXPECT_EQ(startOfWeek(DateTime::local(2024, 10, 28, 9, 15)), dayOf(DateTime::local(2024, 10, 28, 9, 15)));
    // Berlin's 25-hour Sunday, 27 October 2024, and the week across it.
    const DateTime lateSunday = DateTime::local(2024, 10, 27, 23, 30);
    EXPECT_EQ(dayOf(lateSunday), DateTime::local(2024, 10, 27));
    // This time is 24.5 hours after midnight in Berlin. Midnight plus 24 hours would be 23:00 on
    // the same Sunday, before the session time it should enclose.
    EXPECT_EQ(nextDayOf(lateSunday), DateTime::local(2024, 10, 28));
    EXPECT_EQ(startOfWeek(lateSunday), DateTime::local(2024, 10, 21));
    EXPECT_EQ(startOfMonth(DateTime::local(2024, 11, 1, 0, 0)), DateTime::local(2024, 11, 1));
}

TEST_P(FocusPeriodTest, SessionsCountOnTheirStartDay)
{
    const DateTime day = DateTime::local(2024, 10, 27);
    const QList<FocusSession> list{
        session(DateTime::local(2024, 10, 27, 23, 30), 60min),  // counts on the 25-hour day
        session(DateTime::local(2024, 10, 26, 23, 30), 7min),   // 23:30–00:30 counts the day before
        session(DateTime::local(2024, 10, 28, 0, 0), 11min),    // the next day's first instant
        session(DateTime::local(2024, 10, 27, 0, 0), 0min),     // no work: not real
    };
    // The end of the range is exclusive: the 11 minutes that start exactly at the next midnight
    // stay out, and only the 60 remain.
    EXPECT_EQ(FocusStats::totalBetween(list, dayOf(day), nextDayOf(day)), 60min);
    EXPECT_EQ(FocusStats::totalBetween(list, DateTime::local(2024, 10, 26), DateTime::local(2024, 10, 27)), 7min);
    // The week starts on Monday 21 October, so Saturday's 7 minutes join Sunday's 60.
    EXPECT_EQ(FocusStats::totalBetween(list, startOfWeek(day), nextDayOf(day)), 67min);
    // Without a range all the work counts: 60 + 7 + 11 + 0.
    EXPECT_EQ(FocusStats::total(list), 78min);
}

namespace {

// The fuller builder, for tests that depend on uid, task, label, completion or rounds. Work is
// taken in microseconds so that cases below a second, such as 999ms, can be expressed.
FocusSession tagged(const char* uid, std::optional<QString> taskUid, const char* label, const DateTime& start,
                    microseconds worked, bool completed = true, std::int64_t rounds = 0)
{
    FocusSession s(QString::fromLatin1(uid), std::move(taskUid), QString::fromUtf8(label), start, 25, 5, std::nullopt);
    s.focusedTime = worked;
    s.completed = completed;
    s.rounds = rounds;
    return s;
}

// Flattens each row to "label=seconds/count", so that one comparison covers names, totals, counts
// and row order. Fractions of a second are cut off: one session of 40 minutes reads "=2400/1".
QStringList labelsOf(const QList<FocusLabelTotal>& rows)
{
    QStringList out;
    for (const FocusLabelTotal& r : rows) {
        out << r.label + QStringLiteral("=") + QString::number(duration_cast<seconds>(r.total).count()) + QStringLiteral("/")
                   + QString::number(r.count);
    }
    return out;
}

}  // namespace

// Every day of the weeks of both 2024 clock changes is one calendar day from midnight to
// midnight, and a session lands on the day it started, however late.
TEST_P(FocusPeriodTest, DailyGivesSevenMidnightsAcrossClockChanges)
{
    for (const int month : {3, 10}) {
        SCOPED_TRACE(month);
        const DateTime monday = month == 3 ? DateTime::local(2024, 3, 25) : DateTime::local(2024, 10, 21);
        QList<FocusSession> list;
        for (int i = 0; i < 7; ++i) {
            const QDate date = monday.date().addDays(i);
            // The amount differs per day, giving totals from 101 to 107 minutes, so a session
            // booked on a neighbouring day shows up as two wrong totals.
            list.append(session(DateTime::fromDateAndTime(date, QTime(23, 30)), minutes(i + 1)));  // 23:30–00:30
            list.append(session(DateTime::fromDateAndTime(date, QTime(0, 30)), 100min));
        }
        list.append(session(monday.addDays(7), 500min));  // the next Monday: outside
        // Noon is passed in, yet the first row must be that day's midnight, with the rows running
        // forward from there.
        const QList<FocusDayTotal> days = FocusStats::daily(list, monday.addSeconds(12 * 3600));
        // Fatal on a mismatch, because the loop below indexes seven rows.
        ASSERT_EQ(days.size(), 7);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(days[i].day, DateTime::local(monday.year(), monday.month(), monday.day()).addDays(i));
            EXPECT_EQ(days[i].day.hour(), 0);
            EXPECT_EQ(days[i].total, minutes(i + 1) + 100min);
        }
    }
}

// Splits one month's work three ways, with rows ordered by falling total. By label, the two free
// sessions merge after trimming (10 + 20 min = 1800 s), while both sessions of t-1 go under the
// older title (30 + 5 min = 2100 s) and stay apart from the free ones of the same name. The task
// with an empty label gets the fallback name 专注.
TEST(FocusSplitTest, LabelsTagsAndCourses)
{
    const DateTime month = DateTime::local(2024, 5, 1);
    const DateTime d = DateTime::local(2024, 5, 10, 9);
    // Newest first, as the store gives them.
    const QList<FocusSession> list{
        tagged("1", std::nullopt, " 看书 ", d + 5h, 10min),
        tagged("2", std::nullopt, "看书", d + 4h, 20min),
        tagged("3", QStringLiteral("t-1"), "看书", d + 3h, 30min),
        tagged("4", QStringLiteral("t-1"), "旧标题", d + 2h, 5min),
        tagged("5", QStringLiteral("t-2"), "", d + 1h, 40min),
        tagged("6", QStringLiteral("t-3"), "无标签", d, 1min),
        tagged("7", std::nullopt, "", d, 0min),                               // no work: nowhere
        tagged("8", std::nullopt, "上个月", DateTime::local(2024, 4, 30, 23, 59), 99min),  // before the month
    };
    // Free sessions share a trimmed key; a task is its own key, named after its oldest session.
    EXPECT_EQ(labelsOf(FocusStats::byLabel(list, month)),
              (QStringList{QStringLiteral("专注=2400/1"), QStringLiteral("旧标题=2100/2"), QStringLiteral("看书=1800/2"),
                           QStringLiteral("无标签=60/1")}));

    // Two tags each get the whole time; no tags, no task or a blank tag → 未打标签.
    const QHash<QString, QStringList> tags{{QStringLiteral("t-1"), {QStringLiteral("数学"), QStringLiteral(" 考试 ")}},
                                           {QStringLiteral("t-2"), {QStringLiteral("  ")}},
                                           {QStringLiteral("t-3"), {}}};
    // Untagged are sessions 1, 2, 5 and 6: 10 + 20 + 40 + 1 = 71 minutes, or 4260 s. As t-1 counts
    // in full under both its tags, the rows add up to 8460 s although the month holds only 6360 s
    // of work.
    EXPECT_EQ(labelsOf(FocusStats::byTag(list, month, tags)),
              (QStringList{QStringLiteral("未打标签=4260/4"), QStringLiteral("数学=2100/2"), QStringLiteral("考试=2100/2")}));

    // Course A gets sessions 1 and 4 (10 + 5 min = 900 s) and B gets session 3 (1800 s). Session 5
    // has an empty id and counts as having no course; sessions without a course get no row here,
    // unlike untagged ones in byTag.
    QList<FocusSession> withCourses = list;
    withCourses[0].courseId = QStringLiteral("A");
    withCourses[2].courseId = QStringLiteral("B");
    withCourses[3].courseId = QStringLiteral("A");
    withCourses[4].courseId = QString();
    withCourses[6].courseId = QStringLiteral("A");  // no work
    // Stands for the timetable lookup. An id it does not know still yields a name, so B's time
    // keeps its row.
    const auto names = [](const QString& id) { return id == QStringLiteral("A") ? QStringLiteral("数据结构") : QStringLiteral("已不在课表里的课程"); };
    EXPECT_EQ(labelsOf(FocusStats::byCourse(withCourses, month, names)),
              (QStringList{QStringLiteral("已不在课表里的课程=1800/1"), QStringLiteral("数据结构=900/2")}));
}

TEST(FocusSplitTest, HabitFigures)
{
    const DateTime d = DateTime::local(2024, 5, 10, 9);
    // Without sessions there is no average or rate, which is told apart from a real figure of
    // zero.
    EXPECT_EQ(FocusStats::averageRound({}), std::nullopt);
    EXPECT_EQ(FocusStats::completionRate({}), std::nullopt);
    // Ten minutes of work but no finished round: there is nothing to divide by, so again no
    // average.
    EXPECT_EQ(FocusStats::averageRound({tagged("a", std::nullopt, "x", d, 10min, true, 0)}), std::nullopt);

    const QList<FocusSession> list{
        tagged("a", std::nullopt, "x", d, 25min + 999ms, true, 1),
        tagged("b", std::nullopt, "x", d, 25min, false, 2),
        tagged("c", std::nullopt, "x", d, 1s, true, 0),
        tagged("d", std::nullopt, "x", d, 0s, false, 5),  // not real: counts nowhere
    };
    // 1 + 2 + 0; the five rounds of the session without work are left out.
    EXPECT_EQ(FocusStats::roundCount(list), 3);
    // Sessions b and d are both marked as not completed, but d has no work.
    EXPECT_EQ(FocusStats::interruptedCount(list), 1);
    // (25 min + 25 min + 1 s + 999 ms) in whole seconds, 3001, over 3 rounds.
    EXPECT_EQ(FocusStats::averageRound(list), seconds(1000));
    ASSERT_TRUE(FocusStats::completionRate(list));
    EXPECT_NEAR(*FocusStats::completionRate(list), 2.0 / 3.0, 1e-12);
}

// The page's figures: big numbers, the habits' texts, the week's bars and the device split,
// which alone counts sessions without work.
TEST(FocusStatsViewTest, FiguresAndTexts)
{
    const DateTime now = DateTime::local(2024, 5, 6, 21);  // a Monday
    QList<FocusSession> list{
        tagged("a", std::nullopt, "读", DateTime::local(2024, 5, 6, 8), 65min, true, 2),
        tagged("b", std::nullopt, "读", DateTime::local(2024, 5, 5, 23, 30), 12min, false, 0),
        tagged("c", std::nullopt, "写", DateTime::local(2024, 5, 4, 9), 45s, true, 1),
        tagged("z", std::nullopt, "空", DateTime::local(2024, 5, 6, 9), 0s, false, 0),
    };
    FocusStatsSources sources;
    // Only session a has a device, so b, c and the zero session z fall into the unlabelled row. No
    // tags are supplied either, which puts all the work under the untagged row.
    sources.deviceOf = [](const QString& uid) -> std::optional<QString> {
        if (uid == QStringLiteral("a")) {
            return QStringLiteral("手机");
        }
        return std::nullopt;
    };
    // The sessions built here carry no course id, so this lookup being present is not enough to
    // make a course card appear.
    sources.courseName = [](const QString&) { return QStringLiteral("已不在课表里的课程"); };
    const FocusStatsView v = buildFocusStatsView(list, now, sources);
    ASSERT_EQ(v.bigStats.size(), 3);
    // On a Monday the week is the day.
    EXPECT_EQ(v.bigStats[0].number, QStringLiteral("1"));
    EXPECT_EQ(v.bigStats[0].unit, QStringLiteral("1 小时 5 分"));
    EXPECT_EQ(v.bigStats[1].unit, v.bigStats[0].unit);
    // 65 min + 12 min + 45 s is 77 min 45 s; the odd seconds are dropped once minutes are shown.
    EXPECT_EQ(v.bigStats[2].unit, QStringLiteral("1 小时 17 分"));
    EXPECT_EQ(focusBigStat(QStringLiteral("x"), 12min).unit, QStringLiteral("12 分钟"));
    EXPECT_EQ(focusBigStat(QStringLiteral("x"), 45s).unit, QStringLiteral("45 秒"));
    EXPECT_EQ(focusBigStat(QStringLiteral("x"), 999ms).number, QStringLiteral("0"));
    // Less than one whole second reads as not started.
    EXPECT_EQ(focusBigStat(QStringLiteral("x"), 999ms).unit, QStringLiteral("还没开始"));

    EXPECT_TRUE(v.hasHabit);
    // Two of the three sessions with work were completed: 66.7 rounds up.
    EXPECT_EQ(v.completion, QStringLiteral("67%"));
    EXPECT_EQ(v.roundCount, QStringLiteral("3"));
    EXPECT_EQ(v.interruptedLine, QStringLiteral("有 1 次没有正常结束（App 被系统杀掉或中途退出），时长按最后记录结算"));

    // The bars are the seven days ending today, not the calendar week: index 6 is Monday 6 May and
    // index 0 is Tuesday 30 April.
    ASSERT_EQ(v.week.size(), 7);
    EXPECT_EQ(v.week[6].height, 80);
    // 65 / 60 = 1.08, shown with one decimal.
    EXPECT_EQ(v.week[6].label, QStringLiteral("1.1h"));
    EXPECT_EQ(v.week[5].label, QStringLiteral("12m"));
    // The longest day has height 80; the others get a base of 6 plus their share of the remaining
    // 74, here about 19.7.
    EXPECT_NEAR(v.week[5].height, 6 + 74.0 * 12 / 65, 1e-9);
    EXPECT_EQ(v.week[4].label, QStringLiteral("45s"));
    // 45 s is zero whole minutes, so the bar stays at the base height. Fractions of a minute would
    // have made it about 6.9.
    EXPECT_EQ(v.week[4].height, 6);
    EXPECT_EQ(v.week[6].weekday, QStringLiteral("一"));
    EXPECT_EQ(v.week[0].weekday, QStringLiteral("二"));
    EXPECT_EQ(focusBarLabel(90min), QStringLiteral("1.5h"));

    // Cards: targets, devices (with the zero session as a count), tags; no course card.
    QStringList titles;
    for (const auto& c : v.cards) {
        titles << c.title;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("本月专注对象"), QStringLiteral("本月按设备"), QStringLiteral("本月按标签")}));
    const auto& devices = v.cards[1];
    ASSERT_EQ(devices.rows.size(), 2);
    EXPECT_EQ(devices.rows[0].label, QStringLiteral("手机"));
    EXPECT_EQ(devices.rows[1].label, QStringLiteral("未标注"));
    // 12 min from b and 45 s from c, with the seconds dropped.
    EXPECT_EQ(devices.rows[1].value, QStringLiteral("12 分"));
    EXPECT_EQ(devices.line, QStringLiteral("同一条记录只会算在一台设备上；合计 1 小时 17 分"));
    const auto& tags = v.cards[2];
    EXPECT_EQ(tags.rows[0].label, QStringLiteral("#未打标签"));
    EXPECT_EQ(tags.rows[0].value, QStringLiteral("1 小时 17 分 · 3 次"));
    EXPECT_EQ(tags.overflow, QString());

    // The list: real sessions only.
    ASSERT_EQ(v.entries.size(), 3);
    EXPECT_EQ(v.entries[0].details, QStringLiteral("1 小时 5 分 · 2 轮 · 手机"));
    EXPECT_EQ(v.entries[1].date, QStringLiteral("5-5"));
    EXPECT_EQ(v.entries[1].time, QStringLiteral("23:30"));
    // Parts with nothing to say are left out: b has no rounds and no device, but its abnormal end
    // is noted.
    EXPECT_EQ(v.entries[1].details, QStringLiteral("12 分 · 未正常结束"));
    EXPECT_EQ(v.allTimeLine, QStringLiteral("累计 1 小时 17 分"));
    EXPECT_EQ(v.moreLine, QString());

    // Bars of the splits: whole minutes over the first row's, clamped.
    EXPECT_EQ(focusBarFill(30s, 10min), 0.02);
    EXPECT_EQ(focusBarFill(5min, 10min), 0.5);
    // The first row has zero whole minutes here, so there is no ratio to take and the result is
    // the lower bound.
    EXPECT_EQ(focusBarFill(5min, 59s), 0.02);

    // A zero-work session alone is not empty, but has no habits.
    const FocusStatsView onlyZero = buildFocusStatsView({list[3]}, now, sources);
    EXPECT_FALSE(onlyZero.empty);
    EXPECT_FALSE(onlyZero.hasHabit);
    EXPECT_TRUE(onlyZero.entries.isEmpty());
    EXPECT_TRUE(buildFocusStatsView({}, now, sources).empty);
}

// The statistics page picks the labels it shows out of the table in one pass: the same entries
// as the whole table gives, whatever the stored text holds.
TEST(FocusDeviceLabels, PickedLabelsAreThoseOfTheWholeTable)
{
    // The set leaves out c, which some texts contain, and includes d, which some lack, so both
    // filtering and absent keys are exercised.
    const QSet<QString> uids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")};
    // The texts cover plain tables, values that are not strings, a repeated key, a wanted key
    // found only inside a nested object, roots that are not objects, truncated JSON and empty
    // text.
    const char* const texts[] = {
        R"({"a":"电脑","b":"手机","c":"平板"})",
        R"({"a":"电脑","b":{"x":[1,2]},"d":7,"c":"平板"})",
        R"({"a":"电脑","a":"手机","b":"x","b":null})",
        R"({"c":{"a":"嵌套"},"d":"平板"})",
        R"(["a","b"])",
        R"("a")",
        R"({"a":"电脑")",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString stored = QString::fromUtf8(text);
        // The expected entries are filtered from labelsFromText rather than written out, so the
        // test pins the agreement of the two readers: a change to how one treats odd input must be
        // made in the other too.
        QMap<QString, QString> expected;
        const QMap<QString, QString> all = FocusDevice::labelsFromText(stored);
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            if (uids.contains(it.key())) {
                expected.insert(it.key(), it.value());
            }
        }
        EXPECT_EQ(FocusDevice::labelsAmongFromText(stored, uids), expected);
    }
    EXPECT_TRUE(FocusDevice::labelsAmongFromText(std::nullopt, uids).isEmpty());
}
