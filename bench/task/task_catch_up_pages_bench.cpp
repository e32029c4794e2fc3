// One upkeep pass that catches up a daily activity last stored 1,500 days ago, beside 2,000
// other tasks, while the to-do page's and the calendar page's models observe the task list, as
// they do in the running program. The pass adds about 1,500 past copies; the figure is the whole
// pass with the pages' rebuilds it causes (the window is frozen for that long). The counters
// give the rebuilds of each page per pass: the goal is one of each, and the pass within 300 ms.
//
//   catch_up_with_pages   the pass with both pages observing
//   catch_up_unobserved   the same pass with nothing observing, for comparison

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "page/calendar/calendar_controller.h"
#include "page/calendar/calendar_page_controller.h"
#include "page/todo/task_page_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

const DateTime kCatchUpNow = DateTime::local(2026, 3, 9, 8, 0);

// 2,000 tasks of every kind spread over the weeks around now, and the stale daily activity.
std::vector<Task> catchUpList()
{
    std::vector<Task> tasks;
    tasks.reserve(2001);
    for (int i = 0; i < 2000; ++i) {
        const DateTime end = kCatchUpNow + std::chrono::hours(i % 500) - 48h;
        Task t(end, Task::endlessRepeatEnd(), end);
        t.genUid();
        t.summary = QStringLiteral("任务 %1").arg(i);
        if (i % 4 == 1) {
            t.type = TaskType::fixed;
            t.startTime = end - 1h;
            t.endTime = end + 200h;  // still running: never rolled
        } else if (i % 4 == 2) {
            t.type = TaskType::remind;
        } else if (i % 4 == 3) {
            t.status = TaskStatus::completed;
        }
        if (i % 10 == 0) {
            t.tags << QStringLiteral("作业");
        }
        tasks.push_back(std::move(t));
    }
    const DateTime start = kCatchUpNow.addDays(-1500).startOfDay() + 9h;
    Task stale(start + 1h, Task::endlessRepeatEnd(), start);
    stale.genUid();
    stale.type = TaskType::fixed;
    stale.repeatType = TaskRepeatType::days;
    stale.summary = QStringLiteral("晨读");
    tasks.push_back(std::move(stale));
    return tasks;
}

// A store on a scratch folder and the shared values the pages look up.
class PagesWorld {
public:
    explicit PagesWorld(bool withPages) : m_quarn(m_scheduler)
    {
        Clock::install(&m_clock);
        TimerSource::install(&m_timers);
        m_quarn.init(QFile::encodeName(m_dir.path()).toStdString());
        auto db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_dir.path());
        QCoro::waitFor(db->init());
        Locator::put(std::move(db), SharedTags::db);
        list = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
        TaskReminder::reset();
        TaskReminder::setService(nullptr);
        controller = &TaskController::registerController(std::make_unique<TaskController>());
        if (withPages) {
            todo = std::make_unique<TaskPageController>();
            todo->componentComplete();
            calendar = std::make_unique<CalendarPageController>();
            calendar->componentComplete();
            QObject::connect(calendar.get(), &CalendarPageController::gridChanged, [this] { ++calendarBuilds; });
        }
    }
    ~PagesWorld()
    {
        todo.reset();
        calendar.reset();
        TaskBoxWrites::flush(5s);
        Locator::reset();
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    TaskList* list = nullptr;
    TaskController* controller = nullptr;
    std::unique_ptr<TaskPageController> todo;
    std::unique_ptr<CalendarPageController> calendar;
    int calendarBuilds = 0;

private:
    QTemporaryDir m_dir;
    ManualClock m_clock{kCatchUpNow};
    ManualTimerSource m_timers{m_clock};
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
};

void catchUp(benchmark::State& state, bool withPages)
{
    PagesWorld world(withPages);
    const std::vector<Task> tasks = catchUpList();
    std::int64_t copies = 0;
    std::int64_t todoBuilds = 0;
    std::int64_t calendarBuilds = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.list->assign(tasks);
        TaskBoxWrites::flush(5s);
        const int todoBefore = world.todo ? world.todo->buildCount() : 0;
        const int calendarBefore = world.calendarBuilds;
        state.ResumeTiming();
        world.controller->updateDeadlineList();
        state.PauseTiming();
        copies = world.list->count() - static_cast<std::int64_t>(tasks.size());
        todoBuilds += (world.todo ? world.todo->buildCount() : 0) - todoBefore;
        calendarBuilds += world.calendarBuilds - calendarBefore;
        ++passes;
        TaskBoxWrites::flush(5s);
        state.ResumeTiming();
    }
    state.counters["past_copies"] = static_cast<double>(copies);
    state.counters["todo_rebuilds_per_pass"] = static_cast<double>(todoBuilds) / static_cast<double>(passes);
    state.counters["calendar_rebuilds_per_pass"] = static_cast<double>(calendarBuilds) / static_cast<double>(passes);
}

void catch_up_with_pages(benchmark::State& state)
{
    catchUp(state, true);
}

void catch_up_unobserved(benchmark::State& state)
{
    catchUp(state, false);
}

}  // namespace

BENCHMARK(catch_up_with_pages)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(catch_up_unobserved)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifndef MIRAVET_BENCHMARK_BUNDLE
#include "../common/gui_bench_main.h"
#include "utils/date_time.h"

int main(int argc, char** argv)
{
    pinProcessTimeZone();
    return runGuiBenchmarks(argc, argv);
}
#endif
