#include "common/diagnostic_log_scope.h"
#include "../common/test_time_scale.h"
#include "common/qt_print.h"
#include "common/refused_port.h"
#include "database/data_change.h"
#include "database/secret_table.h"
#include "dav_account.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/settings_exchange.h"
#include "mod/course_mount_store.h"
#include "mod/sync/remote_manifest.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_sync.h"
#include "sync_profile.h"
#include "turn_events.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>
#include <map>

using namespace std::chrono_literals;

void PrintTo(DavServer::Kind kind, std::ostream* os);

namespace {

QCoro::Task<void> collectHeldSync(std::optional<WebDavSyncResult>* result, bool* done)
{
    QCoro::Task<std::optional<WebDavSyncResult>> running = WebDavSyncService::instance().syncNow();
    *result = co_await std::move(running);
    *done = true;
}

using Kind = DavServer::Kind;

// Two installations syncing through one real server, taking turns.
class WebDavSyncServerTest : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override
    {
        if (const std::optional<QString> why = DavServer::unavailable(GetParam())) {
            GTEST_SKIP() << why->toStdString();
        }
        QString error;
        m_server = s_servers.get(GetParam(), &error);
        ASSERT_NE(m_server, nullptr) << error.toStdString();
        m_server->clearData();
        m_savedHome = qgetenv("HOME");
        a = std::make_unique<SyncProfile>();
        b = std::make_unique<SyncProfile>();
        for (SyncProfile* p : {b.get(), a.get()}) {
            p->activate();
            p->connect(*m_server, kDavUser, kDavPassword);
        }
    }
    void TearDown() override
    {
        if (a) {
            a->deactivate();
            b->deactivate();
        }
        a.reset();
        b.reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        m_timers.reset();
        m_clock.reset();
        if (!m_savedHome.isEmpty()) {
            qputenv("HOME", m_savedHome);
        }
    }

    ManualTimerSource& useManualTime()
    {
        m_clock = std::make_unique<ManualClock>(DateTime::local(2026, 12, 14, 9, 0));
        m_timers = std::make_unique<ManualTimerSource>(*m_clock);
        Clock::install(m_clock.get());
        TimerSource::install(m_timers.get());
        return *m_timers;
    }
    // With stepped time: syncNow (joining the run in progress) while the stepped time keeps pace
    // with real time. A run about to write after another write waits on the program's timers
    // until the server calls the files' versions firm, which takes real time on Apache.
    std::optional<WebDavSyncResult> syncInStep()
    {
        bool done = false;
        std::optional<WebDavSyncResult> result;
        QCoro::Task<void> syncing = collectSync(&result, &done);
        QElapsedTimer real;
        real.start();
        qint64 stepped = 0;
        while (!done && real.elapsed() < 30000) {
            turnEvents(5);
            const qint64 now = real.elapsed();
            m_timers->advance(std::chrono::milliseconds(now - stepped));
            stepped = now;
        }
        EXPECT_TRUE(done) << "the run never ended";
        return result;
    }
    static QCoro::Task<void> collectSync(std::optional<WebDavSyncResult>* result, bool* done)
    {
        QCoro::Task<std::optional<WebDavSyncResult>> running = WebDavSyncService::instance().syncNow();
        *result = co_await std::move(running);
        *done = true;
    }
    // Steps the stepped clock a second at a time until a sync run starts, for at most `limit`.
    static bool stepUntilARunStarts(ManualTimerSource& timers, std::chrono::seconds limit)
    {
        for (std::chrono::seconds passed{0}; passed < limit; ++passed) {
            timers.advance(1s);
            if (WebDavSyncService::instance().running()) {
                return true;
            }
        }
        return false;
    }
    // Waits until the server gives the file at `path` (below /dav/) a firm version; false when it
    // never does. Apache calls a file's version weak for a second after each write and firm from
    // then on, so a fingerprint taken in that second differs from every later one of the
    // unchanged file: a test that expects a later run to find the fingerprint it saw lets the
    // file settle first.
    bool waitForFirmVersion(const QString& path) const
    {
        WebDavClient client(m_server->baseUrl(), kDavUser, kDavPassword);
        QDeadlineTimer deadline(stateWaitMs());
        while (!deadline.hasExpired()) {
            const std::optional<WebDavEntry> entry = runSync(client.stat(path));
            if (entry && !(entry->etag() && entry->etag()->startsWith(QLatin1String("W/")))) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    // Runs one sync as the profile and gives its message; a missing result fails the test.
    QString syncAs(SyncProfile& p)
    {
        p.activate();
        const std::optional<WebDavSyncResult> r = p.sync();
        EXPECT_TRUE(r) << "no account";
        return r ? r->message : QString();
    }
    QString onDisk(const QString& relative) const { return m_server->dataPath() + QLatin1Char('/') + relative; }
    std::optional<RemoteManifest> manifest() const { return RemoteManifest::decode(readFile(onDisk(QStringLiteral("Miravet/meta.json")))); }
    std::string log() const { return m_server->errorLog().toStdString(); }

    DavServer* m_server = nullptr;
    std::unique_ptr<SyncProfile> a;
    std::unique_ptr<SyncProfile> b;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ManualTimerSource> m_timers;

private:
    QByteArray m_savedHome;
    static inline DavServerPool s_servers;
};

TEST_P(WebDavSyncServerTest, TwoProfilesPushMergePullAndThenFindNothingToDo)
{
    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1")), taskNamed(QStringLiteral("a2"))});
    const QString idA = a->run.db->getDeviceId();
    b->activate();
    b->setTasks({taskNamed(QStringLiteral("b1"))});
    const QString idB = b->run.db->getDeviceId();

    // A first run against an empty folder pushes.
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘")) << log();
    EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("Miravet/bundle.json"))).isFile());
    EXPECT_EQ(readFile(onDisk(QStringLiteral("Miravet/devices/") + idA + QStringLiteral(".json"))),
              readFile(onDisk(QStringLiteral("Miravet/meta.json"))));
    ASSERT_TRUE(manifest());
    EXPECT_EQ(manifest()->devices.size(), 1);

    // B has data of its own: a merge, which pushes the union; the stamps stay in order.
    const QString merged = syncAs(*b);
    EXPECT_TRUE(merged.startsWith(QStringLiteral("两边都有改动，已合并（"))) << merged.toStdString();
    ASSERT_TRUE(manifest());
    ASSERT_EQ(manifest()->devices.size(), 2);
    EXPECT_EQ(manifest()->devices[0].deviceId, idA);
    EXPECT_EQ(manifest()->devices[1].deviceId, idB);
    EXPECT_EQ(manifest()->devices[1].name, QStringLiteral("电脑"));
    EXPECT_EQ(manifest()->deviceId, idB);
    EXPECT_EQ(manifest()->bytes, QFileInfo(onDisk(QStringLiteral("Miravet/bundle.json"))).size());
    EXPECT_EQ(manifest()->revision, WebDavSync::contentRevision(readFile(onDisk(QStringLiteral("Miravet/bundle.json")))));

    // A has not changed since its push: a pull, which keeps the server's fingerprint of
    // "meta.json" for the runs below once the server has settled on it.
    ASSERT_TRUE(waitForFirmVersion(QStringLiteral("Miravet/meta.json")));
    EXPECT_TRUE(syncAs(*a).startsWith(QStringLiteral("已从网盘取回最新数据"))) << log();
    const QStringList all{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")};
    EXPECT_EQ(a->sortedUids(), all);
    EXPECT_EQ(b->sortedUids(), all);

    // Nothing changed anywhere: no bundle moves. A saw the server's fingerprint of "meta.json"
    // in its pull and stops at the short cut at once, after one listing of the folder; B reads
    // "meta.json" once, then stops there. Apache's reply to B's upload named no tag, so B reads
    // the bundle once too, to know it for its own.
    AccessLogWindow window(*m_server);
    EXPECT_EQ(syncAs(*a), QStringLiteral("已是最新，没有传输"));
    EXPECT_EQ(window.take(),
              QStringList({QStringLiteral("MKCOL /dav/Miravet 405"), QStringLiteral("MKCOL /dav/Miravet 405"),
                           QStringLiteral("MKCOL /dav/Miravet/devices 405"), QStringLiteral("PROPFIND /dav/Miravet 207")}))
        << "";
    EXPECT_EQ(syncAs(*b), QStringLiteral("已是最新，没有传输"));
    QStringList lines = window.take();
    const int bundleReads = GetParam() == Kind::Apache ? 1 : 0;
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("GET")), 1 + bundleReads) << lines.join('\n').toStdString();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PUT")), 0);
    EXPECT_EQ(syncAs(*b), QStringLiteral("已是最新，没有传输"));
    lines = window.take();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("MKCOL")), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PROPFIND")), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.size(), 4);
}

TEST_P(WebDavSyncServerTest, TheRunAMergesListNoticeSchedulesMovesNoBundle)
{
    ManualTimerSource& timers = useManualTime();

    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1"))});
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘"));
    b->activate();
    b->setTasks({taskNamed(QStringLiteral("b1"))});
    WebDavSyncService& service = WebDavSyncService::instance();
    service.startAutoSync();
    ASSERT_TRUE(service.autoSyncActive());
    const std::optional<WebDavSyncResult> merged = syncInStep();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->action, SyncAction::merge) << merged->message.toStdString();

    // The merge replaced B's list, whose notice scheduled a run 8 s later.
    AccessLogWindow window(*m_server);
    timers.advance(8s);
    ASSERT_TRUE(service.running());
    const std::optional<WebDavSyncResult> next = syncInStep();  // joins the scheduled run
    ASSERT_TRUE(next);
    EXPECT_EQ(next->message, QStringLiteral("已是最新，没有传输"));
    const QStringList lines = window.take();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PUT")), 0) << lines.join('\n').toStdString();
    // The manifest, and on Apache (whose reply to the upload named no tag) the bundle once.
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("GET")), GetParam() == Kind::Apache ? 2 : 1)
        << lines.join('\n').toStdString();
}

QCoro::Task<void> takeNothingIn(DataBundle)
{
    co_return;
}

QCoro::Task<DataBundle> buildNothing()
{
    co_return DataBundle();
}

// A bundle longer than a reply may be is refused in the program's own words, without English
// text or the address, and nothing is taken in or written.
TEST_P(WebDavSyncServerTest, ABundleOverTheReplyLimitFailsWithASentenceOfItsOwn)
{
    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1")), taskNamed(QStringLiteral("a2"))});
    syncAs(*a);
    b->activate();
    const qint64 bundleBytes = QFileInfo(onDisk(QStringLiteral("Miravet/bundle.json"))).size();
    ASSERT_GT(bundleBytes, QFileInfo(onDisk(QStringLiteral("Miravet/meta.json"))).size());
    WebDavClient client(m_server->baseUrl(), kDavUser, kDavPassword);
    WebDavClient::BodyLimits limits;
    limits.file = 1024;
    ASSERT_GT(bundleBytes, limits.file);
    client.setBodyLimits(limits);
    WebDavSync sync(client, QStringLiteral("device-b"));
    const WebDavSyncResult result = runSync(sync.sync(&takeNothingIn, &buildNothing, QStringLiteral("local")));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.message, QStringLiteral("网盘返回的内容太大（超过 1 KB），没有读取"));
    EXPECT_EQ(WebDavSync::contentRevision(readFile(onDisk(QStringLiteral("Miravet/bundle.json")))), manifest()->revision);
}

TEST_P(WebDavSyncServerTest, APullOfAMissingBundleFailsAndTheNextRunRetries)
{
    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1"))});
    syncAs(*a);
    b->activate();
    syncAs(*b);  // a merge into the empty B
    syncAs(*a);  // A pulls
    b->activate();
    b->setTasks({taskNamed(QStringLiteral("a1")), taskNamed(QStringLiteral("b2"))});
    EXPECT_EQ(syncAs(*b), QStringLiteral("已把本机数据传到网盘"));

    // The folder is changed through the server, whose file cache then knows of it.
    WebDavClient client(m_server->baseUrl(), kDavUser, kDavPassword);
    const QString bundlePath = QStringLiteral("Miravet/bundle.json");
    const QByteArray bundle = readFile(onDisk(bundlePath));
    runSync(client.remove(bundlePath));
    a->activate();
    const std::optional<WebDavSyncResult> failed = a->sync();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->message, QStringLiteral("同步失败：网盘上的数据文件缺失或已损坏"));
    EXPECT_TRUE(WebDavConfig::lastFailed());
    EXPECT_EQ(a->sortedUids(), QStringList{QStringLiteral("a1")});

    // An undecodable bundle fails the same way; once it is back, the next run takes it.
    runSync(client.put(bundlePath, "{\"format\":\"something else\"}"));
    EXPECT_EQ(a->sync()->message, QStringLiteral("同步失败：网盘上的数据文件缺失或已损坏"));
    runSync(client.put(bundlePath, bundle));
    const std::optional<WebDavSyncResult> retried = a->sync();
    ASSERT_TRUE(retried);
    EXPECT_FALSE(retried->failed) << retried->message.toStdString();
    EXPECT_EQ(retried->action, SyncAction::pull);
    EXPECT_EQ(a->sortedUids(), QStringList({QStringLiteral("a1"), QStringLiteral("b2")}));
}

TEST_P(WebDavSyncServerTest, ASettingChangedHereSurvivesTheOtherSidesOlderBundleAndReachesIt)
{
    a->activate();
    syncAs(*a);
    b->activate();
    syncAs(*b);
    syncAs(*a);
    ASSERT_EQ(a->run.db->getReminderLeadMinutes(), 30);

    // A changes its reminder lead; B meanwhile pushes a change of its own (with the old lead).
    a->activate();
    a->run.db->setReminderLeadMinutes(45);
    b->activate();
    b->setTasks({taskNamed(QStringLiteral("b1"))});
    EXPECT_EQ(syncAs(*b), QStringLiteral("已把本机数据传到网盘"));

    // A takes B's bundle in, keeps its own lead, and sends it on.
    a->activate();
    const std::optional<WebDavSyncResult> r = a->sync();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->action, SyncAction::merge) << r->message.toStdString();
    EXPECT_EQ(a->run.db->getReminderLeadMinutes(), 45);
    EXPECT_EQ(a->sortedUids(), QStringList{QStringLiteral("b1")});

    b->activate();
    const std::optional<WebDavSyncResult> pulled = b->sync();
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->action, SyncAction::pull) << pulled->message.toStdString();
    EXPECT_EQ(b->run.db->getReminderLeadMinutes(), 45);
}

// The profile's account, through a relay that can hold its requests.
void connectThrough(SyncProfile& p, HoldingProxy& proxy, bool fileSync)
{
    p.activate();
    runSync(WebDavConfig::save(proxy.baseUrl(), kDavUser, kDavPassword, QString::fromUtf8("自建")));
    runSync(WebDavConfig::setEnabled(true));
    runSync(WebDavConfig::setFileSyncEnabled(fileSync));
}

// A run of profile `p` (connected through `proxy`) whose request `method` `path` the relay holds;
// `meanwhile` runs while it is held; the run's result once it ended.
std::optional<WebDavSyncResult> syncHeldAt(SyncProfile& p, HoldingProxy& proxy, const QString& method, const QString& path,
                                           const std::function<void()>& meanwhile)
{
    p.activate();
    proxy.holdNext(method, path);
    bool done = false;
    std::optional<WebDavSyncResult> result;
    QCoro::Task<void> syncing = collectHeldSync(&result, &done);
    EXPECT_TRUE(proxy.waitHeld(stateWaitMs())) << "the run never asked for " << path.toStdString();
    meanwhile();
    proxy.release();
    QDeadlineTimer deadline(stateWaitMs());
    while (!done && !deadline.hasExpired()) {
        turnEvents(5);
    }
    EXPECT_TRUE(done) << "the run never ended";
    return result;
}

// A setting changed while the run's download of the other device's bundle waits is a change
// made after the version that bundle holds: the merge keeps it and the run sends it on.
TEST_P(WebDavSyncServerTest, ASettingChangedWhileThePullDownloadsIsKeptAndSent)
{
    a->activate();
    syncAs(*a);
    b->activate();
    syncAs(*b);
    b->setTasks({taskNamed(QStringLiteral("b1"))});
    EXPECT_EQ(syncAs(*b), QStringLiteral("已把本机数据传到网盘"));

    HoldingProxy proxy(m_server->port());
    connectThrough(*a, proxy, false);
    const std::optional<WebDavSyncResult> r = syncHeldAt(*a, proxy, QStringLiteral("GET"), QStringLiteral("Miravet/bundle.json"),
                                                         [this] { a->run.db->setReminderLeadMinutes(50); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->action, SyncAction::merge) << r->message.toStdString();
    EXPECT_EQ(a->run.db->getReminderLeadMinutes(), 50);
    EXPECT_EQ(a->sortedUids(), QStringList{QStringLiteral("b1")});
    syncAs(*b);
    EXPECT_EQ(b->run.db->getReminderLeadMinutes(), 50);
}

// A comment added to a course while the run downloads that course's attachment is kept: the
// attachment's new path goes into the mount as it is once the file came.
TEST_P(WebDavSyncServerTest, ACommentAddedWhileItsCoursesFileDownloadsIsKept)
{
    a->activate();
    a->connect(*m_server, kDavUser, kDavPassword, true);
    const QString file = a->attachmentFile(QStringLiteral("syllabus.pdf"), "slides");
    Json mount = Json::object();
    mount["attachments"] = Json::array({Json{{"name", "syllabus.pdf"}, {"path", file.toStdString()}, {"size", 6}}});
    mount["comments"] = Json::array();
    runSync(DatabaseHelper::putAndWait(a->run.db->courseMountBox(), QStringLiteral("CS101"), courseMountJsonToValue(mount)));
    syncAs(*a);

    HoldingProxy proxy(m_server->port());
    connectThrough(*b, proxy, true);
    const std::optional<WebDavSyncResult> r =
        syncHeldAt(*b, proxy, QStringLiteral("GET"), QStringLiteral("Miravet/files/") + WebDavFiles::remoteNameOf(file), [this] {
            const auto stored = DatabaseHelper::read(b->run.db->courseMountBox(), QStringLiteral("CS101"));
            ASSERT_TRUE(stored) << "the merge has written the mount";
            Json value = courseMountValueToJson(*stored);
            value["comments"].push_back(Json{{"content", "带计算器"}, {"time", 1700000000000LL}});
            runSync(DatabaseHelper::putAndWait(b->run.db->courseMountBox(), QStringLiteral("CS101"), courseMountJsonToValue(value)));
        });
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->failed) << r->message.toStdString();
    const auto onB = DatabaseHelper::read(b->run.db->courseMountBox(), QStringLiteral("CS101"));
    ASSERT_TRUE(onB);
    const Json after = courseMountValueToJson(*onB);
    ASSERT_EQ(after["comments"].size(), 1u) << after.dump();
    EXPECT_EQ(after["comments"][0]["content"], "带计算器");
    const QString path = toQString(after["attachments"][0]["path"].get<std::string>());
    EXPECT_TRUE(path.startsWith(b->attachmentFolder())) << path.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("slides"));
}

TEST_P(WebDavSyncServerTest, AMergeFailingInATickLeavesTheNextTickWorking)
{
    ManualTimerSource& timers = useManualTime();

    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1"))});
    syncAs(*a);
    b->activate();
    b->setTasks({taskNamed(QStringLiteral("b1"))});
    // B's task box is closed under it: the merge's write of the list throws.
    b->run.db->taskBox()->close();
    WebDavSyncService& service = WebDavSyncService::instance();
    service.startAutoSync();
    const int before = WebDavSyncService::revision().value();

    timers.advance(180s);
    ASSERT_TRUE(service.running());
    const std::optional<WebDavSyncResult> first = syncInStep();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->failed);
    EXPECT_TRUE(first->message.startsWith(QStringLiteral("同步失败："))) << first->message.toStdString();
    EXPECT_FALSE(service.running());

    // The clock goes forward only until the next run starts: its requests time out on the same
    // clock, and a jump over a run in flight would end it with a time-out instead. The failed
    // merge had already replaced the list on screen, whose notice schedules a run 8 s later;
    // the periodic tick comes after it.
    for (const char* next : {"the run the list's notice scheduled", "the next periodic tick"}) {
        SCOPED_TRACE(next);
        ASSERT_TRUE(stepUntilARunStarts(timers, 180s));
        const std::optional<WebDavSyncResult> result = syncInStep();
        ASSERT_TRUE(result);
        EXPECT_FALSE(service.running()) << result->message.toStdString();
    }
    EXPECT_EQ(WebDavSyncService::revision().value(), before + 6);
}

TEST_P(WebDavSyncServerTest, APathOutsideTheAttachmentFolderIsNeverRead)
{
    a->activate();
    a->connect(*m_server, kDavUser, kDavPassword, true);
    const QByteArray secret = "do-not-send-this-7c1f";
    ScratchDir elsewhere;
    const QString planted = elsewhere.file(QStringLiteral("id_secret"));
    {
        QFile f(planted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(secret);
    }
    const QString inside = a->attachmentFile(QStringLiteral("笔记.txt"), "notes");
    Task t = taskNamed(QStringLiteral("t1"));
    t.attachments = {TaskAttachment::make(QStringLiteral("id_secret"), planted, secret.size()),
                     TaskAttachment::make(QStringLiteral("笔记.txt"), inside, 5),
                     // A relative path and one that climbs out of the folder are refused too.
                     TaskAttachment::make(QStringLiteral("x"), QStringLiteral("id_secret"), 1),
                     TaskAttachment::make(QStringLiteral("y"), a->attachmentFolder() + QStringLiteral("/../../id"), 1)};
    a->setTasks({t});

    // The three records whose files are not in the folder name files that do not open here.
    const QString message = syncAs(*a);
    EXPECT_EQ(message, QStringLiteral("已把本机数据传到网盘，上传 1 个文件，3 个附件这次没传成，下次再试")) << log();
    QDirIterator it(m_server->dataPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_EQ(readFile(path).indexOf(secret), -1) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("Miravet/files/") + WebDavFiles::remoteNameOf(inside))).isFile());
    // The planted record stays as it was.
    EXPECT_EQ(a->list.items()[0].attachments[0]->path, planted);
}

// A copy before this one still writes secrets into the bundles it pushes, and remembered its
// settings revision together with the secrets of the bundle it last pulled. Neither holds that
// copy's later settings back here.
TEST_P(WebDavSyncServerTest, AnOlderCopysSecretsHoldNothingBack)
{
    a->activate();
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘"));
    ASSERT_EQ(a->run.db->getReminderLeadMinutes(), 30);
    const SyncSecrets::Map secrets = {{QStringLiteral("nav.amapKey"), QStringLiteral("older-map-key")}};
    // What a copy before this one kept: one revision of the settings and of the secrets of the
    // bundle exchanged, and nothing per setting.
    const DataBundle here = runSync(DataBackup::currentBundle(*a->run.db, {}));
    DataBundle kept = here;
    kept.secrets = secrets;
    const Json full = kept.toJson();
    const std::string text = Json{{"settings", full["settings"]}, {"secrets", full["secrets"]}}.dump();
    runSync(DatabaseHelper::putAndWait(a->run.db->optionsBox(), QString::fromLatin1(SettingsExchange::kLegacyKey),
                                       quarn::Value(WebDavSync::contentRevision(QByteArrayView(text.data(), qsizetype(text.size()))).toStdString())));
    runSync(DatabaseHelper::deleteAndWait(a->run.db->optionsBox(), QString::fromLatin1(SettingsExchange::kKey)));

    // The older copy pushes a reminder lead of 55, with its secrets.
    DataBundle older;
    older.deviceId = QStringLiteral("older-copy");
    older.reminderLeadMinutes = 55;
    older.secrets = secrets;
    const QByteArray bytes = older.encodeCompact();
    RemoteManifest manifest;
    manifest.revision = WebDavSync::contentRevision(bytes);
    manifest.updatedAt = Clock::now();
    manifest.deviceId = older.deviceId;
    manifest.bytes = bytes.size();
    WebDavClient direct(m_server->baseUrl(), kDavUser, kDavPassword);
    runSync(direct.put(QStringLiteral("Miravet/bundle.json"), bytes));
    runSync(direct.put(QStringLiteral("Miravet/meta.json"), manifest.encode()));

    const std::optional<WebDavSyncResult> r = a->sync();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->failed) << r->message.toStdString();
    EXPECT_EQ(a->run.db->getReminderLeadMinutes(), 55) << "the older copy's change is not held back for its secrets";
}

TEST_P(WebDavSyncServerTest, NoSecretReachesTheFolder)
{
    a->activate();
    fillEverySecret(a->run);
    // The account the settings keep (the password goes to the secure store once more).
    a->connect(*m_server, kDavUser, kDavPassword);
    a->setTasks({taskNamed(QStringLiteral("t1"))});
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘"));
    EXPECT_GE(a->run.secure->entries().size(), 8);
    QStringList found;
    QDirIterator it(m_server->dataPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readFile(path);
        for (const QString& secret : secretsFoundIn(bytes, a->run)) {
            found << path.mid(m_server->dataPath().size()) + QStringLiteral(": ") + secret;
        }
        for (const QString& account : {m_server->baseUrl(), kDavUser}) {
            if (bytes.contains(account.toUtf8())) {
                found << path.mid(m_server->dataPath().size()) + QStringLiteral(": ") + account;
            }
        }
    }
    EXPECT_EQ(found, QStringList());
    clearAiSecrets();
}

TEST_P(WebDavSyncServerTest, AccountChangesAndDisconnectingForgetWhatTheRunsSaw)
{
    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1"))});
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘"));
    ASSERT_TRUE(WebDavSync::lastSyncedRevision());
    ASSERT_TRUE(WebDavSync::lastLocalRevision());
    ASSERT_TRUE(WebDavSync::lastBundleVersion());
    // Saving the same account again (a new password) keeps them.
    runSync(WebDavConfig::save(m_server->baseUrl(), kDavUser, kDavPassword, QString()));
    EXPECT_TRUE(WebDavSync::lastSyncedRevision());
    EXPECT_EQ(syncAs(*a), QStringLiteral("已是最新，没有传输"));

    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"another address", [&] { runSync(WebDavConfig::save(m_server->baseUrl() + QStringLiteral("x/"), kDavUser, kDavPassword, QString())); }},
        {"another user name", [&] { runSync(WebDavConfig::save(m_server->baseUrl(), QStringLiteral("other"), kDavPassword, QString())); }},
        {"disconnecting", [&] { runSync(WebDavConfig::clear()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a->connect(*m_server, kDavUser, kDavPassword);
        syncAs(*a);
        ASSERT_TRUE(WebDavSync::lastManifestFingerprint());
        c.change();
        EXPECT_FALSE(WebDavSync::lastSyncedRevision());
        EXPECT_FALSE(WebDavSync::lastManifestFingerprint());
        EXPECT_FALSE(WebDavSync::lastLocalRevision());
        EXPECT_FALSE(WebDavSync::lastBundleVersion());
    }
}

TEST_P(WebDavSyncServerTest, ANewAccountAndAnEmptiedFolderGetTheAttachmentsToo)
{
    a->activate();
    a->connect(*m_server, kDavUser, kDavPassword, true);
    const QString inside = a->attachmentFile(QStringLiteral("笔记.txt"), "notes");
    Task t = taskNamed(QStringLiteral("t1"));
    t.attachments = {TaskAttachment::make(QStringLiteral("笔记.txt"), inside, 5)};
    a->setTasks({t});
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘，上传 1 个文件"));

    WebDavClient direct(m_server->baseUrl(), kDavUser, kDavPassword);
    runSync(direct.ensureDirectory(QStringLiteral("other")));
    runSync(WebDavConfig::save(m_server->baseUrl() + QStringLiteral("other/"), kDavUser, kDavPassword, QString()));
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘，上传 1 个文件"));
    const QString remote = QStringLiteral("other/Miravet/files/") + WebDavFiles::remoteNameOf(inside);
    EXPECT_TRUE(QFileInfo(onDisk(remote)).isFile());

    runSync(direct.remove(QStringLiteral("other/Miravet/")));
    EXPECT_EQ(syncAs(*a), QStringLiteral("已把本机数据传到网盘，上传 1 个文件"));
    EXPECT_TRUE(QFileInfo(onDisk(remote)).isFile());
    EXPECT_EQ(syncAs(*a), QStringLiteral("已是最新，没有传输"));
}

// Another account is saved while a run of the old one waits in the upload of an attachment. That
// run ends later; what it learnt of its folder (the file it sent, its outcome) must not count
// for the new one: the file reaches the new folder, and the first result the page sees is the new
// account's own.
TEST_P(WebDavSyncServerTest, AnAccountChangedWhileAFileUploadWaitsSendsTheFileToTheNewFolder)
{
    const struct {
        const char* name;
        bool disconnectFirst;
    } cases[] = {{"another folder", false}, {"disconnected, then another folder", true}};
    WebDavClient direct(m_server->baseUrl(), kDavUser, kDavPassword);
    const QString other = m_server->baseUrl() + QStringLiteral("other/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearData();
        // B syncs through the other folder already: A does not find it empty.
        runSync(direct.ensureDirectory(QStringLiteral("other")));
        b->activate();
        runSync(WebDavConfig::save(other, kDavUser, kDavPassword, QString()));
        b->setTasks({taskNamed(QStringLiteral("b1"))});
        ASSERT_EQ(syncAs(*b), QStringLiteral("已把本机数据传到网盘"));

        a->activate();
        HoldingProxy proxy(m_server->port());
        runSync(WebDavConfig::save(proxy.baseUrl(), kDavUser, kDavPassword, QString()));
        runSync(WebDavConfig::setEnabled(true));
        runSync(WebDavConfig::setFileSyncEnabled(true));
        const QString file = a->attachmentFile(QStringLiteral("notes.txt"), "notes");
        Task t = taskNamed(QStringLiteral("a1"));
        t.attachments = {TaskAttachment::make(QStringLiteral("notes.txt"), file, 5)};
        a->setTasks({t});
        const QString remote = QStringLiteral("Miravet/files/") + WebDavFiles::remoteNameOf(file);
        proxy.holdNext(QStringLiteral("PUT"), remote);
        QCoro::Task<std::optional<WebDavSyncResult>> oldRun = WebDavSyncService::instance().syncNow();
        ASSERT_TRUE(proxy.waitHeld());

        if (c.disconnectFirst) {
            runSync(WebDavConfig::clear());
        }
        runSync(WebDavConfig::save(other, kDavUser, kDavPassword, QString()));
        runSync(WebDavConfig::setEnabled(true));
        proxy.release();
        const std::optional<WebDavSyncResult> first = a->sync();
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->failed) << first->message.toStdString();
        EXPECT_EQ(first->action, SyncAction::merge) << first->message.toStdString();
        EXPECT_TRUE(first->message.endsWith(QStringLiteral("上传 1 个文件"))) << first->message.toStdString();
        EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("other/") + remote)).isFile());
        EXPECT_EQ(WebDavConfig::lastSummary(), first->message);

        // The old run had ended before (its file reached the old folder), and recorded nothing.
        const std::optional<WebDavSyncResult> old = runSync(std::move(oldRun));
        ASSERT_TRUE(old);
        EXPECT_TRUE(QFileInfo(onDisk(remote)).isFile());
        EXPECT_EQ(WebDavConfig::lastSummary(), first->message);
        EXPECT_EQ(a->sync()->message, QStringLiteral("已是最新，没有传输"));
    }
}

// A course mount's attachment on both devices, its file downloaded on the second (so its path
// differs there): once settled, runs with no edit upload nothing, neither bundle nor file.
TEST_P(WebDavSyncServerTest, ACourseMountAttachmentOnBothDevicesIsNotSentAgainByIdleRuns)
{
    a->activate();
    a->connect(*m_server, kDavUser, kDavPassword, true);
    const QString file = a->attachmentFile(QStringLiteral("讲义.pdf"), "slides");
    Json mount = Json::object();
    mount["attachments"] = Json::array({Json{{"name", "讲义.pdf"}, {"path", file.toStdString()}, {"size", 6}}});
    mount["comments"] = Json::array();
    runSync(DatabaseHelper::putAndWait(a->run.db->courseMountBox(), QStringLiteral("CS101"), courseMountJsonToValue(mount)));
    b->activate();
    b->connect(*m_server, kDavUser, kDavPassword, true);
    for (int i = 0; i < 2; ++i) {
        syncAs(*a);
        syncAs(*b);
    }
    const auto onB = DatabaseHelper::read(b->run.db->courseMountBox(), QStringLiteral("CS101"));
    ASSERT_TRUE(onB);
    const QString pathOnB = toQString(courseMountValueToJson(*onB)["attachments"][0]["path"].get<std::string>());
    EXPECT_TRUE(pathOnB.startsWith(b->attachmentFolder())) << pathOnB.toStdString();
    EXPECT_EQ(readFile(pathOnB), QByteArray("slides"));

    AccessLogWindow window(*m_server);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(syncAs(*a), QStringLiteral("已是最新，没有传输"));
        EXPECT_EQ(syncAs(*b), QStringLiteral("已是最新，没有传输"));
    }
    const QStringList lines = window.take();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PUT")), 0) << lines.join('\n').toStdString();
}

TEST_P(WebDavSyncServerTest, SelfCheckPassesAndRetriesAnAccountWithCapitals)
{
    WebDavClient client(m_server->baseUrl(), kDavUser, kDavPassword);
    WebDavSync sync(client, QStringLiteral("dev"));
    const WebDavCheck ok = runSync(sync.selfCheck());
    EXPECT_TRUE(ok.ok) << ok.message.toStdString();
    EXPECT_EQ(ok.message, QStringLiteral("连接正常，可以同步"));
    EXPECT_FALSE(QFileInfo::exists(onDisk(QStringLiteral("Miravet/.probe"))));

    WebDavClient capitals(m_server->baseUrl(), QStringLiteral("Student"), kDavPassword);
    WebDavSync retried(capitals, QStringLiteral("dev"));
    const WebDavCheck lowered = runSync(retried.selfCheck());
    EXPECT_TRUE(lowered.ok) << lowered.message.toStdString();
    EXPECT_EQ(lowered.message, QStringLiteral("连接正常，可以同步（用户名已自动转成小写）"));
    EXPECT_EQ(capitals.username(), kDavUser);

    WebDavClient wrong(m_server->baseUrl(), QStringLiteral("Student"), QStringLiteral("wrong"));
    WebDavSync refused(wrong, QStringLiteral("dev"));
    const WebDavCheck bad = runSync(refused.selfCheck());
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.message.contains(QStringLiteral("应用密码"))) << bad.message.toStdString();
    EXPECT_EQ(wrong.username(), QStringLiteral("Student"));
}

// A line that drops while the server answers, or a server that refuses the connection, reaches
// the student as the program's own sentence behind "同步失败：" (the status line too) or
// "自检失败："; what the transport said, and where, goes to the diagnostic log, without the
// account's secrets.
TEST_P(WebDavSyncServerTest, ADroppedLineReadsAsTheProgramsSentenceAndTheDetailIsLogged)
{
    DiagnosticLogScope log;
    HoldingProxy proxy(m_server->port());
    a->activate();
    a->setTasks({taskNamed(QStringLiteral("a1"))});
    runSync(WebDavConfig::save(proxy.baseUrl(), kDavUser, kDavPassword, QStringLiteral("自建")));
    // The upload reaches the server and its answer is lost, each time it is sent.
    proxy.loseReplyOfNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"), 4);
    const std::optional<WebDavSyncResult> run = a->sync();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->failed);
    EXPECT_EQ(run->message, QStringLiteral("同步失败：连接在对方回应前断开了，请稍后再试"));
    EXPECT_EQ(WebDavConfig::lastSummary(), run->message);
    EXPECT_GE(proxy.lostReplies(), 1);

    proxy.loseReplyOfNext(QStringLiteral("PUT"), QStringLiteral("Miravet/.probe"), 4);
    WebDavClient client(proxy.baseUrl(), kDavUser, kDavPassword);
    WebDavSync probe(client, QStringLiteral("dev"));
    const WebDavCheck check = runSync(probe.selfCheck());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, QStringLiteral("自检失败：连接在对方回应前断开了，请稍后再试"));

    const RefusedPort refused;
    runSync(WebDavConfig::save(QStringLiteral("http://127.0.0.1:%1/dav/").arg(refused.port()), kDavUser, kDavPassword,
                               QStringLiteral("自建")));
    const std::optional<WebDavSyncResult> down = a->sync();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->message, QStringLiteral("同步失败：对方拒绝了连接，服务可能没开或端口不对"));

    QStringList failures;
    for (const QString& line : log.linesOf(QStringLiteral("WebDAV"))) {
        if (line.contains(QStringLiteral("| operation=failure |"))) {
            failures << line;
        }
    }
    ASSERT_EQ(failures.size(), 3) << failures.join('\n').toStdString();
    const QString dropped = QStringLiteral("| exceptionType=HttpException | exception=HttpException: Connection closed before full header was received, uri = ");
    EXPECT_TRUE(failures[0].contains(dropped + proxy.baseUrl(QStringLiteral("Miravet/bundle.json")))) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains(dropped + proxy.baseUrl(QStringLiteral("Miravet/.probe")))) << failures[1].toStdString();
    EXPECT_TRUE(failures[2].contains(QStringLiteral("SocketException: Connection refused"))) << failures[2].toStdString();
    for (const QString& line : failures) {
        EXPECT_FALSE(line.contains(kDavPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Basic "), Qt::CaseInsensitive)) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavSyncServerTest, ::testing::Values(Kind::Lighttpd, Kind::Apache),
                         [](const auto& info) { return DavServer::nameOf(info.param).toStdString(); });

}  // namespace
