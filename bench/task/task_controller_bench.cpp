// The task controller's once-a-second tick: the upkeep pass, the alarm check and the reminder
// pass it starts, over a quiet list (nothing due, nothing to store) of 200, 2,000 and 10,000
// tasks with five timed steps each. The reminders go to the desktop side, where every call
// fails, so every pass retries every task and step. The goal is under 5 ms at 2,000 tasks.
//
//   catch_up  one pass over a daily activity last shown three years ago: about 1,095 past
//             copies made, sorted and stored in one go.

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kControllerSteps = 5;

// A store on a scratch folder, registered as "db", with the shared task values beside it.
class ControllerFixture {
public:
    ControllerFixture() : m_quarn(m_scheduler)
    {
        Clock::install(&m_clock);
        m_quarn.init(QFile::encodeName(m_dir.path()).toStdString());
        auto db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_dir.path());
        QCoro::waitFor(db->init());
        Locator::put(std::move(db), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        TaskReminder::reset();
        TaskReminder::setService(nullptr);
    }
    ~ControllerFixture()
    {
        TaskBoxWrites::flush(5s);
        Locator::reset();
        TaskReminder::reset();
        Clock::install(nullptr);
    }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    DateTime now() const { return m_clock.current(); }

private:
    QTemporaryDir m_dir;
    ManualClock m_clock{DateTime::local(2025, 3, 3, 8, 0)};
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
};

std::vector<Task> quietList(int count, const DateTime& now)
{
    std::vector<Task> tasks;
    tasks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const DateTime end = now + std::chrono::minutes(60 + i);
        Task t(end, end, end);
        t.genUid();
        t.summary = QStringLiteral("任务 %1").arg(i);
        t.reminderEnabled = i % 2 == 0;
        for (int s = 0; s < kControllerSteps; ++s) {
            t.subtasks.append(SubTask(QStringLiteral("步骤 %1").arg(s), QString(), QStringLiteral("教学楼"),
                                      end - std::chrono::minutes(10 * (kControllerSteps - s)), std::nullopt));
        }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

void controllerTick(benchmark::State& state)
{
    ControllerFixture fixture;
    fixture.list().assign(quietList(int(state.range(0)), fixture.now()));
    TaskController controller;
    if (controller.updateDeadlineList()) {
        state.SkipWithError("the list is not quiet");
        return;
    }
    for (auto _ : state) {
        controller.tick();
    }
}

void catch_up(benchmark::State& state)
{
    ControllerFixture fixture;
    TaskController controller;
    const DateTime start = fixture.now().addYears(-3).startOfDay() + 9h;
    Task activity(start + 1h, Task::endlessRepeatEnd(), start);
    activity.genUid();
    activity.type = TaskType::fixed;
    activity.repeatType = TaskRepeatType::days;
    activity.summary = QStringLiteral("晨读");
    std::int64_t copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.list().assign({activity});
        state.ResumeTiming();
        controller.updateDeadlineList();
        state.PauseTiming();
        copies = fixture.list().count() - 1;
        TaskBoxWrites::flush(5s);
        state.ResumeTiming();
    }
    state.counters["copies"] = double(copies);
}

BENCHMARK(controllerTick)->Name("tick")->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(catch_up)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
