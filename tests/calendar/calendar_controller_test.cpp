/*
 * Exercises a calendar controller from outside: how it joins classes and tasks into lists per day,
 * names the semester and week, switches faces, and folds and pages the grid. The fixture installs
 * a clock and a timer source that move only by hand, and puts an empty ScholarHolder and TaskList
 * into Locator. Tests fill those two, start a controller and compare its answers with plain
 * strings. Data edited in place once the controller runs is followed by refresh() before the next
 * query.
 */
#include "common/qt_print.h"
#include "mod/task/calendar_day_markers.h"
#include "page/calendar/calendar_controller.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

// Run under Asia/Shanghai and Europe/Berlin: the spring semester below holds Berlin's change to
// summer time (2026-03-29).

namespace {

DateTime calendarAt(int y, int m, int d, int h = 0, int min = 0)
{
    return DateTime::local(y, m, d, h, min);
}

std::string day8(QDate d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

const QDate kFirst(2026, 3, 2);  // the first Monday of the spring semester
// Sixteen weeks are 112 days with both ends counted, hence the offset of 111.
const QDate kLast = kFirst.addDays(111);  // its last Sunday, 2026-06-21

// A class held every Monday of the semester: odd and even weeks and both halves are all switched
// on. Turning any of them off would lower the event count the tests expect.
SessionPtr mondayClass(const QString& id, const QString& name)
{
    Session s = Session::empty();
    s.id = id;
    s.name = name;
    s.teacher = QStringLiteral("赵老师");
    s.location = QStringLiteral("松涛南7-101");
    s.day = 1;
    // These numbers index the sessionTime table in spring(), whose entry 0 is empty, so counting
    // starts at 1.
    s.time = {1, 2};
    s.oddWeek = true;
    s.evenWeek = true;
    s.firstHalf = true;
    s.secondHalf = true;
    return makeSession(s);
}

// A sixteen-week spring semester with two classes in the same Monday slot (08:00 - 09:35).
Semester spring()
{
    Semester s(QStringLiteral("2025-2026春夏"));
    // The four startEnd dates bound two halves of 56 days that meet without a gap: 2026-03-02 to
    // 2026-04-26, then 2026-04-27 to 2026-06-21. Sessions 1 and 2 together run from 08:00 to
    // 09:35.
    const Json cfg = {
        {"startEnd", {day8(kFirst), day8(kFirst.addDays(55)), day8(kLast.addDays(-55)), day8(kLast)}},
        {"sessionTime", Json::parse(R"([[], ["08:00", "08:45"], ["08:50", "09:35"]])")}};
    s.addKvuCalendar(cfg);
    s.sessions.append(mondayClass(QStringLiteral("MATH1"), QStringLiteral("高等数学")));
    s.sessions.append(mondayClass(QStringLiteral("PHYS1"), QStringLiteral("大学物理")));
    return s;
}

// The uid doubles as the summary, so the names a test compares also identify the task. For a task
// that is a single moment, callers pass the same start and end.
Task calendarTask(const QString& uid, TaskType type, DateTime start, DateTime end, TaskStatus status = TaskStatus::running)
{
    Task t(end, end, start);
    t.uid = uid;
    t.summary = uid;
    t.type = type;
    t.status = status;
    return t;
}

// The prefix records which alternative the entry holds, so a comparison of names also checks
// whether an item came back as a Period (P:) or as a Task (T:).
QString nameOf(const DayEntry& entry)
{
    if (const Period* p = std::get_if<Period>(&entry)) {
        return QStringLiteral("P:") + p->summary;
    }
    return QStringLiteral("T:") + std::get<Task>(entry).summary;
}

QStringList namesOf(const QList<DayEntry>& entries)
{
    QStringList names;
    for (const DayEntry& e : entries) {
        names.append(nameOf(e));
    }
    return names;
}

class CalendarControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        scholar = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
        tasks = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    }
    // Locator is emptied first, while the timer source and clock are still installed, because a
    // registered controller runs its tick on them.
    void TearDown() override
    {
        Locator::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Registers through the same entry point each time. A test that wants its data seen without a
    // refresh() must fill scholar and tasks before calling this.
    CalendarController& start()
    {
        return CalendarController::registerController(std::make_unique<CalendarController>());
    }

    // Now is Monday noon in the second week of spring(). The clock must stay declared above
    // timers, since members are initialised in order of declaration and timers is built on it.
    ManualClock clock{calendarAt(2026, 3, 9, 12)};
    ManualTimerSource timers{clock};
    ScholarHolder* scholar = nullptr;
    TaskList* tasks = nullptr;
};

TEST_F(CalendarControllerTest, DayQueriesJoinTheTimetableAndTheTaskList)
{
    scholar->value().semesters = {spring()};
    // A past occurrence that names its origin in fromUid. It is expected among the periods, with
    // fromUid carried over.
    Task copy = calendarTask(QStringLiteral("过去的晨跑"), TaskType::fixedlegacy, calendarAt(2026, 3, 9, 9), calendarAt(2026, 3, 9, 10));
    copy.fromUid = QStringLiteral("晨跑");
    // The order here differs from the expected one on purpose, so the result shows real sorting.
    // Completed and deleted tasks and the memo must not appear on the day at all.
    tasks->assign({
        calendarTask(QStringLiteral("交报告"), TaskType::deadline, calendarAt(2026, 3, 9, 18), calendarAt(2026, 3, 9, 18)),
        calendarTask(QStringLiteral("晨读"), TaskType::fixed, calendarAt(2026, 3, 9, 7, 30), calendarAt(2026, 3, 9, 8)),
        calendarTask(QStringLiteral("已完成的活动"), TaskType::fixed, calendarAt(2026, 3, 9, 6), calendarAt(2026, 3, 9, 7),
             TaskStatus::completed),
        copy,
        calendarTask(QStringLiteral("早交的作业"), TaskType::deadline, calendarAt(2026, 3, 9, 8), calendarAt(2026, 3, 9, 8)),
        calendarTask(QStringLiteral("已完成的作业"), TaskType::deadline, calendarAt(2026, 3, 9, 9), calendarAt(2026, 3, 9, 9),
             TaskStatus::completed),
        calendarTask(QStringLiteral("已删除的作业"), TaskType::deadline, calendarAt(2026, 3, 9, 9), calendarAt(2026, 3, 9, 9),
             TaskStatus::deleted),
        calendarTask(QStringLiteral("备忘"), TaskType::memo, calendarAt(2026, 3, 9, 9), calendarAt(2026, 3, 9, 9)),
    });
    CalendarController& c = start();
    // The index counts days, not classes: two classes on sixteen Mondays make 32 periods but only
    // 16 entries.
    EXPECT_EQ(c.events().value().size(), 16) << "one Monday a week for sixteen weeks";

    // Periods come first, by start time (07:30, 08:00, 08:00, 09:00), then tasks with a deadline
    // (08:00, 18:00). The 08:00 deadline therefore follows the 09:00 period. The two classes that
    // start together keep their order in the semester.
    const QStringList expected{QStringLiteral("P:晨读"), QStringLiteral("P:高等数学"), QStringLiteral("P:大学物理"),
                               QStringLiteral("P:过去的晨跑"), QStringLiteral("T:早交的作业"),
                               QStringLiteral("T:交报告")};
    const QDate monday(2026, 3, 9);
    EXPECT_EQ(namesOf(c.getMarkersForDay(monday)), expected);
    // The grid hands over the day's calendar fields in UTC: read as they stand, never converted
    // (23:30 UTC is the next day in Shanghai, 00:30 in Berlin).
    EXPECT_EQ(namesOf(c.getMarkersForDay(QDateTime(monday, QTime(23, 30), Qt::UTC))), expected);
    EXPECT_EQ(namesOf(calendarEventsOfDay(monday)), expected);

    const QList<Period> events = c.getEventsForDay(monday);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[1].startTime, calendarAt(2026, 3, 9, 8));
    EXPECT_EQ(events[2].startTime, calendarAt(2026, 3, 9, 8));
    EXPECT_EQ(events[1].type, PeriodType::classes);
    EXPECT_EQ(events[3].fromUid, QStringLiteral("晨跑"));
    EXPECT_TRUE(c.getMarkersForDay(QDate(2026, 3, 10)).isEmpty());

    // The task list changes: the next query sees it.
    tasks->add(calendarTask(QStringLiteral("晚交的作业"), TaskType::remind, calendarAt(2026, 3, 9, 21), calendarAt(2026, 3, 9, 21)));
    EXPECT_EQ(namesOf(c.getMarkersForDay(monday)).last(), QStringLiteral("T:晚交的作业"));
    // Index 1 is 晨读, so completing it takes the day from four periods to three.
    tasks->at(1).status = TaskStatus::completed;
    tasks->refresh();
    EXPECT_EQ(c.getEventsForDay(monday).size(), 3);

    // The record changes: the index is rebuilt once and its observers told once.
    int notices = 0;
    QObject::connect(&c.events(), &HolderBase::changed, [&notices] { ++notices; });
    scholar->value().semesters.clear();
    scholar->refresh();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(c.events().isEmpty());
    EXPECT_EQ(namesOf(c.getMarkersForDay(monday)),
              (QStringList{QStringLiteral("P:过去的晨跑"), QStringLiteral("T:早交的作业"), QStringLiteral("T:交报告"),
                           QStringLiteral("T:晚交的作业")}));
}

TEST_F(CalendarControllerTest, SemesterNamesFollowTheLocalDate)
{
    CalendarController& c = start();
    // The holder exists but has no semesters yet, so the fallback texts are expected rather than a
    // failure.
    EXPECT_EQ(c.getDisplayedSemester(), nullptr);
    EXPECT_EQ(c.getCurrentSemesterDisplayName(), QStringLiteral("无学期信息"));
    EXPECT_EQ(c.dayDescription(QDateTime(QDate(2026, 3, 9), QTime(10, 0))), QStringLiteral("考试周/假期"));

    scholar->value().semesters = {spring()};
    scholar->refresh();
    struct Case {
        DateTime now;
        const char* displayName;
        const char* today;
    };
    // Weeks count from the start of their own half. 2026-06-14 is 48 days after 2026-04-27, and 48
    // / 7 + 1 gives week 7; 2026-06-21 is 55 days after it, which gives week 8.
    const std::vector<Case> cases{
        {calendarAt(2026, 2, 27, 10), "未开学 · 25-26春夏 春学期", "考试周/假期"},
        {calendarAt(2026, 3, 2, 0, 5), "25-26春夏 春学期", "春一周"},
        // The first Monday after Berlin's clock change: 28 whole days, not 27 and 23 hours.
        {calendarAt(2026, 3, 30, 0, 30), "25-26春夏 春学期", "春五周"},
        {calendarAt(2026, 6, 14, 10), "25-26春夏 夏学期", "夏七周"},  // the Sunday before the last
        {calendarAt(2026, 6, 21, 23), "25-26春夏 夏学期", "夏八周"},  // the last Sunday, still current
        {calendarAt(2026, 6, 22, 0, 1), "无学期信息", "考试周/假期"},
    };
    for (const Case& k : cases) {
        // Only the clock moves between cases and nothing is refreshed, so the names have to follow
        // the current time when asked.
        clock.set(k.now);
        SCOPED_TRACE(k.now.toIso8601String().toStdString());
        EXPECT_EQ(c.getCurrentSemesterDisplayName(), QString::fromUtf8(k.displayName));
        // The selected day after "今天": today's date at the current time of day.
        EXPECT_EQ(c.dayDescription(k.now.toQDateTime()), QString::fromUtf8(k.today));
    }
    clock.set(calendarAt(2026, 6, 21, 23));
    // An ASSERT, because the next two lines dereference the pointer.
    ASSERT_NE(c.getCurrentSemester(), nullptr);
    EXPECT_FALSE(c.isFirstHalfSemester(*c.getCurrentSemester()));
    EXPECT_FALSE(c.isBeforeSemester(*c.getCurrentSemester()));
}

TEST_F(CalendarControllerTest, FacesAndTheUpcomingTick)
{
    CalendarController& c = start();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::upcoming);
    EXPECT_EQ(c.faceKey().value(), QStringLiteral("upcoming"));

    // Two schedule toggles return to the face shown before, also right after start.
    c.toggleViewMode();
    EXPECT_TRUE(c.isScheduleMode());
    c.toggleViewMode();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::upcoming);

    // The tick counts every 20 s, only on the upcoming face.
    timers.advance(19s);
    EXPECT_EQ(c.upcomingTick().value(), 0);
    timers.advance(1s);
    EXPECT_EQ(c.upcomingTick().value(), 1);

    // The calendar face opens unfolded.
    c.setFolded(true);
    c.toggleUpcoming();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::calendar);
    EXPECT_EQ(c.faceKey().value(), QStringLiteral("calendar"));
    EXPECT_EQ(c.calendarFormat().value(), CalendarFormat::month);
    // Sixty seconds would be three ticks on the upcoming face; here the count must stand still.
    timers.advance(60s);
    EXPECT_EQ(c.upcomingTick().value(), 1);

    c.setFolded(true);
    c.toggleViewMode();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::schedule);
    // The schedule lies over another face, and faceKey keeps naming the one underneath.
    EXPECT_EQ(c.faceKey().value(), QStringLiteral("calendar"));
    timers.advance(60s);
    EXPECT_EQ(c.upcomingTick().value(), 1);
    c.toggleViewMode();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::calendar);
    // The grid was folded before the schedule opened, so coming back to the calendar face unfolds
    // it too.
    EXPECT_EQ(c.calendarFormat().value(), CalendarFormat::month);

    // toggleUpcoming from the schedule face goes to the upcoming face.
    c.toggleViewMode();
    c.toggleUpcoming();
    EXPECT_EQ(c.viewMode().value(), CalendarViewMode::upcoming);
    EXPECT_EQ(c.faceKey().value(), QStringLiteral("upcoming"));
    timers.advance(20s);
    EXPECT_EQ(c.upcomingTick().value(), 2);

    c.onClose();
    EXPECT_FALSE(c.isTicking());
    timers.advance(60s);
    EXPECT_EQ(c.upcomingTick().value(), 2);
}

TEST_F(CalendarControllerTest, FoldRelayAndPaging)
{
    CalendarController& c = start();
    int formatNotices = 0;
    QObject::connect(&c, &CalendarController::calendarFormatChanged, [&formatNotices] { ++formatNotices; });
    auto notice = [](const char* kind, double delta, double offset) {
        return QVariantMap{{"kind", kind}, {"vertical", true}, {"byDrag", true}, {"delta", delta}, {"offset", offset}};
    };
    // Pulls within one drag add up: 20 leaves the month, a further 10 makes 30 and folds to the
    // week. The pull of -30 then unfolds in one step, not offset by the earlier 30. The handler
    // returns false even when it changes the format.
    EXPECT_FALSE(c.handleDayListScroll(QVariantMap{{"kind", "start"}, {"byDrag", true}}));
    EXPECT_FALSE(c.handleDayListScroll(notice("overscroll", 20, 0)));
    EXPECT_EQ(c.calendarFormat().value(), CalendarFormat::month);
    EXPECT_FALSE(c.handleDayListScroll(notice("overscroll", 10, 0)));
    EXPECT_EQ(c.calendarFormat().value(), CalendarFormat::week);
    EXPECT_FALSE(c.handleDayListScroll(notice("overscroll", -30, 0)));
    EXPECT_EQ(c.calendarFormat().value(), CalendarFormat::month);
    EXPECT_EQ(formatNotices, 2);
    c.setFolded(false);
    EXPECT_EQ(formatNotices, 2) << "no notice when the format already has that value";

    // Paging: months from the 31st, weeks keeping the time, kept within the grid's days.
    c.focusedDay().set(calendarAt(2026, 1, 31, 10));
    c.shiftFocused(1);
    // Month paging shortens the 31st to the last day of February and lands on midnight, dropping
    // the 10:00.
    EXPECT_EQ(c.focusedDay().value(), calendarAt(2026, 2, 28));
    c.setFolded(true);
    c.shiftFocused(-1);
    EXPECT_EQ(c.focusedDay().value(), calendarAt(2026, 2, 21));
    c.focusedDay().set(calendarAt(2022, 9, 3, 10));
    c.shiftFocused(-1);
    // A week back from 2022-09-03 would be 2022-08-27, before the grid's first day, so the date
    // stops at 2022-09-01 and the time stays 10:00.
    EXPECT_EQ(c.focusedDay().value(), calendarAt(2022, 9, 1, 10));
    c.setFolded(false);
    c.focusedDay().set(calendarAt(2030, 12, 15, 10));
    c.shiftFocused(1);
    // January 2031 lies past the grid's end, so the month step stops on its last day.
    EXPECT_EQ(c.focusedDay().value(), calendarAt(2030, 12, 31));
    EXPECT_EQ(c.selectedDay().value(), calendarAt(2026, 3, 9, 12)) << "paging leaves the selected day";
}

TEST_F(CalendarControllerTest, TheFirstRegistrationStaysAndServesTheDateTimeSheet)
{
    CalendarController& first = start();
    CalendarController& again = start();
    // The second controller handed over is not kept; the caller gets the one already registered.
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(Locator::tryFind<CalendarDayMarkers>(), static_cast<CalendarDayMarkers*>(&first));
    EXPECT_TRUE(first.isTicking());

    // Without the shared values the controller reads nothing and never fails.
    Locator::reset();
    CalendarController lonely;
    // Called by hand because this controller is never registered.
    lonely.onInit();
    EXPECT_TRUE(lonely.getMarkersForDay(QDate(2026, 3, 9)).isEmpty());
    EXPECT_EQ(lonely.getCurrentSemesterDisplayName(), QStringLiteral("无学期信息"));
    // Empty although lonely is alive: the free function depends on what is registered in Locator,
    // not on any existing controller.
    EXPECT_TRUE(calendarEventsOfDay(QDate(2026, 3, 9)).isEmpty());
}

}  // namespace
