/*
 * Drives the WebDAV sync service from end to end without real time or a real server. configure()
 * stores an account, syncNow() starts a run or joins the one under way, and runSync() waits for a
 * task's result. Advancing the manual timers only starts a scheduled or periodic run; join() has
 * to see it through. The tests then compare the returned result with the requests the server
 * recorded and with what WebDavConfig stored, and change the server's answers between runs to
 * bring about failures.
 */
#include "common/data_folder.h"
#include "common/qt_print.h"
#include "database/data_change.h"
#include "database/db_test_env.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_sync.h"
#include "mod/sync/webdav_sync_service.h"
#include "model/shared_values.h"
#include "run_sync.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "webdav_test_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;

namespace {

// The sync service on manual timers and a stopped clock, against a scripted server that keeps
// nothing: folders are made, "meta.json" is never there and every PUT succeeds, so each run
// pushes. `status` other than 0 answers every request with it instead.
class WebDavSyncServiceTest : public ::testing::Test {
protected:
    // The scratch home, the clock and the timers must be in place before the config and the
    // service are reset and loaded, so that nothing touches the real home folder or real time.
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // If set, this variable would take precedence over HOME for the place of the settings.
        qunsetenv("XDG_CONFIG_HOME");
        Clock::install(&clock);
        TimerSource::install(&timers);
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        // The handler reads the fixture's fields at each request, so a test can change the answers
        // between two runs. A general status wins over a refused PUT, which wins over the normal
        // answers.
        server.setFallback([this](const RecordedRequest& r) -> std::optional<ScriptedReply> {
            if (status != 0) {
                return ScriptedReply::text("refused", "text/plain", status);
            }
            // The check for empty is needed because each path ends with the empty string, and
            // every PUT would then be refused.
            if (!refusedPut.isEmpty() && r.method == "PUT" && r.path.endsWith(refusedPut)) {
                return ScriptedReply::text("full", "text/plain", 507);
            }
            if (r.method == "MKCOL" || r.method == "PUT") {
                return ScriptedReply::text("", "text/plain", 201);
            }
            return ScriptedReply::text("not here", "text/plain", 404);
        });
        run.start();
        // The fixture owns the database helper and the task list, so both shared pointers get a
        // deleter that does nothing; the default one would free them a second time.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        // The config and the service outlive a single test, so what the last one left in them is
        // cleared before the settings are loaded.
        WebDavConfig::resetForTests();
        service().resetForTests();
        runSync(WebDavConfig::load());
    }
    void TearDown() override
    {
        // The service goes first, while the timers, the clock and the located objects it may still
        // use are in place. Clock and timers are uninstalled before the fixture members they point
        // to are destroyed.
        service().resetForTests();
        data_change::unregisterSyncScheduler(WebDavSyncService::kSchedulerName);
        // The "lan" callback holds a reference to a local variable of its test and must not be
        // called after that test.
        data_change::unregisterSyncScheduler(QStringLiteral("lan"));
        Locator::remove<TaskList>(SharedTags::taskList);
        Locator::remove<DatabaseHelper>(SharedTags::db);
        WebDavConfig::resetForTests();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
    }

    static WebDavSyncService& service() { return WebDavSyncService::instance(); }
    // Writes the switch straight to the config; a test that wants the periodic tick starts it
    // through the service.
    void configure(bool enabled = true)
    {
        runSync(WebDavConfig::save(QStringLiteral("http://dav.test/dav"), QStringLiteral("学生"), QStringLiteral("密码"),
                                   QStringLiteral("自建")));
        runSync(WebDavConfig::setEnabled(enabled));
    }
    // Runs started so far: each makes "Miravet/devices" once.
    int runsSeen() const
    {
        int n = 0;
        for (const RecordedRequest& r : server.requests()) {
            n += r.method == "MKCOL" && r.path == QStringLiteral("/dav/Miravet/devices") ? 1 : 0;
        }
        return n;
    }
    // Waits for the run a timer started, if any.
    std::optional<WebDavSyncResult> join()
    {
        // Without this check syncNow() would start a run of its own and hide that no timer had
        // done so.
        if (!service().running()) {
            return std::nullopt;
        }
        return runSync(service().syncNow());
    }

    ScratchDir home;
    // Must be declared before the timers, which are built on it. It stands still unless a test
    // advances it, so times such as 10:30 can be compared exactly.
    ManualClock clock{DateTime::local(2026, 12, 14, 10, 0)};
    ManualTimerSource timers{clock};
    TestServer server{QStringList{kDavHost}};
    DbRun run;
    TaskList list;
    int status = 0;
    // A PUT of a path ending so is refused.
    QString refusedPut;

private:
    // Kept so that TearDown can give the process its own home back.
    QByteArray m_savedHome;
};

TEST_F(WebDavSyncServiceTest, TwoCallsShareOneRunAndOneResult)
{
    configure();
    const int revision = WebDavSyncService::revision().value();
    // A QCoro task begins at the call and not when it is awaited, so the run is already under way
    // on the next line, before the event loop has turned.
    QCoro::Task<std::optional<WebDavSyncResult>> first = service().syncNow();
    EXPECT_TRUE(service().running());
    // The revision goes up once when a run starts and once when it ends. The second caller joins
    // the run and adds nothing, which makes two in all.
    EXPECT_EQ(WebDavSyncService::revision().value(), revision + 1);
    const std::optional<WebDavSyncResult> second = runSync(service().syncNow());
    const std::optional<WebDavSyncResult> firstResult = runSync(std::move(first));
    ASSERT_TRUE(firstResult && second);
    EXPECT_EQ(firstResult->message, QStringLiteral("已把本机数据传到网盘"));
    EXPECT_EQ(second->message, firstResult->message);
    EXPECT_EQ(runsSeen(), 1);
    EXPECT_FALSE(service().running());
    EXPECT_EQ(WebDavSyncService::revision().value(), revision + 2);
    EXPECT_EQ(WebDavConfig::lastSummary(), QStringLiteral("已把本机数据传到网盘"));
    EXPECT_FALSE(WebDavConfig::lastFailed());
}

TEST_F(WebDavSyncServiceTest, TenCallsLeadToOneRunEightSecondsAfterTheLast)
{
    configure();
    // Each call starts the 8 s delay afresh. The last call comes at 4.5 s and the loop leaves the
    // clock at 5 s; 7 s more make 12 s, still too early, and the next half second reaches 12.5 s,
    // when the run starts.
    for (int i = 0; i < 10; ++i) {
        service().scheduleSync();
        timers.advance(500ms);
    }
    timers.advance(7000ms);  // 7.5 s after the last call
    EXPECT_FALSE(service().running());
    timers.advance(500ms);
    EXPECT_TRUE(service().running());
    ASSERT_TRUE(join());
    EXPECT_EQ(runsSeen(), 1);
    // A further minute shows that the nine earlier calls left no timer behind.
    timers.advance(60s);
    EXPECT_EQ(runsSeen(), 1);
}

TEST_F(WebDavSyncServiceTest, ARateLimitStartsABackOffThatOnlyADirectRunPasses)
{
    configure();
    service().startAutoSync();
    status = 503;
    const std::optional<WebDavSyncResult> limited = runSync(service().syncNow());
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->failed);
    // A failed run also reports upToDate as its action, so callers have to look at failed first.
    EXPECT_EQ(limited->action, SyncAction::upToDate);
    EXPECT_TRUE(limited->message.contains(QStringLiteral("限流"))) << limited->message.toStdString();
    ASSERT_TRUE(service().backoffUntil());
    // 30 minutes from the stopped clock's 10:00.
    EXPECT_EQ(*service().backoffUntil(), DateTime::local(2026, 12, 14, 10, 30));

    // Neither a scheduled run nor the 180 s ticks start for 30 minutes.
    status = 0;
    // Counted only now, because the refused run may have sent the counted request as well.
    const int runs = runsSeen();
    service().scheduleSync();
    // Long enough for the scheduled run's 8 s and for nine ticks, the last of them at 10:27, all
    // of which must be held back.
    timers.advance(29min);
    EXPECT_EQ(runsSeen(), runs);
    // A failure of another kind neither starts nor ends the back-off.
    status = 507;
    // The direct call goes out in spite of the back-off, fails for lack of space, and must leave
    // the end at 10:30.
    const std::optional<WebDavSyncResult> full = runSync(service().syncNow());
    EXPECT_TRUE(full->failed);
    EXPECT_EQ(full->message, QStringLiteral("网盘空间不够了"));
    EXPECT_EQ(*service().backoffUntil(), DateTime::local(2026, 12, 14, 10, 30));
    status = 0;

    // After 30 minutes the ticks run again (the one at 10:30 is the first; the clock stays
    // there while its requests are under way).
    timers.advance(1min);
    const std::optional<WebDavSyncResult> ticked = join();
    ASSERT_TRUE(ticked);
    EXPECT_FALSE(ticked->failed) << ticked->message.toStdString();
    // The successful tick has cleared the back-off, not merely outlived it.
    EXPECT_FALSE(service().backoffUntil());

    // A successful direct run ends a back-off at once.
    status = 503;
    runSync(service().syncNow());
    ASSERT_TRUE(service().backoffUntil());
    status = 0;
    EXPECT_FALSE(runSync(service().syncNow())->failed);
    EXPECT_FALSE(service().backoffUntil());
    service().scheduleSync();
    // Too short for the 180 s tick, so the run seen here comes from scheduleSync().
    timers.advance(8s);
    EXPECT_TRUE(service().running());
    // Sees the run through, so that none is under way when the fixture is taken down.
    join();
}

TEST_F(WebDavSyncServiceTest, FilePhrasesJoinTheMessage)
{
    configure();
    const QString folder = dataFolderOfHome(home.path()) + QStringLiteral("/task_attachments");
    QDir().mkpath(folder);
    Task t = taskNamed(QStringLiteral("t1"));
    // Two files of 5 bytes each, which is where the monthly upload of 10 comes from. Each QFile is
    // closed at the end of its turn, so the bytes are on disk before the sync reads them.
    for (const char* name : {"a.pdf", "b.pdf"}) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        t.attachments.append(TaskAttachment::make(QString::fromLatin1(name), path, 5));
    }
    list.assign({t});

    runSync(WebDavConfig::setFileSyncEnabled(true));
    EXPECT_EQ(runSync(service().syncNow())->message, QStringLiteral("已把本机数据传到网盘，上传 2 个文件"));
    EXPECT_EQ(WebDavConfig::monthUpload(), 10);
    // The index holds one record for each file that was sent.
    EXPECT_EQ(WebDavFiles::decodeIndex(WebDavConfig::fileIndexRaw()).size(), 2);

    // A file the folder refuses is not said to be there: the run says so, and the next sends it.
    runSync(WebDavConfig::setFileIndexRaw(QString()));
    // The emptied index makes both files due again. The uploaded name ends in an underscore and
    // the file's own name, so this ending refuses b.pdf and lets a.pdf through.
    refusedPut = QStringLiteral("_b.pdf");
    EXPECT_EQ(runSync(service().syncNow())->message,
              QStringLiteral("已把本机数据传到网盘，上传 1 个文件，1 个附件这次没传成，下次再试"));
    refusedPut.clear();

    // A later push with file sync off says nothing of files.
    runSync(WebDavConfig::setFileSyncEnabled(false));
    list.assign({t, taskNamed(QStringLiteral("t2"))});
    EXPECT_EQ(runSync(service().syncNow())->message, QStringLiteral("已把本机数据传到网盘"));
}

TEST_F(WebDavSyncServiceTest, AFailingBuildIsRecordedAsAFailure)
{
    configure();
    // With no task list to be found, the run fails while it puts its data together, before the
    // server's answers matter.
    Locator::remove<TaskList>(SharedTags::taskList);
    const std::optional<WebDavSyncResult> r = runSync(service().syncNow());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(r->action, SyncAction::upToDate);
    EXPECT_TRUE(r->message.startsWith(QStringLiteral("同步失败："))) << r->message.toStdString();
    // The failure is stored like any other outcome, with the same sentence the caller gets.
    EXPECT_EQ(WebDavConfig::lastSummary(), r->message);
    EXPECT_TRUE(WebDavConfig::lastFailed());
    // A failed run must give up its running state too, or later calls would go on joining a run
    // that has ended. Nor does a failure of this kind start a back-off.
    EXPECT_FALSE(service().running());
    EXPECT_FALSE(service().backoffUntil());
}

TEST_F(WebDavSyncServiceTest, NoAccountGivesNoneAndTheStatusLineFollowsTheOutcome)
{
    EXPECT_EQ(WebDavSyncService::describeLastSync(), QStringLiteral("还没设置"));
    // Without an account the result is empty rather than a failure; no request goes out and no
    // sync time is stored.
    EXPECT_FALSE(runSync(service().syncNow()));
    EXPECT_FALSE(WebDavConfig::lastSyncTime());
    EXPECT_TRUE(server.requests().isEmpty());

    configure();
    EXPECT_EQ(WebDavSyncService::describeLastSync(), QStringLiteral("还没同步过"));
    runSync(service().syncNow());
    // The day and time come from the stopped clock, and the stored summary follows after the dot.
    EXPECT_EQ(WebDavSyncService::describeLastSync(), QStringLiteral("今天 10:00 · 已把本机数据传到网盘"));
}

TEST_F(WebDavSyncServiceTest, WithWebDavOffAChangeSchedulesOnlyTheLanPush)
{
    int lanPushes = 0;
    // Stands in for the LAN side and only counts its calls, which shows that a change reaches both
    // schedulers independently.
    data_change::registerSyncScheduler(QStringLiteral("lan"), [&lanPushes] { ++lanPushes; });
    service().registerChangeSignal();
    configure(false);
    service().startAutoSync();
    // Starting the automatic side while the switch is off must set up no tick.
    EXPECT_FALSE(service().autoSyncActive());
    data_change::notifyDataChanged();
    EXPECT_EQ(lanPushes, 1);
    // The service was told of the change as well, but left no timer waiting.
    EXPECT_EQ(timers.pendingCount(), 0);

    // Switched on: the change schedules a run 8 s later, and the periodic tick is there.
    runSync(service().setEnabled(true));
    EXPECT_TRUE(service().autoSyncActive());
    data_change::notifyDataChanged();
    EXPECT_EQ(lanPushes, 2);
    // The delay after a change is much shorter than the tick's interval, so this run is owed to
    // the change.
    timers.advance(8s);
    ASSERT_TRUE(join());
    runSync(service().setEnabled(false));
    // Switching off through the service also removes the periodic tick, not just the delayed run.
    EXPECT_EQ(timers.pendingCount(), 0);
}

TEST_F(WebDavSyncServiceTest, SelfCheckReportsAProbeThatCannotBeReadBack)
{
    // The scripted server accepts the probe and answers its GET (and DELETE) with 404.
    WebDavClient client(QStringLiteral("http://dav.test/dav"), QStringLiteral("学生"), QStringLiteral("密码"));
    WebDavSync sync(client, QStringLiteral("dev"));
    // The probe's PUT gets 201 but its GET gets 404, so a write that succeeds is not enough to
    // pass the check.
    const WebDavCheck check = runSync(sync.selfCheck());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, QStringLiteral("写进去了但读不回来，这个网盘可能不支持"));
    QStringList methods;
    for (const RecordedRequest& r : server.requests()) {
        methods.append(QString::fromLatin1(r.method));
    }
    // The 404 to PROPFIND does not end the check: the folder is made and the probe written. DELETE
    // follows even though the read failed, so that no probe file is left on a server that did keep
    // it.
    EXPECT_EQ(methods, QStringList({QStringLiteral("PROPFIND"), QStringLiteral("MKCOL"), QStringLiteral("PUT"),
                                    QStringLiteral("GET"), QStringLiteral("DELETE")}));

    // A refusal other than 404 at the first step ends the check with its sentence.
    status = 403;
    EXPECT_EQ(runSync(sync.selfCheck()).message, QStringLiteral("这个账号没有权限访问该目录"));
}

}  // namespace
