// The data bundle of a busy student: 2,000 tasks (3–5 steps each, some attachments, comments and
// tags), 4,000 focus sessions with device labels and the course mounts of ten semesters (80
// courses). Workloads: encoding (toJson and the text), the export file written whole, reading,
// QJsonDocument parsing the same text as a yardstick, and a merge against a copy with 10% of the
// tasks changed and 300 tombstones. The current bundle is also built from a filled store (the
// gateway over a scratch Documents folder, secrets in memory), as an export does, and received
// bundles go the whole incoming path into that store.
#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/incoming_merge.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Every generated time is an offset from this local time, so the bundle's dates don't depend on
// the day the benchmark runs.
const DateTime kBundleBase = DateTime::local(2026, 2, 16, 8, 0);

DataBundle busyBundle()
{
    // The fixed seed repeats the same draws on every run. All the loops below share this one
    // generator, so adding, removing or moving a pick changes the data generated after it, and
    // with it the figures.
    std::mt19937 rng(42);
    // Gives 0 to n - 1, both included, so n must be at least 1.
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    DataBundle b;
    b.exportedAt = kBundleBase.addDays(120);
    b.deviceId = QStringLiteral("0b5c2f9e-6d0a-4f3e-8c61-2a7d9e4b1c38");
    b.tags = {QStringLiteral("学习"), QStringLiteral("社团"), QStringLiteral("实验"), QStringLiteral("生活")};
    for (int i = 0; i < 2000; ++i) {
        // Ends are 90 minutes apart plus up to 3,599 seconds. The extra is shorter than the gap,
        // so ends keep rising with i: task 0 ends within the first hour after the base, task 1
        // between 1.5 and 2.5 hours after it.
        const DateTime end = kBundleBase.addSeconds(std::int64_t(i) * 5400 + pick(3600));
        Task t(end, Task::endlessRepeatEnd(), end.addSeconds(-5400));
        t.uid = QStringLiteral("task-%1").arg(i);
        t.summary = QStringLiteral("第 %1 次高等数学作业：习题 3.%2").arg(i).arg(pick(20));
        t.description = QStringLiteral("完成课本上的练习，注意第二问的边界条件，交到教学楼 A-%1。").arg(pick(400));
        t.createdAt = end.addDays(-7);
        t.updatedAt = end.addDays(-pick(6));
        // The count is drawn once, in the loop's start: 3, 4 or 5. Counting down keeps the steps
        // in time order: with three steps they fall 30, 20 and 10 minutes before the task's end.
        for (int s = 3 + pick(3); s > 0; --s) {
            t.subtasks.append(SubTask(QStringLiteral("步骤 %1").arg(s), QStringLiteral("先读讲义再做题"), QString(),
                                      std::nullopt, end.addSeconds(-s * 600)));
        }
        if (pick(4) == 0) {
            t.attachments.append(TaskAttachment::make(QStringLiteral("讲义%1.pdf").arg(i),
                                                      QStringLiteral("/home/s/attachments/讲义%1.pdf").arg(i), 204800));
        }
        if (pick(3) == 0) {
            t.comments.append(TaskComment(QStringLiteral("助教说可以晚一天交"), end.addDays(-1)));
        }
        // One tag per task. The 4 must not exceed the number of entries in b.tags, or the index
        // runs past the list.
        t.tags = {b.tags[pick(4)]};
        b.tasks.append(t);
    }
    for (int i = 0; i < 4000; ++i) {
        // The 2000 matches the number of tasks above, so each session points at a task that
        // exists. Starts are 3,000 seconds apart and a session lasts 2,700, which leaves 300
        // seconds between neighbours.
        FocusSession s(QStringLiteral("focus-%1").arg(i), QStringLiteral("task-%1").arg(pick(2000)),
                       QStringLiteral("专注高数"), kBundleBase.addSeconds(std::int64_t(i) * 3000), 45, 10, std::nullopt);
        s.endedAt = s.startedAt.addSeconds(2700);
        s.focusedTime = std::chrono::seconds(2700);
        s.rounds = 1;
        s.completed = true;
        b.focusSessions.append(s);
        // Each session gets a label: those with i divisible by 3 (0, 3, 6 and so on) the phone,
        // the others the computer.
        b.focusSessionDevices.insert(s.uid, i % 3 ? QStringLiteral("电脑") : QStringLiteral("手机"));
    }
    for (int c = 0; c < 80; ++c) {
        // Explicit arrays, so that a course for which zero attachments or comments are drawn
        // carries [] and not null.
        Json attachments = Json::array();
        Json comments = Json::array();
        for (int a = pick(3); a > 0; --a) {
            attachments.push_back({{"name", "课件.pptx"}, {"path", "/home/s/courses/课件.pptx"}, {"size", 1 << 20}});
        }
        for (int k = pick(4); k > 0; --k) {
            comments.push_back({{"content", "期中考试范围是前六章"}, {"time", kBundleBase.millisecondsSinceEpoch() + k}});
        }
        // The course id sits inside the mount here. FilledStore takes it out again and uses it as
        // the key of the stored record.
        b.courseMounts.push_back({{"courseId", "COURSE" + std::to_string(c)}, {"attachments", attachments},
                                  {"comments", comments}});
    }
    return b;
}

const DataBundle& bundle()
{
    // Built on first use and shared by the benchmarks, hence const. A benchmark that needs
    // different data changes its own copy, as changedBundle() does.
    static const DataBundle b = busyBundle();
    return b;
}

const QByteArray& encoded()
{
    static const QByteArray text = bundle().encode();
    return text;
}

void BM_Encode(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(bundle().encode());
    }
    // Uses the cached text and runs after the loop, so finding the size adds nothing to the
    // measured time.
    state.counters["bytes"] = double(encoded().size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_ToJsonOnly(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(bundle().toJson());
    }
}
BENCHMARK(BM_ToJsonOnly)->Unit(benchmark::kMillisecond);

void BM_DumpOnly(benchmark::State& state)
{
    // Built before the loop, so that only the writing of the text is timed.
    const Json json = bundle().toJson();
    for (auto _ : state) {
        benchmark::DoNotOptimize(json.dump(2, ' ', false, Json::error_handler_t::replace));
    }
}
BENCHMARK(BM_DumpOnly)->Unit(benchmark::kMillisecond);

void BM_ToJsonAndDump(benchmark::State& state)
{
    for (auto _ : state) {
        // The tree is local to the iteration, so freeing it falls inside the measured time, unlike
        // in BM_ToJsonKeptDump.
        const Json json = bundle().toJson();
        benchmark::DoNotOptimize(json.dump(2, ' ', false, Json::error_handler_t::replace));
    }
}
BENCHMARK(BM_ToJsonAndDump)->Unit(benchmark::kMillisecond);

// The tree built and written but not freed: how much of BM_ToJsonAndDump is freeing the tree.
void BM_ToJsonKeptDump(benchmark::State& state)
{
    // Lives outside the loop, so the trees are freed only after timing has ended.
    std::vector<Json> kept;
    for (auto _ : state) {
        kept.push_back(bundle().toJson());
        benchmark::DoNotOptimize(kept.back().dump(2, ' ', false, Json::error_handler_t::replace));
    }
}
// The count is fixed because each iteration keeps another whole tree in memory; a count chosen by
// the library could grow far beyond that.
BENCHMARK(BM_ToJsonKeptDump)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    for (auto _ : state) {
        DataBackup::writeWhole(path, bundle().encode());
    }
}
BENCHMARK(BM_ExportFile)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(DataBundle::decode(encoded()));
    }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state)
{
    for (auto _ : state) {
        // No callback, and false turns exceptions off: malformed text would give a discarded value
        // instead of a throw.
        benchmark::DoNotOptimize(Json::parse(encoded().begin(), encoded().end(), nullptr, false));
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_QJsonDocumentYardstick(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(encoded()));
    }
}
BENCHMARK(BM_QJsonDocumentYardstick)->Unit(benchmark::kMillisecond);

// The store of an installation holding the busy bundle's data (tasks live in the list, not read here).
class FilledStore {
public:
    FilledStore() : m_quarn(m_scheduler)
    {
        // The folder's name is passed in the encoding the file system uses. This comes before the
        // DatabaseHelper is made on top of m_quarn, and the helper's own init is waited for before
        // the first write.
        m_quarn.init(QFile::encodeName(m_dir.path()).toStdString());
        m_db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_dir.path());
        QCoro::waitFor(m_db->init());
        const DataBundle& b = bundle();
        QCoro::waitFor(DatabaseModExt::setTagLibrary(*m_db, b.tags));
        QMap<QString, std::uint32_t> colors;
        for (const QString& tag : b.tags) {
            colors.insert(tag, 0xFF4CAF50u);
        }
        QCoro::waitFor(DatabaseModExt::setTagColors(*m_db, colors));
        QList<TaskTombstone> tombstones;
        // The uids begin with "gone-", so none of these tombstones names a task of the bundle.
        // Their days repeat after 90: number 95 gets day 5.
        for (int i = 0; i < 300; ++i) {
            tombstones.append(TaskTombstone(QStringLiteral("gone-%1").arg(i), kBundleBase.addDays(i % 90)));
        }
        QCoro::waitFor(DatabaseModExt::setTombstones(*m_db, tombstones));
        for (const FocusSession& s : b.focusSessions) {
            QCoro::waitFor(DatabaseHelper::putAndWait(m_db->focusBox(), s.uid, storedValue(s)));
        }
        FocusDevice::adopt(*m_db, b.focusSessionDevices);
        for (const Json& mount : b.courseMounts) {
            // A copy, because the bundle is shared and const. The id is erased from the copy only
            // and then read from the untouched mount for the key, so every mount must have a
            // "courseId".
            Json value = mount;
            value.erase("courseId");
            QCoro::waitFor(DatabaseHelper::putAndWait(m_db->courseMountBox(),
                                                      toQString(mount["courseId"].get<std::string>()),
                                                      courseMountJsonToValue(value)));
        }
        QCoro::waitFor(m_db->setSyncSecret(QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/")));
    }
    DatabaseHelper& db() { return *m_db; }
    QString folder() const { return m_dir.path(); }

private:
    // The order of the members matters. They are destroyed in reverse, so the helper goes before
    // the engine it was given, the engine before its scheduler, and the folder is removed last.
    QTemporaryDir m_dir;
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    std::unique_ptr<DatabaseHelper> m_db;
};

void BM_CurrentBundle(benchmark::State& state)
{
    FilledStore store;
    for (auto _ : state) {
        DataBundle b = QCoro::waitFor(DataBackup::currentBundle(store.db(), bundle().tasks));
        // Guards against timing an empty or partial read. SkipWithError only marks the run as
        // failed; the break is what leaves the loop.
        if (b.focusSessions.size() != bundle().focusSessions.size()) {
            state.SkipWithError("the sessions were not read");
            break;
        }
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_CurrentBundle)->Unit(benchmark::kMillisecond);

// The whole export: the bundle from the store, its text, the file written whole.
void BM_ExportFromStore(benchmark::State& state)
{
    // Filled before the loop, so the thousands of single writes are not timed. The export goes to
    // a folder of its own, apart from the store's files.
    FilledStore store;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    for (auto _ : state) {
        const DataBundle b = QCoro::waitFor(DataBackup::currentBundle(store.db(), bundle().tasks));
        DataBackup::writeWhole(path, b.encode());
    }
}
BENCHMARK(BM_ExportFromStore)->Unit(benchmark::kMillisecond);

// The bundle a paired device sends back: a tenth of the tasks edited there.
DataBundle changedBundle()
{
    DataBundle incoming = bundle();
    incoming.deviceId = QStringLiteral("peer");
    // Touches tasks 0, 10, 20 up to 1990, 200 in all. The shared bundle stays as it was, since
    // incoming is a copy.
    for (qsizetype i = 0; i < incoming.tasks.size(); i += 10) {
        incoming.tasks[i].summary += QStringLiteral("（改）");
        incoming.tasks[i].updatedAt = incoming.exportedAt;
    }
    return incoming;
}

// The sizes of the store's files, to tell whether a merge wrote anything.
QMap<QString, qint64> fileSizes(const QString& folder)
{
    QMap<QString, qint64> out;
    // Lists only the files directly in the folder; subfolders are not entered.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
        out.insert(f.fileName(), f.size());
    }
    return out;
}

// mergeIncomingBundle on the filled store with the live list of the busy bundle's tasks: the
// peer's bundle with 10% of the tasks changed (the list is put back between runs), and the same
// bundle once more after it was merged (nothing may be written).
void BM_MergeIncoming(benchmark::State& state)
{
    const bool again = state.range(0) == 1;
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // Set before the store is made, so that paths derived from HOME during the run land in a
    // scratch folder. The old value is put back at the end, also after the break.
    qputenv("HOME", home.path().toUtf8());
    FilledStore store;
    TaskList list;
    const std::vector<Task> original(bundle().tasks.cbegin(), bundle().tasks.cend());
    list.assign(original);
    QCoro::waitFor(store.db().setTaskList(bundle().tasks));
    // The store and the list are locals of this function, so the shared pointers get deleters that
    // do nothing. mergeIncomingBundle receives only the bundle; the database and the live list are
    // registered here instead.
    Locator::put(std::shared_ptr<DatabaseHelper>(&store.db(), [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
    const DataBundle incoming = changedBundle();
    if (again) {
        // The first merge happens untimed, so each timed one meets a bundle that was already
        // merged.
        QCoro::waitFor(mergeIncomingBundle(incoming));
    }
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            list.assign(original);
            state.ResumeTiming();
        }
        const auto before = fileSizes(store.folder());
        const IncomingMerge out = QCoro::waitFor(mergeIncomingBundle(incoming));
        // The first test covers both modes: a fresh merge must report a change, a repeated one
        // must not. File sizes are compared only for the repeat, where a fresh merge's writes are
        // not expected.
        if (out.changed == again || (again && fileSizes(store.folder()) != before)) {
            state.SkipWithError(again ? "the same bundle again wrote something" : "the merge changed nothing");
            break;
        }
    }
    // Must run while store and list still exist, or the locator would be left holding pointers to
    // destroyed objects.
    Locator::reset();
    qputenv("HOME", savedHome);
}
BENCHMARK(BM_MergeIncoming)->Arg(0)->Arg(1)->ArgName("again")->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state)
{
    DataBundle incoming = bundle();
    for (qsizetype i = 0; i < incoming.tasks.size(); i += 10) {
        incoming.tasks[i].summary += QStringLiteral("（改）");
        incoming.tasks[i].updatedAt = incoming.exportedAt;
    }
    for (int i = 0; i < 300; ++i) {
        // Names tasks 1, 7, 13 up to 1795. These numbers are odd and the edited ones are multiples
        // of 10, so no task is both edited and deleted, and each tombstone meets an existing task.
        incoming.tombstones.append(TaskTombstone(QStringLiteral("task-%1").arg(i * 6 + 1), incoming.exportedAt));
    }
    const QList<Task>& local = bundle().tasks;
    const QList<FocusSession>& sessions = bundle().focusSessions;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DataMerge::merge(incoming, local, sessions, {}));
    }
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    // As the program does at start: local-time conversions keep the zone data.
    pinProcessTimeZone();
    // Made before any benchmark runs, because waiting for a coroutine with QCoro::waitFor may need
    // a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
