// LAN sync between two processes on loopback: this process is the client with 2,000 tasks of
// five steps each; the LAN test host is the peer. Workloads:
//   Push      every task changed here: build the bundle, send it, the peer merges 2,000 changes
//   Pull      every task changed at the peer: fetch, decode, merge 2,000 changes here
//   File50MiB one attachment of 50 MiB streamed by the peer, written out as our HTTP client reads it
// Goals: a push or a pull under 1 s; the file at 100 MiB/s or more (bytes_per_second).
#include "../common/run_loop.h"
#include "lan_host.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/http_client.h"
#include "http/http_response.h"
#include "mod/backup/data_bundle.h"
#include "mod/sync/lan_sync_client.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A fixed local time rather than the clock, so task times depend only on the index and the
// version.
const DateTime kLanBase = DateTime::local(2026, 9, 1, 8, 0);

// Builds the same 2,000 uids for any version; only the summary and updatedAt change with it. Two
// versions therefore describe the same tasks, each of them edited, which is what the push and pull
// loops need as input.
std::vector<Task> busyTasks(int version)
{
    std::vector<Task> tasks;
    for (int i = 0; i < 2000; ++i) {
        // Ends lie 5400 s (90 minutes) apart: task 0 ends at 08:00, task 1 at 09:30.
        const DateTime end = kLanBase.addSeconds(std::int64_t(i) * 5400);
        Task t(end, Task::endlessRepeatEnd(), end.addSeconds(-5400));
        t.uid = QStringLiteral("task-%1").arg(i);
        t.summary = QStringLiteral("第 %1 次高等数学作业（第 %2 版）").arg(i).arg(version);
        t.description = QStringLiteral("完成课本上的练习，注意第二问的边界条件。");
        t.createdAt = end.addDays(-7);
        // The step of 100000 s per version is larger than the highest index, 1999, so each task of
        // a new version is later than all tasks of the version before: version 1 ends at base +
        // 101999 s, version 2 starts at base + 200000 s.
        t.updatedAt = kLanBase.addSeconds(std::int64_t(version) * 100000 + i);
        for (int s = 0; s < 5; ++s) {
            // The last argument runs from 600 s before the end (s = 0) to 3000 s before it (s =
            // 4), inside the task's 90 minutes.
            t.subtasks.append(SubTask(QStringLiteral("步骤 %1").arg(s + 1), QStringLiteral("先读讲义再做题"), QString(),
                                      std::nullopt, end.addSeconds(-(s + 1) * 600)));
        }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

class LanInstallation {
public:
    LanInstallation() : m_quarn(m_scheduler)
    {
        // The environment has to change before anything below looks up a user folder. With the XDG
        // variables unset, Qt on Linux falls back to folders under HOME, which is now the
        // temporary one, so the run stays out of the user's own data.
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        m_quarn.init(QFile::encodeName(m_store.path()).toStdString());
        m_db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_store.path());
        bench::runLoop(m_db->init());
        m_list.assign(busyTasks(version));
        // The deleters do nothing because this object owns the database and the list. The
        // Locator's pointers are valid only as long as the installation lives.
        Locator::put(std::shared_ptr<DatabaseHelper>(m_db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&m_list, [](TaskList*) {}), SharedTags::taskList);
        m_host = std::make_unique<LanHost>(QStringLiteral(MIRAVET_LAN_HOST));
        // An empty url means there is no peer to pair with; the short circuit then skips the
        // pairing and leaves m_ready false.
        m_ready = !m_host->url.isEmpty() && bench::runLoop(LanSyncClient::instance().pair(m_host->url, m_host->code));
        // Automatic syncing ends before the first push, so that it can't overlap the timed syncs.
        LanSyncClient::instance().stopAutoSync();
        // The peer starts with the same 2,000 tasks.
        m_ready = m_ready && bench::runLoop(LanSyncClient::instance().push());
    }

    bool ready() const { return m_ready; }
    LanHost& host() { return *m_host; }
    TaskList& list() { return m_list; }
    QString scratchFile(const QString& name) const { return m_home.path() + QLatin1Char('/') + name; }

    // Shared by the push and pull benchmarks, which raise it before they build tasks. It must only
    // grow: a reused number would give tasks that are no newer than those already held.
    int version = 1;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_store;
    // Declared before m_quarn, whose initializer takes it; members are initialized in the order of
    // declaration.
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    std::unique_ptr<DatabaseHelper> m_db;
    TaskList m_list;
    std::unique_ptr<LanHost> m_host;
    bool m_ready = false;
};

LanInstallation& lanInstallation()
{
    // Built at the first call, so pairing and the first push fall outside the timed loops. It is
    // not deleted, which keeps the pointers held by the Locator valid until the process ends.
    static LanInstallation* it = new LanInstallation();
    return *it;
}

void BM_Push(benchmark::State& state)
{
    LanInstallation& in = lanInstallation();
    if (!in.ready()) {
        state.SkipWithError("the LAN test host could not be paired");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Filling the list is not part of the push, so it happens while the timer is paused.
        in.list().assign(busyTasks(++in.version));
        state.ResumeTiming();
        if (!bench::runLoop(LanSyncClient::instance().push())) {
            state.SkipWithError(LanSyncClient::instance().error().value_or(QString()).toUtf8().constData());
            return;
        }
    }
}
// Wall time is what counts here, since the peer's work happens in another process and would be
// absent from this one's CPU time.
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Pull(benchmark::State& state)
{
    LanInstallation& in = lanInstallation();
    if (!in.ready()) {
        state.SkipWithError("the LAN test host could not be paired");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        DataBundle bundle;
        // The changes carry an id of their own, as if another device had brought them to the peer.
        bundle.deviceId = QStringLiteral("third-device");
        const std::vector<Task> changed = busyTasks(++in.version);
        bundle.tasks = QList<Task>(changed.cbegin(), changed.cend());
        const QString path = in.scratchFile(QStringLiteral("changes.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bundle.encode());
        // Closing flushes the file; the peer opens it by path as soon as the command arrives.
        f.close();
        in.host().command(QStringLiteral("merge ") + path, QStringLiteral("merged"));
        state.ResumeTiming();
        if (!bench::runLoop(LanSyncClient::instance().pull())) {
            state.SkipWithError(LanSyncClient::instance().error().value_or(QString()).toUtf8().constData());
            return;
        }
    }
}
BENCHMARK(BM_Pull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The transfer a pull makes for one missing file: the peer streams it from disk and our HTTP
// client writes it to the attachment folder as it arrives; the merge around it is what BM_Pull
// measures.
void BM_File50MiB(benchmark::State& state)
{
    LanInstallation& in = lanInstallation();
    if (!in.ready()) {
        state.SkipWithError("the LAN test host could not be paired");
        return;
    }
    // 52,428,800 bytes, the same as the 50 blocks of 1 MiB written below; change both together, or
    // the length check fails.
    constexpr qint64 kSize = qint64(50) * 1024 * 1024;
    const QString peerPath = in.host().folder + QStringLiteral("/1_录像.mp4");
    {
        QDir().mkpath(in.host().folder);
        QFile f(peerPath);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray block(1024 * 1024, 'v');
        for (int i = 0; i < 50; ++i) {
            f.write(block);
        }
    }
    QByteArray token;
    {
        // The transfer below uses its own HttpClient instead of LanSyncClient, so it pairs once
        // more to get a token for its requests.
        HttpRequest pair = HttpRequest::post(QUrl(in.host().url + QStringLiteral("/pair")),
                                             "{\"code\":\"" + in.host().code.toUtf8() + "\"}", "application/json");
        HttpClient client;
        HttpResponse response = bench::runLoop(client.send(pair));
        const QByteArray body = bench::runLoop(response.readBytes(std::chrono::seconds(10), QStringLiteral("timeout")));
        // The searched text is 9 characters long and the token is taken as the 16 after it: in
        // {"token":"... the match is at 1 and the token starts at 10.
        token = body.mid(body.indexOf("\"token\":\"") + 9, 16);
    }
    const QString target = taskAttachmentFolder() + QStringLiteral("/1_录像.mp4");
    QDir().mkpath(QFileInfo(target).absolutePath());
    for (auto _ : state) {
        HttpRequest get = HttpRequest::get(
            QUrl(in.host().url + QStringLiteral("/file?path=") + QString::fromLatin1(QUrl::toPercentEncoding(peerPath))));
        get.setHeader("X-Lan-Token", token);
        HttpClient client;
        client.setUserAgent(LanSyncClient::kUserAgent);
        // QSaveFile writes to a temporary file and replaces the target only at commit, so each
        // pass can write the same name again.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the attachment folder cannot be written");
            return;
        }
        HttpResponse response = bench::runLoop(client.send(get));
        const qint64 written = response.statusCode() == 200
                                   ? bench::runLoop(response.readInto(out, std::chrono::seconds(60), QStringLiteral("timeout")))
                                   : -1;
        // A status other than 200 arrives here as -1. On a wrong length commit is not reached, and
        // the partial file is dropped with out.
        if (written != kSize || !out.commit()) {
            state.SkipWithError("the file did not arrive whole");
            return;
        }
        client.close();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_File50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
// Written out instead of BENCHMARK_MAIN because the Qt application object must exist before an
// event loop runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
