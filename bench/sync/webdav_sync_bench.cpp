// WebDAV sync of a busy student against a real lighttpd on this machine: 2,000 tasks with five
// steps each and 200 attachment files of 64 KiB, file sync on. Workloads: the first sync into an
// empty folder (the bundle and every file sent) and a sync with nothing changed (which must stop
// at the short cut). Each reports its HTTP requests per run, as the server's access log counts
// them; a lone request is the yardstick.
#include "../common/run_loop.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "dav_account.h"
#include "dav_server.h"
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
