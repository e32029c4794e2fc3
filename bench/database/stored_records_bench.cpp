// Saving the task list: every change stores the whole list as one value, so the cost of one save
// is encoding 2,000 tasks (three steps, two tags and a few comments each) and appending the
// frame to the box file. Goal: under 15 ms per save.
//
//   BM_SaveTaskList          build the stored value, encode it and append it to a real box file
//                            (with the box's own compaction when enough old copies pile up)
//   BM_EncodeTaskList        the encoding alone, into one buffer
//   BM_EncodeTaskListAsJson  the obvious alternative: the task list's JSON text
//   BM_ReadTaskList          decoding the stored list again, as opening the box does

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_values.h"
#include "model/task_json.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

constexpr int kStoredTasks = 2000;

QList<Task> makeStoredTasks()
{
    QList<Task> tasks;
    tasks.reserve(kStoredTasks);
    const DateTime base = DateTime::local(2024, 9, 1, 8);
    for (int i = 0; i < kStoredTasks; ++i) {
        const DateTime end = base.addDays(i % 300).addSeconds(3600 * (i % 10));
        Task t(end, end.addDays(90), end.addSeconds(-5400));
        t.uid = QStringLiteral("0b6f1c2e-7a94-4d3b-8e25-%1").arg(i, 12, 10, QLatin1Char('0'));
        t.summary = QStringLiteral("复习第 %1 章").arg(i);
        t.description = QStringLiteral("把讲义和习题过一遍，整理错题。");
        t.location = QStringLiteral("图书馆 3 楼");
        t.type = i % 2 ? TaskType::fixed : TaskType::deadline;
        t.timeSpent = std::chrono::minutes(i % 120);
        t.tags = {QStringLiteral("作业"), QStringLiteral("考试")};
        t.createdAt = base;
        t.updatedAt = end;
        t.courseId = QStringLiteral("(2024-2025-1)-CS%1-1").arg(i % 40);
        for (int s = 0; s < 3; ++s) {
            SubTask step(QStringLiteral("步骤 %1").arg(s), QStringLiteral("说明"), QString(), end.addSeconds(-600 * (s + 1)), end);
            step.tags = {QStringLiteral("读")};
            t.subtasks.append(step);
        }
        for (int c = 0; c < 3; ++c) {
            t.comments.append(TaskComment(QStringLiteral("第 %1 条备注").arg(c), end.addSeconds(-60 * c)));
        }
        tasks.append(t);
    }
    return tasks;
}

quarn::TypeRegistryImpl& registry()
{
    static quarn::TypeRegistryImpl* r = [] {
        auto* reg = new quarn::TypeRegistryImpl;
        reg->registerInternalAdapters();
        if (!registerAppAdapters(*reg)) {
            throw std::runtime_error("adapter registration failed");
        }
        return reg;
    }();
    return *r;
}

void BM_SaveTaskList(benchmark::State& state)
{
    const QList<Task> tasks = makeStoredTasks();
    QTemporaryDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(dir.path().toStdString());
    if (!registerAppAdapters(store)) {
        state.SkipWithError("adapter registration failed");
        return;
    }
    auto box = store.openBox("dbDeadline").result().value();
    for (auto _ : state) {
        auto done = box->put("deadlineList", storedvalues::taskList(tasks));
        if (!done.isReady() || !done.result().ok()) {
            state.SkipWithError("put failed");
            break;
        }
    }
    state.counters["bytes"] = double(QFileInfo(QString::fromStdString(box->path())).size());
    (void)box->close();
}
BENCHMARK(BM_SaveTaskList)->Unit(benchmark::kMillisecond);

void BM_EncodeTaskList(benchmark::State& state)
{
    const QList<Task> tasks = makeStoredTasks();
    const quarn::Value value = storedvalues::taskList(tasks);
    size_t size = 0;
    for (auto _ : state) {
        quarn::BinaryWriterImpl writer(registry());
        writer.write(value);
        size = writer.size();
        benchmark::DoNotOptimize(writer.toBytes().data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_EncodeTaskList)->Unit(benchmark::kMillisecond);

void BM_EncodeTaskListAsJson(benchmark::State& state)
{
    const QList<Task> tasks = makeStoredTasks();
    size_t size = 0;
    for (auto _ : state) {
        Json list = Json::array();
        for (const Task& t : tasks) {
            list.push_back(TaskJson::taskToJson(t));
        }
        const std::string text = list.dump();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_EncodeTaskListAsJson)->Unit(benchmark::kMillisecond);

void BM_ReadTaskList(benchmark::State& state)
{
    const QList<Task> tasks = makeStoredTasks();
    quarn::BinaryWriterImpl writer(registry());
    writer.write(storedvalues::taskList(tasks));
    const std::string bytes(writer.toBytes());
    for (auto _ : state) {
        quarn::BinaryReaderImpl reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), registry());
        const quarn::Value value = reader.read();
        auto read = storedvalues::taskListFrom(value);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadTaskList)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif
