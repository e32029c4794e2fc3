// The calendar grid asks for the markers of every day cell it draws, right after the task list
// changed (every edit, every upkeep pass that changed something). Data: 6,000 timetable periods
// (four semesters of a full timetable) and 2,000 tasks of every kind: deadlines, reminders and
// memos, single activities, 150 repeating activities rolled forward to now (daily, every other
// day, weekly, on weekdays, monthly) and 450 past copies they left behind.
//
//   MonthPage  the 42 days of a month page          goal under 3 ms
//   Semester   every day of a sixteen-week semester goal under 8 ms
//   RefreshEvents  the per-date index of the periods goal under 5 ms
//   GridMonthPage  the grid model of a month page: every cell's markers, discs and colours
//
// Each against the direct scan (every task asked about every day) in the same run.

#include "design/uid_colors.h"
#include "mod/calendar/calendar_month_grid.h"
#include "mod/calendar/task_day_index.h"
#include "page/calendar/calendar_controller.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

const DateTime kCalendarNow = DateTime::local(2026, 3, 20, 10, 20);
const QDate kSpringFirst(2026, 3, 2);  // a Monday

std::string day8(QDate d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

// Sixteen weeks from `first`, five days of 19 sessions each, weekly: 1,520 periods.
Semester makeSemester(const QString& name, QDate first)
{
    Semester s(name);
    const QDate last = first.addDays(111);
    const Json cfg = {
        {"startEnd", {day8(first), day8(first.addDays(55)), day8(last.addDays(-55)), day8(last)}},
        {"sessionTime", Json::parse(R"([[], ["08:00", "08:45"], ["08:50", "09:35"], ["10:00", "10:45"],
            ["10:50", "11:35"], ["11:40", "12:25"], ["13:25", "14:10"], ["14:15", "15:00"], ["15:05", "15:50"],
            ["16:15", "17:00"], ["17:05", "17:50"], ["18:50", "19:35"], ["19:40", "20:25"]])")}};
    s.addKvuCalendar(cfg);
    for (int day = 1; day <= 5; ++day) {
        for (int k = 0; k < 19; ++k) {
            Session session = Session::empty();
            session.id = QStringLiteral("C%1-%2").arg(day).arg(k);
            session.name = QStringLiteral("课程 %1").arg(k);
            session.teacher = QStringLiteral("王老师");
            session.location = QStringLiteral("东%1-%2").arg(k).arg(100 + day);
            session.day = day;
            session.time = {1 + k % 12};
            session.oddWeek = session.evenWeek = session.firstHalf = session.secondHalf = true;
            s.sessions.append(makeSession(session));
        }
    }
    return s;
}

Task makeCalendarTask(int i, TaskType type, DateTime start, DateTime end)
{
    Task t(end, end, start);
    t.uid = QStringLiteral("task-%1").arg(i);
    t.summary = QStringLiteral("待办 %1").arg(i);
    t.description = QStringLiteral("说明 %1").arg(i);
    t.type = type;
    return t;
}

std::vector<Task> makeCalendarTasks()
{
    std::vector<Task> tasks;
    tasks.reserve(2000);
    const DateTime base = kCalendarNow.startOfDay();
    int i = 0;
    auto spread = [&base](int n, int span) { return base.addDays(n * 37 % (2 * span) - span); };
    for (int n = 0; n < 500; ++n, ++i) {  // deadlines over ±120 days
        const DateTime end = spread(n, 120).addSeconds((8 + n % 14) * 3600 + (n % 4) * 900);
        Task t = makeCalendarTask(i, TaskType::deadline, end, end);
        t.status = n % 20 == 0 ? TaskStatus::completed : n % 20 == 1 ? TaskStatus::deleted
                 : n % 20 == 2 ? TaskStatus::failed : TaskStatus::running;
        tasks.push_back(t);
    }
    for (int n = 0; n < 200; ++n, ++i) {  // reminders
        const DateTime end = spread(n + 7, 90).addSeconds((7 + n % 15) * 3600);
        tasks.push_back(makeCalendarTask(i, TaskType::remind, end, end));
    }
    for (int n = 0; n < 100; ++n, ++i) {  // memos
        const DateTime end = spread(n + 3, 60).addSeconds(9 * 3600);
        tasks.push_back(makeCalendarTask(i, TaskType::memo, end, end));
    }
    for (int n = 0; n < 600; ++n, ++i) {  // single activities, some over several days
        const DateTime start = spread(n + 11, 120).addSeconds((8 + n % 12) * 3600);
        const DateTime end = n % 20 == 0 ? start.addDays(2) : start + std::chrono::hours(1 + n % 3);
        Task t = makeCalendarTask(i, TaskType::fixed, start, end);
        t.status = n % 10 == 0 ? TaskStatus::completed : end < kCalendarNow ? TaskStatus::outdated : TaskStatus::running;
        tasks.push_back(t);
    }
    // Repeating activities rolled forward to their next occurrence, each leaving three past copies.
    const TaskRepeatType repeats[] = {TaskRepeatType::days, TaskRepeatType::days, TaskRepeatType::days,
                                      TaskRepeatType::weekday, TaskRepeatType::month};
    for (int n = 0; n < 150; ++n) {
        const DateTime start = base.addDays(n % 3).addSeconds((7 + n % 13) * 3600);
        Task t = makeCalendarTask(i++, TaskType::fixed, start, start + 90min);
        t.repeatType = repeats[n % 5];
        t.repeatPeriod = n % 5 == 0 ? 1 : n % 5 == 1 ? 2 : n % 5 == 2 ? 7 : 1;
        t.repeatEndsTime = n % 4 == 0 ? base.addDays(60) : Task::endlessRepeatEnd();
        tasks.push_back(t);
        for (int k = 1; k <= 3; ++k) {
            Task copy = makeCalendarTask(i++, TaskType::fixedlegacy, start.addDays(-7 * k), start.addDays(-7 * k) + 90min);
            copy.fromUid = t.uid;
            copy.status = TaskStatus::outdated;
            tasks.push_back(copy);
        }
    }
    return tasks;
}

// The markers of a day by asking every task (the controller's answer without its index).
QList<DayEntry> scanMarkers(const CalendarController& c, const std::vector<Task>& tasks, QDate day)
{
    QList<Period> events;
    if (const QList<Period>* stored = const_cast<CalendarController&>(c).events().on(day)) {
        events = *stored;
    }
    events.append(TaskDayIndex::scanActivityPeriods(tasks, day));
    std::stable_sort(events.begin(), events.end(),
                     [](const Period& a, const Period& b) { return a.startTime < b.startTime; });
    QList<DayEntry> markers;
    for (const Period& p : events) {
        markers.append(p);
    }
    for (const Task& t : TaskDayIndex::scanDeadlines(tasks, day)) {
        markers.append(t);
    }
    return markers;
}

struct World {
    ManualClock clock{kCalendarNow};
    ManualTimerSource timers{clock};
    ScholarHolder* scholar = nullptr;
    TaskList* tasks = nullptr;
    CalendarController* controller = nullptr;

    World()
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        scholar = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
        scholar->value().semesters = {makeSemester(QStringLiteral("2025-2026春夏"), kSpringFirst),
                                      makeSemester(QStringLiteral("2025-2026秋冬"), QDate(2025, 9, 8)),
                                      makeSemester(QStringLiteral("2024-2025春夏"), QDate(2025, 2, 24)),
                                      makeSemester(QStringLiteral("2024-2025秋冬"), QDate(2024, 9, 9))};
        tasks = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        tasks->assign(makeCalendarTasks());
        controller = &CalendarController::registerController(std::make_unique<CalendarController>());
    }
    // The controller's timer belongs to the timer source: both go before the source does.
    ~World()
    {
        Locator::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
};

World& world()
{
    static World w;
    return w;
}

// The Monday-first month page of March 2026: 23 February to 5 April.
std::vector<QDate> monthPage()
{
    std::vector<QDate> days;
    for (QDate d(2026, 2, 23); days.size() < 42; d = d.addDays(1)) {
        days.push_back(d);
    }
    return days;
}

std::vector<QDate> semesterDays()
{
    std::vector<QDate> days;
    for (QDate d = kSpringFirst; d <= kSpringFirst.addDays(111); d = d.addDays(1)) {
        days.push_back(d);
    }
    return days;
}

void markersAfterChange(benchmark::State& state, const std::vector<QDate>& days, bool scan)
{
    World& w = world();
    std::size_t count = 0;
    for (auto _ : state) {
        w.tasks->refresh();  // the list changed: the index starts again
        for (const QDate& day : days) {
            const QList<DayEntry> markers =
                scan ? scanMarkers(*w.controller, w.tasks->items(), day) : w.controller->getMarkersForDay(day);
            count = static_cast<std::size_t>(markers.size());
            benchmark::DoNotOptimize(count);
        }
    }
    state.counters["days"] = static_cast<double>(days.size());
}

void BM_MonthPage(benchmark::State& state)
{
    markersAfterChange(state, monthPage(), false);
}

void BM_MonthPage_Scan(benchmark::State& state)
{
    markersAfterChange(state, monthPage(), true);
}

void BM_Semester(benchmark::State& state)
{
    markersAfterChange(state, semesterDays(), false);
}

void BM_Semester_Scan(benchmark::State& state)
{
    markersAfterChange(state, semesterDays(), true);
}

void BM_RefreshEvents(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.controller->refreshEvents();
    }
    state.counters["periods"] = static_cast<double>(w.scholar->value().periods().size());
    state.counters["tasks"] = static_cast<double>(w.tasks->count());
}

// What the calendar page builds for its grid after a change of the list: the month page of March
// 2026 with the markers of its 42 cells (the controller's answers) turned into shapes and colours.
void BM_GridMonthPage(benchmark::State& state)
{
    World& w = world();
    const auto uidColor = [](const QString& uid) { return UidColors::colorFromUid(uid).rgba(); };
    std::size_t markers = 0;
    for (auto _ : state) {
        w.tasks->refresh();
        const CalendarMonthGrid::Page page = CalendarMonthGrid::build(
            QDate(2026, 3, 20), CalendarFormat::month, QDate(2026, 3, 20), kCalendarNow.date(),
            [&w](QDate day) { return w.controller->getMarkersForDay(day); }, uidColor);
        markers = 0;
        for (const CalendarMonthGrid::Cell& cell : page.cells) {
            markers += static_cast<std::size_t>(cell.markers.size());
        }
        benchmark::DoNotOptimize(markers);
    }
    state.counters["markers"] = static_cast<double>(markers);
}

}  // namespace

BENCHMARK(BM_MonthPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthPage_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Semester)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Semester_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMonthPage)->Unit(benchmark::kMillisecond);

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pinProcessTimeZone();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
