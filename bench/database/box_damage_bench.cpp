// Opening a damaged task box: ten saved versions of a list of 500 to 4,000 tasks (each save
// appends the whole list as one frame), with the damage in one of three places:
//   start   one flipped bit inside the oldest version (the nine later ones lie behind it)
//   middle  one flipped bit inside the fifth version
//   end     a power cut in the last write (its frame cut off halfway)
// The opening finds every intact frame behind the damage, keeps the damaged bytes in a side file
// and cuts the file. Its time must grow in proportion to the file: bytes_per_second stays level
// from 500 to 4,000 tasks.
#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_values.h"
#include "model/task.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kDamageBenchVersions = 10;

enum DamagePlace : int64_t { damageAtStart, damageInMiddle, damageAtEnd };

Task damageBenchTask(int i)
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

struct DamagedBox {
    QByteArray bytes;
    // Where each saved version's frame starts.
    std::vector<int64_t> frames;
};

uint32_t frameLengthAt(const QByteArray& bytes, int64_t pos)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + pos);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The intact file of ten versions of a list of `count` tasks, made once per size.
const DamagedBox& intactBox(int count)
{
    static std::map<int, DamagedBox> made;
    if (auto it = made.find(count); it != made.end()) {
        return it->second;
    }
    QTemporaryDir dir;
    {
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        registerAppAdapters(store);
        store.init(QFile::encodeName(dir.path()).toStdString());
        auto opened = store.openBox("dbdeadline");
        auto box = opened.result().value();
        box->setCompactionStrategy([](int64_t, int64_t) { return false; });
        QList<Task> tasks;
        for (int i = 0; i < count; ++i) {
            tasks.append(damageBenchTask(i));
        }
        for (int version = 0; version < kDamageBenchVersions; ++version) {
            tasks[version % count].timeSpent += std::chrono::minutes(1);
            box->put(quarn::Key("deadlineList"), storedvalues::taskList(tasks));
        }
        box->close();
    }
    QFile file(QDir(dir.path()).filePath(QStringLiteral("dbdeadline.quarn")));
    file.open(QIODevice::ReadOnly);
    DamagedBox box{file.readAll(), {}};
    for (int64_t pos = 0; pos < box.bytes.size(); pos += frameLengthAt(box.bytes, pos)) {
        box.frames.push_back(pos);
    }
    return made.emplace(count, std::move(box)).first->second;
}

QByteArray damaged(int count, DamagePlace place)
{
    const DamagedBox& box = intactBox(count);
    QByteArray bytes = box.bytes;
    const auto flipInside = [&bytes, &box](size_t version) {
        const int64_t start = box.frames[version];
        const qsizetype middle = qsizetype(start + int64_t(frameLengthAt(bytes, start)) / 2);
        bytes[middle] = char(bytes[middle] ^ 0x10);
    };
    switch (place) {
    case damageAtStart:
        flipInside(0);
        break;
    case damageInMiddle:
        flipInside(box.frames.size() / 2);
        break;
    case damageAtEnd: {
        const int64_t last = box.frames.back();
        bytes.truncate(last + (bytes.size() - last) / 2);
        break;
    }
    }
    return bytes;
}

void BM_OpenDamagedTaskBox(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = damaged(count, DamagePlace(state.range(1)));
    QTemporaryDir dir;
    const QString dataFile = QDir(dir.path()).filePath(QStringLiteral("dbdeadline.quarn"));
    size_t tasksRead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile::remove(QDir(dir.path()).filePath(name));
        }
        QFile file(dataFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        registerAppAdapters(store);
        store.init(QFile::encodeName(dir.path()).toStdString());
        state.ResumeTiming();

        auto opened = store.openBox("dbdeadline");
        if (!opened.isReady() || !opened.result().ok()) {
            state.SkipWithError("the damaged box did not open");
            break;
        }
        auto box = opened.result().value();
        const auto list = box->get(quarn::Key("deadlineList"));
        const auto* tasks = list.ok() && list.value() ? list.value()->as<quarn::ValueList>() : nullptr;
        tasksRead = tasks ? tasks->size() : 0;

        state.PauseTiming();
        box->close();
        state.ResumeTiming();
    }
    if (tasksRead != size_t(count)) {
        state.SkipWithError("the task list was not read whole");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["fileKB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_OpenDamagedTaskBox)
    ->ArgNames({"tasks", "damage"})
    ->ArgsProduct({{500, 1000, 2000, 4000}, {damageAtStart, damageInMiddle, damageAtEnd}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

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
