// Status and next-occurrence pass over 2,000 tasks with three steps each, the work the upkeep
// does once a second over the whole list. Goal: one pass under 2 ms.
//
// Two lists: in the first, every repeating activity (half the list) is due to roll forward, so
// each pass advances it by one occurrence (its times are put back afterwards so every pass does
// the same work) — the worst second. In the second nothing is due, which is the ordinary second.
//
// A local date costs a zone lookup, and with TZ unset the C library checks /etc/localtime on
// each one: run under both to see the spread (TZ=Asia/Shanghai and with TZ unset).

#include "model/task.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kUpkeepTasks = 2000;

std::vector<Task> makeUpkeepTasks(const DateTime& now, bool due)
{
    std::vector<Task> tasks;
    tasks.reserve(kUpkeepTasks);
    const TaskRepeatType repeats[] = {TaskRepeatType::days, TaskRepeatType::weekday, TaskRepeatType::month,
                                      TaskRepeatType::year};
    for (int i = 0; i < kUpkeepTasks; ++i) {
        const int dayOffset = due ? -(i % 30) - 1 : (i % 30) + 1;
        const DateTime start = now.addDays(dayOffset).startOfDay().addSeconds(8 * 3600 + (i % 600) * 60);
        Task t(start + 90min, Task::endlessRepeatEnd(), start);
        t.genUid();
        t.summary = QStringLiteral("任务 %1").arg(i);
        switch (i % 4) {
        case 0:  // a deadline, half of them passed
            t.type = TaskType::deadline;
            t.startTime = t.endTime = now + std::chrono::hours((i % 48) - 24);
            break;
        case 1:
        case 2:  // a repeating activity, due to roll forward in the first list
            t.type = TaskType::fixed;
            t.repeatType = repeats[(i / 4) % 4];
            t.repeatPeriod = 1 + (i % 3);
            break;
        default:  // reminders and memos
            t.type = (i % 8 == 3) ? TaskType::remind : TaskType::memo;
            t.startTime = t.endTime = now + std::chrono::hours(i % 50);
            break;
        }
        for (int s = 0; s < 3; ++s) {
            SubTask step(QStringLiteral("步骤 %1").arg(s), QString(), QString(), std::nullopt,
                         t.endTime - std::chrono::minutes(10 * (3 - s)));
            step.done = s == 0;
            t.subtasks.append(step);
        }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

void runPass(benchmark::State& state, bool due)
{
    ManualClock clock(DateTime::local(2024, 3, 28, 12));
    Clock::install(&clock);
    std::vector<Task> tasks = makeUpkeepTasks(clock.current(), due);
    for (auto _ : state) {
        int changed = 0;
        for (Task& t : tasks) {
            t.refreshStatus();
            changed += t.needsAutoArchive() ? 1 : 0;
            changed += t.hasUnfinishedSubtasks() ? 1 : 0;
            if (t.type == TaskType::fixed && t.repeatType != TaskRepeatType::norepeat && t.endTime < Clock::now()) {
                const DateTime start = t.startTime;
                const DateTime end = t.endTime;
                const TaskStatus status = t.status;
                t.advanceRepeatPeriod();
                changed += t.startTime.isAfter(start) ? 1 : 0;
                t.startTime = start;
                t.endTime = end;
                t.status = status;
            }
        }
        benchmark::DoNotOptimize(changed);
    }
    Clock::install(nullptr);
    state.counters["tasks"] = kUpkeepTasks;
}

void BM_StatusAndNextOccurrenceAllDue(benchmark::State& state)
{
    runPass(state, true);
}

void BM_StatusAndNextOccurrenceNoneDue(benchmark::State& state)
{
    runPass(state, false);
}

}  // namespace

BENCHMARK(BM_StatusAndNextOccurrenceAllDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusAndNextOccurrenceNoneDue)->Unit(benchmark::kMicrosecond);
#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif
