// One reminder pass over 2,000 tasks with five timed steps each, the work the upkeep starts once
// a second.
//
//   desktop  the desktop side answers every call "unavailable": nothing is ever recorded, so every
//            pass reaches the cancel of every task and step (12,000 failing calls a pass).
//   steady   a service on which every call succeeds, after a first pass: every item is recorded,
//            so a pass only builds signatures and looks them up.
//
// The obvious alternative to failures as values, a service that throws on every call, runs as
// "throwing" for comparison.

#include "mod/task/task_reminder.h"
#include "utils/clock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kReminderTasks = 2000;
constexpr int kReminderSteps = 5;

std::vector<Task> makeReminderTasks(const DateTime& now)
{
    std::vector<Task> tasks;
    tasks.reserve(kReminderTasks);
    for (int i = 0; i < kReminderTasks; ++i) {
        const DateTime end = now + std::chrono::hours(1 + i % 200);
        Task t(end, end, end);
        t.genUid();
        t.summary = QStringLiteral("任务 %1").arg(i);
        t.reminderEnabled = i % 2 == 0;
        for (int s = 0; s < kReminderSteps; ++s) {
            SubTask step(QStringLiteral("步骤 %1").arg(s), QString(), QStringLiteral("教学楼"),
                         end - std::chrono::minutes(10 * (kReminderSteps - s)), std::nullopt);
            t.subtasks.append(step);
        }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

class Succeeding final : public ScheduledNotifications {
public:
    QCoro::Task<NotifyResult> initialize() override { co_return NotifyResult::done(); }
    QCoro::Task<NotifyResult> cancel(int) override { co_return NotifyResult::done(); }
    QCoro::Task<NotifyResult> schedule(int, QString, QString, DateTime, const NotificationChannel&, ScheduleMode,
                                       std::optional<QString>) override
    {
        co_return NotifyResult::done();
    }
    QCoro::Task<NotifyResult> show(int, QString, QString, const NotificationChannel&) override
    {
        co_return NotifyResult::done();
    }
};

class Throwing final : public ScheduledNotifications {
public:
    QCoro::Task<NotifyResult> initialize() override { co_return NotifyResult::done(); }
    QCoro::Task<NotifyResult> cancel(int) override
    {
        throw std::runtime_error("unavailable");
        co_return NotifyResult::done();
    }
    QCoro::Task<NotifyResult> schedule(int, QString, QString, DateTime, const NotificationChannel&, ScheduleMode,
                                       std::optional<QString>) override
    {
        throw std::runtime_error("unavailable");
        co_return NotifyResult::done();
    }
    QCoro::Task<NotifyResult> show(int, QString, QString, const NotificationChannel&) override
    {
        throw std::runtime_error("unavailable");
        co_return NotifyResult::done();
    }
};

void runPasses(benchmark::State& state, ScheduledNotifications* service, bool warmUp)
{
    ManualClock clock(DateTime::local(2025, 3, 1, 8, 0));
    Clock::install(&clock);
    TaskReminder::reset();
    TaskReminder::setService(service);
    const std::vector<Task> tasks = makeReminderTasks(clock.current());
    if (warmUp) {
        QCoro::Task<void> first = TaskReminder::syncAll(tasks);
    }
    for (auto _ : state) {
        QCoro::Task<void> pass = TaskReminder::syncAll(tasks);
        benchmark::DoNotOptimize(pass.isReady());
    }
    state.counters["recorded"] = double(TaskReminder::_synced.size());
    TaskReminder::setService(nullptr);
    TaskReminder::reset();
    Clock::install(nullptr);
}

void desktop(benchmark::State& state)
{
    runPasses(state, nullptr, false);
}

void steady(benchmark::State& state)
{
    Succeeding service;
    runPasses(state, &service, true);
}

void throwing(benchmark::State& state)
{
    Throwing service;
    runPasses(state, &service, false);
}

BENCHMARK(desktop)->Unit(benchmark::kMillisecond);
BENCHMARK(steady)->Unit(benchmark::kMillisecond);
BENCHMARK(throwing)->Unit(benchmark::kMillisecond);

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
