// DatabaseHelper.init on a Documents folder as a long-used installation leaves it: a task box of
// about 60 MB whose file holds many dead copies of the whole list, 30 cached web pages of up to
// 500 KB, 4,000 focus sessions, and the one-time rescue and salvage already done (so the task box
// is really read, not moved aside). The goal is under 500 ms per start.

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kTasksPerList = 2000;
constexpr int64_t kTaskBoxBytes = 60LL * 1024 * 1024;

void closeAll(quarn::QuarnImpl& q)
{
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = q.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
}

Task makeBoxTask(int i)
{
    Task t(DateTime::local(2025, 3, 1 + i % 28, 9 + i % 10), DateTime::local(2099, 12, 31),
           DateTime::local(2025, 2, 1 + i % 28, 8));
    t.uid = QStringLiteral("task-%1").arg(i);
    t.summary = QStringLiteral("第 %1 个任务：复习高等数学第三章").arg(i);
    t.description = QStringLiteral("整理笔记，完成习题 3.1 到 3.%1，并提交到课程平台。").arg(i % 40);
    t.location = QStringLiteral("图书馆 %1 层").arg(i % 5);
    t.tags = {QStringLiteral("学习"), QStringLiteral("作业")};
    return t;
}

// Builds the folder once per process.
const QString& preparedFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    static bool ready = false;
    if (ready) {
        return path;
    }
    ready = true;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl q(scheduler);
    q.init(QFile::encodeName(dir.path()).toStdString());
    DatabaseHelper db(q, std::make_shared<MemorySecureStore>(), dir.path());
    QCoro::waitFor(db.init());

    QList<Task> tasks;
    for (int i = 0; i < kTasksPerList; ++i) {
        tasks.append(makeBoxTask(i));
    }
    // Every save appends the whole list; keep the dead copies the way a box between compactions has them.
    db.taskBox()->setCompactionStrategy([](int64_t, int64_t) { return false; });
    const QString taskFile = DatabaseHelper::boxFilePath(dir.path(), QStringLiteral("dbDeadline"));
    while (QFile(taskFile).size() < kTaskBoxBytes) {
        tasks[0].timeSpent += std::chrono::minutes(1);
        QCoro::waitFor(db.setTaskList(tasks));
    }

    std::mt19937 rng(7);
    for (int i = 0; i < 30; ++i) {
        const int size = 10 * 1024 + int(rng() % (490 * 1024));
        QCoro::waitFor(db.setCachedWebPage(QStringLiteral("page-%1").arg(i), QString(size, QLatin1Char('x'))));
    }
    for (int i = 0; i < 4000; ++i) {
        FocusSession s;
        s.label = QStringLiteral("专注 %1").arg(i);
        s.startedAt = DateTime::local(2024, 1, 1) + std::chrono::minutes(i * 90);
        s.endedAt = s.startedAt + std::chrono::minutes(60);
        s.focusedTime = std::chrono::minutes(55);
        QCoro::waitFor(DatabaseHelper::putAndWait(db.focusBox(), s.uid, storedValue(s)));
    }
    closeAll(q);
    return path;
}

void BM_InitOnRealisticBoxes(benchmark::State& state)
{
    const QString folder = preparedFolder();
    for (auto _ : state) {
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl q(scheduler);
        q.init(QFile::encodeName(folder).toStdString());
        DatabaseHelper db(q, std::make_shared<MemorySecureStore>(), folder);
        QCoro::waitFor(db.init());
        const auto tasks = db.getTaskList();
        if (tasks.size() != kTasksPerList) {
            state.SkipWithError("the task list was not read");
            break;
        }
        benchmark::DoNotOptimize(tasks.size());
        state.PauseTiming();
        closeAll(q);
        state.ResumeTiming();
    }
    state.counters["taskBoxMB"] =
        double(QFile(DatabaseHelper::boxFilePath(folder, QStringLiteral("dbDeadline"))).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_InitOnRealisticBoxes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
