// WebDAV sync of a busy student against real servers on this machine: 2,000 tasks with five
// steps each and 200 attachment files of 64 KiB. Workloads on lighttpd with file sync on: the
// first sync into an empty folder (the bundle and every file sent) and a sync with nothing
// changed (which must stop at the short cut, the file step then listing the files folder once to
// see that it still holds every file); each reports its HTTP requests per run, as the server's
// access log counts them; a lone request is the yardstick.
//
// Then, with file sync off, on each server variant (lighttpd, Apache and rclone, each with its
// entity tags passed on or stripped by a relay in front of it, as the sync tests meet them): an
// idle run (nothing changed, long after the last write), a push (one task edited, more than a
// second after the last write, as the debounce leaves it) and the first run after a push. Each
// reports its requests per run as the relay counts them.
#include "../common/run_loop.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "dav_account.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync.h"
#include "mod/sync/webdav_sync_service.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const DateTime kDavBase = DateTime::local(2026, 9, 1, 8, 0);

// One installation with the busy data, registered as "db" and "taskList", and the server.
class DavInstallation {
public:
    DavInstallation() : m_quarn(m_scheduler)
    {
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        m_quarn.init(QFile::encodeName(m_store.path()).toStdString());
        m_db = std::make_unique<DatabaseHelper>(m_quarn, std::make_shared<MemorySecureStore>(), m_store.path());
        bench::runLoop(m_db->init());

        const QString folder = taskAttachmentFolder();
        QDir().mkpath(folder);
        std::vector<Task> tasks;
        for (int i = 0; i < 2000; ++i) {
            const DateTime end = kDavBase.addSeconds(std::int64_t(i) * 5400);
            Task t(end, Task::endlessRepeatEnd(), end.addSeconds(-5400));
            t.uid = QStringLiteral("task-%1").arg(i);
            t.summary = QStringLiteral("第 %1 次高等数学作业").arg(i);
            t.description = QStringLiteral("完成课本上的练习，注意第二问的边界条件。");
            t.createdAt = end.addDays(-7);
            t.updatedAt = end.addDays(-1);
            for (int s = 0; s < 5; ++s) {
                t.subtasks.append(SubTask(QStringLiteral("步骤 %1").arg(s + 1), QStringLiteral("先读讲义再做题"),
                                          QString(), std::nullopt, end.addSeconds(-(s + 1) * 600)));
            }
            if (i < 200) {
                const QString path = folder + QStringLiteral("/讲义-%1.pdf").arg(i);
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray(64 * 1024, char('a' + i % 26)));
                t.attachments.append(TaskAttachment::make(QStringLiteral("讲义-%1.pdf").arg(i), path, 64 * 1024));
            }
            tasks.push_back(std::move(t));
        }
        m_list.assign(std::move(tasks));
        Locator::put(std::shared_ptr<DatabaseHelper>(m_db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&m_list, [](TaskList*) {}), SharedTags::taskList);

        m_server = std::make_unique<DavServer>(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
        QString error;
        m_ready = !DavServer::unavailable(DavServer::Kind::Lighttpd) && m_server->start(&error);
        WebDavConfig::resetForTests();
        bench::runLoop(WebDavConfig::load());
        bench::runLoop(WebDavConfig::save(m_server->baseUrl(), kDavUser, kDavPassword, QStringLiteral("自建")));
        bench::runLoop(WebDavConfig::setEnabled(true));
        bench::runLoop(WebDavConfig::setFileSyncEnabled(true));
    }

    bool ready() const { return m_ready; }
    const DavServer& server() const { return *m_server; }

    // Syncs with the folder at `url` from now on, file sync off, starting as a first run.
    bool useFolder(const QString& url)
    {
        bench::runLoop(WebDavConfig::save(url, kDavUser, kDavPassword, QStringLiteral("自建")));
        bench::runLoop(WebDavConfig::setFileSyncEnabled(false));
        bench::runLoop(WebDavSync::forgetRemembered());
        return !sync().failed;
    }
    // One task edited, as the task pages save an edit.
    void editOneTask()
    {
        std::vector<Task> tasks = m_list.items();
        Task& t = tasks[std::size_t(m_edits % tasks.size())];
        t.summary = QStringLiteral("第 %1 次改过的作业").arg(++m_edits);
        t.updatedAt = Clock::now();
        m_list.assign(std::move(tasks));
    }

    // An empty remote folder and a device that never synced.
    void forgetEverything()
    {
        m_server->clearData();
        for (const char* key : {WebDavSync::kLastRevisionKey, WebDavSync::kLastFingerprintKey,
                                WebDavSync::kLastLocalRevisionKey}) {
            bench::runLoop(DatabaseHelper::deleteAndWait(m_db->optionsBox(), QString::fromLatin1(key)));
        }
        bench::runLoop(WebDavConfig::setFileIndexRaw(QStringLiteral("{}")));
        bench::runLoop(WebDavConfig::setFileOriginRaw(QStringLiteral("{}")));
    }

    WebDavSyncResult sync()
    {
        const std::optional<WebDavSyncResult> r = bench::runLoop(WebDavSyncService::instance().syncNow());
        return r.value_or(WebDavSyncResult{SyncAction::upToDate, QStringLiteral("no account"), true});
    }

    // Requests logged since the last call. lighttpd buffers its log: a request line longer than
    // its buffer pushes it out, and is left out of the count.
    int requestsSinceLastCount()
    {
        WebDavClient probe(m_server->baseUrl(), QStringLiteral("nobody"), QStringLiteral("x"));
        const QString mark = QStringLiteral("__mark%1-").arg(++m_marks) + QString(9000, QLatin1Char('x'));
        try {
            bench::runLoop(probe.get(mark));
        } catch (...) {
        }
        QDeadlineTimer deadline(5000);
        qsizetype end = -1;
        while (end < 0 && !deadline.hasExpired()) {
            const QStringList log = m_server->accessLog();
            for (qsizetype i = log.size() - 1; i >= 0 && end < 0; --i) {
                if (log[i].contains(mark)) {
                    end = i;
                }
            }
            if (end < 0) {
                QThread::msleep(10);
            }
        }
        int count = 0;
        const QStringList log = m_server->accessLog();
        for (qsizetype i = m_logged; i < end; ++i) {
            count += log[i].contains(QStringLiteral("__mark")) ? 0 : 1;
        }
        m_logged = end + 1;
        return count;
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_store;
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    std::unique_ptr<DatabaseHelper> m_db;
    TaskList m_list;
    std::unique_ptr<DavServer> m_server;
    bool m_ready = false;
    int m_marks = 0;
    qsizetype m_logged = 0;
    int m_edits = 0;
};

DavInstallation& davInstallation()
{
    static DavInstallation* it = new DavInstallation();
    return *it;
}

void BM_FirstSync(benchmark::State& state)
{
    DavInstallation& in = davInstallation();
    if (!in.ready()) {
        state.SkipWithError("lighttpd could not be started (packages lighttpd lighttpd-mod-webdav)");
        return;
    }
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        in.forgetEverything();
        in.requestsSinceLastCount();
        state.ResumeTiming();
        const WebDavSyncResult r = in.sync();
        state.PauseTiming();
        if (r.failed || r.action != SyncAction::push) {
            state.SkipWithError(r.message.toStdString().c_str());
            break;
        }
        requests = in.requestsSinceLastCount();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoChangeSync(benchmark::State& state)
{
    DavInstallation& in = davInstallation();
    if (!in.ready()) {
        state.SkipWithError("lighttpd could not be started (packages lighttpd lighttpd-mod-webdav)");
        return;
    }
    in.forgetEverything();
    in.sync();
    in.sync();  // reads "meta.json" once; from now on the short cut applies
    in.requestsSinceLastCount();
    int requests = 0;
    for (auto _ : state) {
        const WebDavSyncResult r = in.sync();
        if (r.failed || r.message != QStringLiteral("已是最新，没有传输")) {
            state.SkipWithError(r.message.toStdString().c_str());
            break;
        }
        state.PauseTiming();
        requests = in.requestsSinceLastCount();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(BM_NoChangeSync)->Unit(benchmark::kMillisecond);

// The yardstick: one PROPFIND of depth 0 on its own, what each request of a run costs at least
// on this machine.
void BM_OneRequest(benchmark::State& state)
{
    DavInstallation& in = davInstallation();
    if (!in.ready()) {
        state.SkipWithError("lighttpd could not be started (packages lighttpd lighttpd-mod-webdav)");
        return;
    }
    WebDavClient client(in.server().baseUrl(), kDavUser, kDavPassword);
    for (auto _ : state) {
        const std::optional<WebDavEntry> entry = bench::runLoop(client.stat(QStringLiteral("Miravet")));
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_OneRequest)->Unit(benchmark::kMillisecond);

// A server of one kind with a relay in front of it that passes its entity tags on or strips them,
// started on first use and kept for the process.
struct DavSite {
    std::unique_ptr<DavServer> server;
    std::unique_ptr<HoldingProxy> relay;
    bool ready = false;
};

DavSite& davSite(DavServer::Kind kind, bool stripTags)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<DavSite>> sites;
    std::unique_ptr<DavSite>& site = sites[{int(kind), stripTags}];
    if (!site) {
        site = std::make_unique<DavSite>();
        site->server = std::make_unique<DavServer>(kind, kDavUser, kDavPassword);
        QString error;
        site->ready = !DavServer::unavailable(kind) && site->server->start(&error);
        if (site->ready) {
            site->relay = std::make_unique<HoldingProxy>(site->server->port(), stripTags);
        }
    }
    return *site;
}

// Lets the folder's last write grow more than a second old (Apache calls a version weak within
// its second, and a run about to write waits that out), as the debounce between an edit and its
// run always does.
void davLetWritesSettle()
{
    turnEvents(1200);
}

// The installation syncing with a fresh folder of the variant, settled: a push, then runs until
// one finds nothing to do. False when the server would not start or a run failed.
bool davPrepareVariant(benchmark::State& state, DavSite& site)
{
    DavInstallation& in = davInstallation();
    if (!site.ready) {
        state.SkipWithError("the server could not be started");
        return false;
    }
    site.server->clearData();
    if (!in.useFolder(site.relay->baseUrl())) {
        state.SkipWithError("the first run failed");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        davLetWritesSettle();
        if (in.sync().action == SyncAction::upToDate) {
            return true;
        }
    }
    state.SkipWithError("the runs never settled");
    return false;
}

const char* davVariantLabel(bool stripTags)
{
    return stripTags ? "without tags" : "with tags";
}

// An idle run: nothing changed, the last write long settled.
void BM_DavIdleRun(benchmark::State& state, DavServer::Kind kind, bool stripTags)
{
    DavSite& site = davSite(kind, stripTags);
    if (!davPrepareVariant(state, site)) {
        return;
    }
    DavInstallation& in = davInstallation();
    qsizetype requests = 0;
    for (auto _ : state) {
        const qsizetype before = site.relay->seen().size();
        const WebDavSyncResult r = in.sync();
        requests = site.relay->seen().size() - before;
        if (r.failed || r.action != SyncAction::upToDate) {
            state.SkipWithError(r.message.toStdString().c_str());
            break;
        }
    }
    state.counters["requests"] = double(requests);
    state.SetLabel(davVariantLabel(stripTags));
}

// A push of one edited task, more than a second after the folder's last write.
void BM_DavPush(benchmark::State& state, DavServer::Kind kind, bool stripTags)
{
    DavSite& site = davSite(kind, stripTags);
    if (!davPrepareVariant(state, site)) {
        return;
    }
    DavInstallation& in = davInstallation();
    qsizetype requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        in.editOneTask();
        davLetWritesSettle();
        const qsizetype before = site.relay->seen().size();
        state.ResumeTiming();
        const WebDavSyncResult r = in.sync();
        state.PauseTiming();
        requests = site.relay->seen().size() - before;
        if (r.failed || r.action != SyncAction::push) {
            state.SkipWithError(r.message.toStdString().c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["requests"] = double(requests);
    state.SetLabel(davVariantLabel(stripTags));
}

// The first run after this device's push, with nothing changed since: where the server's reply
// to the upload named no tag, or the last look came within the second of the write, it reads the
// bundle once to know it for its own.
void BM_DavRunAfterPush(benchmark::State& state, DavServer::Kind kind, bool stripTags)
{
    DavSite& site = davSite(kind, stripTags);
    if (!davPrepareVariant(state, site)) {
        return;
    }
    DavInstallation& in = davInstallation();
    qsizetype requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        in.editOneTask();
        davLetWritesSettle();
        const WebDavSyncResult pushed = in.sync();
        davLetWritesSettle();
        const qsizetype before = site.relay->seen().size();
        state.ResumeTiming();
        const WebDavSyncResult r = in.sync();
        state.PauseTiming();
        requests = site.relay->seen().size() - before;
        if (pushed.action != SyncAction::push || r.failed || r.action != SyncAction::upToDate) {
            state.SkipWithError(r.message.toStdString().c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["requests"] = double(requests);
    state.SetLabel(davVariantLabel(stripTags));
}

// The variants, registered by name (lighttpd, Apache, rclone; "NoTags" where the relay strips the
// entity tags).
const bool kDavVariantsRegistered = [] {
    const std::pair<const char*, DavServer::Kind> kinds[] = {
        {"Lighttpd", DavServer::Kind::Lighttpd}, {"Apache", DavServer::Kind::Apache}, {"Rclone", DavServer::Kind::Rclone}};
    for (const auto& [name, kind] : kinds) {
        for (const bool strip : {false, true}) {
            const std::string variant = std::string(name) + (strip ? "NoTags" : "");
            benchmark::RegisterBenchmark(("BM_DavIdleRun/" + variant).c_str(), BM_DavIdleRun, kind, strip)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(("BM_DavPush/" + variant).c_str(), BM_DavPush, kind, strip)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
            benchmark::RegisterBenchmark(("BM_DavRunAfterPush/" + variant).c_str(), BM_DavRunAfterPush, kind, strip)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
    }
    return true;
}();

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    pinProcessTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
