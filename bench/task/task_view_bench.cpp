// The to-do page's two list computations over 2,000 tasks (goal: under 5 ms each):
//
//   visible_task_list  TaskListFilterMod::visibleTaskList with every filter set (tab, two tags,
//                      open only, two kinds, three priorities, the week's due window, a date
//                      range) and sorted by end time; about half of the tasks pass.
//   search_tasks       TaskSearch::searchTasks with two words over tasks with a description,
//                      three tags, two comments and five steps each; about a tenth are hits.
//   search_indexed     the same query on the search page's index of the list (built once when
//                      the page opens), which is what each key stroke costs.

#include "mod/task/task_list_filter_mod.h"
#include "mod/task/task_search.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

const DateTime kTaskViewNow = DateTime::local(2025, 3, 3, 8, 0);

std::vector<Task> tasks(int count)
{
    std::vector<Task> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const DateTime end = kTaskViewNow + std::chrono::minutes(37 * (i % 300));
        Task t(end, end, i % 2 ? end - 1h : end);
        t.genUid();
        t.type = i % 2 ? TaskType::fixed : TaskType::deadline;
        t.priority = TaskPriority(i % 4);
        t.summary = QStringLiteral("第 %1 周 %2").arg(i % 16).arg(i % 10 == 0 ? QStringLiteral("物理实验报告") : QStringLiteral("阅读笔记"));
        t.description = QStringLiteral("记得带上学生证和 U 盘，提前十分钟到。");
        t.tags << QStringLiteral("学习") << (i % 3 ? QStringLiteral("实验") : QStringLiteral("生活"))
               << QStringLiteral("Tag%1").arg(i % 7);
        t.comments << TaskComment(QStringLiteral("老师说要交纸质版"), kTaskViewNow) << TaskComment(QStringLiteral("Done?"), kTaskViewNow);
        for (int s = 0; s < 5; ++s) {
            t.subtasks << SubTask(QStringLiteral("步骤 %1").arg(s), {}, {}, std::nullopt, std::nullopt);
        }
        t.createdAt = kTaskViewNow - std::chrono::minutes(i);
        out.push_back(std::move(t));
    }
    return out;
}

void visible_task_list(benchmark::State& state)
{
    ManualClock clock(kTaskViewNow);
    Clock::install(&clock);
    auto* list = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    list->assign(tasks(int(state.range(0))));
    TaskListFilterMod mod;
    mod.setSelectedTags({QStringLiteral("学习"), QStringLiteral("实验")});
    mod.setFilterCompleted(false);
    mod.setFilterKinds({TaskType::deadline, TaskType::fixed});
    mod.setFilterPriorities({TaskPriority::normal, TaskPriority::high, TaskPriority::urgent});
    mod.setFilterDue(QStringLiteral("week"));
    mod.setFilterStart(kTaskViewNow.addDays(-1));
    mod.setFilterEnd(kTaskViewNow.addDays(30));
    mod.setSortField(QStringLiteral("endTime"));
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<Task> visible = mod.visibleTaskList();
        shown = visible.size();
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["shown"] = double(shown);
    Locator::reset();
    Clock::install(nullptr);
}

void search_tasks(benchmark::State& state)
{
    const std::vector<Task> all = tasks(int(state.range(0)));
    const QString query = QStringLiteral("实验 报告");
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::vector<const Task*> found = TaskSearch::searchTasks(all, query);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = double(hits);
}

// What a key stroke on the search page costs: the page indexes its copy once when it opens.
void search_indexed(benchmark::State& state)
{
    const std::vector<Task> all = tasks(int(state.range(0)));
    const TaskSearch::Index index(all);
    const QString query = QStringLiteral("实验 报告");
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::vector<const Task*> found = index.search(query);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = double(hits);
}

BENCHMARK(visible_task_list)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(search_tasks)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(search_indexed)->Arg(2000)->Unit(benchmark::kMillisecond);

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
