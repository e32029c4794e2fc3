// The LAN sync client in this process against a peer in another (lan_test_host): pairing and
// its refusals, push and pull, the debounced push and busy rule on a manual clock, a peer that
// restarted, attachment files (fetched, missing, already here, planted outside the folder), the
// settings hold-back both ways, and the stored pairing.
#include "common/refused_port.h"
#include "common/diagnostic_log_scope.h"
#include "common/file_modes.h"
#include "lan_fixture.h"
#include "lan_host.h"
#include "lan_proving_peer.h"
#include "lan_relay.h"
#include "resident_memory.h"
#include "test_server.h"

#include "database/data_change.h"
#include "http/http_client.h"
#include "http/http_response.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/merge_queue.h"
#include "mod/backup/settings_exchange.h"
#include "mod/course_mount_store.h"
#include "mod/database_course_mount_boxes.h"
#include "mod/sync/webdav_sync.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QBuffer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>

using namespace std::chrono_literals;

namespace {

class LanClientTest : public ::testing::Test {
protected:
    void SetUp() override { client().resetForTests(); }
    void TearDown() override
    {
        client().resetForTests();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    static LanSyncClient& client() { return LanSyncClient::instance(); }
    bool pairWithHost() { return runSync(client().pair(host.url, host.code)); }

    // Hands the host a bundle of these tasks to merge.
    void giveHost(const QList<Task>& tasks)
    {
        DataBundle bundle;
        bundle.deviceId = QStringLiteral("third-device");
        bundle.tasks = tasks;
        const QString path = LanProfile::writeFile(scratch.file(QStringLiteral("give.json")), bundle.encode());
        host.command(QStringLiteral("merge ") + path, QStringLiteral("merged"));
    }
    std::optional<QString> storedOption(const char* key)
    {
        const auto v = DatabaseHelper::read(profile.run.db->optionsBox(), QString::fromLatin1(key));
        const auto* s = v ? v->as<std::string>() : nullptr;
        return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
    }
    std::optional<QString> storedSecret(const char* key)
    {
        const auto v = runSync(profile.run.secure->read(QString::fromLatin1(key)));
        return v;
    }
    static QStringList uids(const TaskList& list)
    {
        QStringList out;
        for (const Task& t : list.items()) {
            out << t.uid;
        }
        out.sort();
        return out;
    }

    LanProfile profile;
    ScratchDir scratch;
    // A wrong code on the way to the right one costs no pause here: the pause is the server's test.
    LanHost host{QStringLiteral(MIRAVET_LAN_TEST_HOST), {QStringLiteral("--pairing-pause"), QStringLiteral("0")}};
};

TEST_F(LanClientTest, PairingRefusalsAndSuccess)
{
    // Nothing listens on port 1: a request would read "连不上", so these sent nothing.
    EXPECT_FALSE(runSync(client().pair(QStringLiteral("127.0.0.1:1"), QStringLiteral("12345"))));
    EXPECT_EQ(client().error(), QStringLiteral("配对码是 6 位数字"));
    EXPECT_FALSE(runSync(client().pair(QStringLiteral("http://"), QStringLiteral("123456"))));
    EXPECT_EQ(client().error(), QStringLiteral("地址看起来不对，像这样：192.168.1.5:8686"));

    EXPECT_FALSE(runSync(client().pair(host.url, QStringLiteral("abcdef"))));
    EXPECT_EQ(client().error(), QStringLiteral("对方只允许局域网访问（或者配对码过期了）"));
    EXPECT_FALSE(client().isPaired());

    EXPECT_TRUE(runSync(client().pair(QStringLiteral(" ") + host.url + QStringLiteral("/ignored "), QStringLiteral(" ") + host.code)));
    EXPECT_FALSE(client().error());
    EXPECT_TRUE(client().isPaired());
    EXPECT_EQ(client().peerAddress(), host.url);
    EXPECT_TRUE(client().autoSyncActive());
    EXPECT_EQ(storedOption("lanSyncPeerAddress"), host.url);
    const std::optional<QString> token = storedSecret("lanSyncPeerToken");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 16);
    EXPECT_FALSE(storedOption("lanSyncPeerToken")) << "the token is kept in the secure store only";
}

TEST_F(LanClientTest, NetworkFailuresAreExplained)
{
    const RefusedPort refused;
    EXPECT_FALSE(runSync(client().pair(QStringLiteral("127.0.0.1:%1").arg(refused.port()), QStringLiteral("123456"))));
    EXPECT_EQ(client().error(), QStringLiteral("连不上：对方没开局域网同步，或者端口不对"));

    // A peer that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QHostAddress::LocalHost), 0));
    LanSyncClient::Timeouts quick;
    quick.reply = 300ms;
    client().setTimeouts(quick);
    EXPECT_FALSE(runSync(client().pair(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), QStringLiteral("123456"))));
    EXPECT_EQ(client().error(), QStringLiteral("超时：两台设备不在同一个 Wi-Fi 下？"));
}

// A line that drops on the way to the peer reads as the program's own sentence behind
// "网络出错："; what the transport said, and where, goes to the diagnostic log, without the
// pairing's token.
TEST_F(LanClientTest, ADroppedLineReadsAsTheProgramsSentenceAndTheDetailIsLogged)
{
    DiagnosticLogScope log;
    LanRelay relay(quint16(QUrl(host.url).port()));
    ASSERT_TRUE(runSync(client().pair(relay.url(), host.code))) << client().error().value_or(QString()).toStdString();
    client().stopAutoSync();
    const std::optional<QString> token = storedSecret("lanSyncPeerToken");
    ASSERT_TRUE(token);
    const QString dropped = QStringLiteral("网络出错：连接在对方回应前断开了，请稍后再试");
    const QByteArray methods[] = {"GET", "POST"};
    for (const QByteArray& method : methods) {
        SCOPED_TRACE(method.toStdString());
        relay.cut(method, "/bundle");
        EXPECT_FALSE(runSync(method == "GET" ? client().pull() : client().push()));
        EXPECT_EQ(client().error(), dropped);
        relay.stopCutting();
    }

    QStringList failures;
    for (const QString& line : log.linesOf(QStringLiteral("LAN"))) {
        if (line.contains(QStringLiteral("| operation=failure |"))) {
            failures << line;
        }
    }
    ASSERT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
    for (const QString& line : failures) {
        EXPECT_TRUE(line.contains(QStringLiteral(
                        "| exceptionType=HttpException | exception=HttpException: Connection closed before full header was "
                        "received, uri = ") + relay.url() + QStringLiteral("/bundle")))
            << line.toStdString();
        EXPECT_FALSE(line.contains(*token)) << line.toStdString();
    }
}

TEST_F(LanClientTest, PushAndPull)
{
    EXPECT_FALSE(runSync(client().pull()));
    EXPECT_EQ(client().error(), QStringLiteral("还没连上对方设备"));
    EXPECT_FALSE(runSync(client().syncBothWays()));
    EXPECT_EQ(client().error(), QStringLiteral("还没连上对方设备"));

    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    profile.setTasks({taskNamed(QStringLiteral("mine"))});
    ASSERT_TRUE(runSync(client().push())) << client().error().value_or(QString()).toStdString();
    EXPECT_EQ(host.tasks(), QStringList{QStringLiteral("mine")});
    EXPECT_FALSE(client().summary().isEmpty());

    giveHost({taskNamed(QStringLiteral("theirs"))});
    ASSERT_TRUE(runSync(client().pull())) << client().error().value_or(QString()).toStdString();
    EXPECT_EQ(uids(profile.list), (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
    EXPECT_FALSE(client().summary().contains(QStringLiteral("取回")));

    // While a pull runs, a push answers false at once and touches nothing.
    const QString summary = client().summary();
    QCoro::Task<bool> pulling = client().pull();
    ASSERT_TRUE(client().busy());
    EXPECT_FALSE(runSync(client().push()));
    EXPECT_FALSE(client().error());
    EXPECT_EQ(client().summary(), summary);
    EXPECT_TRUE(runSync(std::move(pulling)));
    EXPECT_FALSE(client().busy());

    EXPECT_TRUE(runSync(client().syncBothWays()));
}

TEST_F(LanClientTest, EditsCauseOneDebouncedPush)
{
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    ManualClock clock;
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);
    client().startAutoSync();
    client().registerChangeSignal();

    int pushes = 0;
    bool wasBusy = false;
    // The counter goes with this test's locals: the client bumps its revision again when the
    // fixture stops it, after they are gone.
    QObject counter;
    QObject::connect(&LanSyncClient::revision(), &HolderBase::changed, &counter, [&] {
        if (client().busy() && !wasBusy) {
            ++pushes;
        }
        wasBusy = client().busy();
    });
    for (int i = 0; i < 5; ++i) {
        profile.list.assign({taskNamed(QStringLiteral("edit%1").arg(i))});
        if (i == 2) {
            // Other synced data asks through data_change in the same way.
            data_change::notifyDataChanged();
        }
        timers.advance(i < 4 ? 3000ms : 0ms);
    }
    timers.advance(3999ms);
    EXPECT_EQ(pushes, 0);
    timers.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return pushes == 1 && !client().busy(); }));
    EXPECT_EQ(host.tasks(), QStringList{QStringLiteral("edit4")});
    timers.advance(5000ms);
    EXPECT_EQ(pushes, 1);
    data_change::unregisterSyncScheduler(LanSyncClient::kSchedulerName);
    // The timers belong to this test's timer source.
    client().stopAutoSync();
    TimerSource::install(nullptr);
}

// The peer behind a relay that can hold a request, automatic sync on a stepped clock: a change
// that comes while a push or a pull runs, or a push that falls due then, is pushed when it ends,
// with the data as it is then; what a pull's merge brings is not sent back.
class LanClientOwedPushTest : public LanClientTest {
protected:
    void SetUp() override
    {
        LanClientTest::SetUp();
        relay = std::make_unique<LanRelay>(quint16(QUrl(host.url).port()));
        ASSERT_TRUE(runSync(client().pair(relay->url(), host.code))) << client().error().value_or(QString()).toStdString();
        client().stopAutoSync();
        Clock::install(&clock);
        TimerSource::install(&timers);
        client().startAutoSync();
    }
    void TearDown() override
    {
        // The timers belong to this test's timer source.
        client().stopAutoSync();
        LanClientTest::TearDown();
    }

    // A task saved by the user: the list tells its observers.
    void addTask(const QString& uid) { profile.list.add(taskNamed(uid)); }
    // Until the relay has seen `pushes` pushes and the client is idle.
    bool pushedAndIdle(int pushes)
    {
        return spinUntil([&] { return relay->seen("POST", "/bundle") == pushes && !client().busy(); });
    }
    // Steps the clock by half seconds until `done`, at most `most`; never while the client waits
    // for the network, whose time-outs run on the same clock.
    template <class F>
    bool stepUntil(F done, std::chrono::milliseconds most)
    {
        std::chrono::milliseconds passed{0};
        for (;;) {
            if (!spinUntil([] { return !LanSyncClient::instance().busy(); })) {
                return false;
            }
            if (spinUntil(done, 20ms)) {
                return true;
            }
            if (passed >= most) {
                return false;
            }
            timers.advance(500ms);
            passed += 500ms;
        }
    }

    ManualClock clock;
    ManualTimerSource timers{clock};
    std::unique_ptr<LanRelay> relay;
};

TEST_F(LanClientOwedPushTest, ATaskAddedWhileAPeriodicPullIsHeld)
{
    // A pull that only brings the peer's task sends nothing back.
    giveHost({taskNamed(QStringLiteral("theirs"))});
    timers.advance(LanSyncClient::kPullPeriod);
    ASSERT_TRUE(spinUntil([&] { return relay->seen("GET", "/bundle") == 1 && !client().busy(); }));
    EXPECT_EQ(uids(profile.list), QStringList{QStringLiteral("theirs")});
    EXPECT_FALSE(client().pushOwed());
    timers.advance(LanSyncClient::kPushDelay);
    spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(relay->seen("POST", "/bundle"), 0);

    relay->holdNext("GET", "/bundle");
    timers.advance(LanSyncClient::kPullPeriod - LanSyncClient::kPushDelay);
    ASSERT_TRUE(relay->waitHeld());
    addTask(QStringLiteral("mine"));
    EXPECT_TRUE(client().pushOwed());
    relay->release();
    ASSERT_TRUE(pushedAndIdle(1));
    EXPECT_EQ(host.tasks(), (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
    EXPECT_FALSE(client().pushOwed());
}

TEST_F(LanClientOwedPushTest, ATaskAddedWhileADebouncedPushIsHeld)
{
    addTask(QStringLiteral("first"));
    relay->holdNext("POST", "/bundle");
    timers.advance(LanSyncClient::kPushDelay);
    ASSERT_TRUE(relay->waitHeld());
    // Not in the bundle on its way: the next push is built when it is sent.
    addTask(QStringLiteral("second"));
    relay->release();
    ASSERT_TRUE(pushedAndIdle(2));
    EXPECT_EQ(host.tasks(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(LanClientOwedPushTest, AnEditWhosePushFallsDueWhileThePullIsHeld)
{
    // 58 s into the pull cycle: the push falls due at 62 s, the pull starts at 60 s and is held.
    timers.advance(58s);
    addTask(QStringLiteral("late"));
    relay->holdNext("GET", "/bundle");
    timers.advance(2s);
    ASSERT_TRUE(relay->waitHeld());
    timers.advance(3s);
    EXPECT_TRUE(client().pushOwed());
    EXPECT_EQ(relay->seen("POST", "/bundle"), 0);
    relay->release();
    ASSERT_TRUE(pushedAndIdle(1));
    EXPECT_EQ(host.tasks(), QStringList{QStringLiteral("late")});
}

// A push that fails leaves the change owed: it is tried again after 8, 16 and 32 s, then every
// minute, and reaches the peer once the peer can take it, with no further edit here.
TEST_F(LanClientOwedPushTest, AnOwedPushWhoseFirstTryFailsReachesThePeer)
{
    struct Row {
        const char* what;
        std::function<void()> fail;
        std::function<void()> mend;
    };
    const Row rows[] = {
        {"the peer gone from the network", [&] { relay->stop(); }, [&] { ASSERT_TRUE(relay->start()); }},
        {"the connection cut", [&] { relay->cut("POST", "/bundle"); }, [&] { relay->stopCutting(); }},
        {"the peer's program stopped, then started and paired again",
         [&] { host.stop(); },
         [&] {
             host.start();
             ASSERT_TRUE(runSync(client().pair(relay->url(), host.code))) << client().error().value_or(QString()).toStdString();
         }},
    };
    int added = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int pushes = relay->seen("POST", "/bundle");
        row.fail();
        const QString uid = QStringLiteral("owed-%1").arg(++added);
        addTask(uid);
        ASSERT_TRUE(stepUntil([&] { return client().failedPushes() == 1; }, LanSyncClient::kPullPeriod));
        EXPECT_TRUE(client().pushOwed());
        // Still failing: the next try comes 8 s later, not before.
        timers.advance(7999ms);
        spinUntil([] { return false; }, 50ms);
        EXPECT_EQ(client().failedPushes(), 1);
        timers.advance(1ms);
        ASSERT_TRUE(spinUntil([&] { return client().failedPushes() == 2 && !client().busy(); }));
        row.mend();
        const int failed = client().failedPushes();
        ASSERT_TRUE(stepUntil([&] { return !client().pushOwed() && !client().busy(); }, LanSyncClient::kPullPeriod))
            << client().error().value_or(QString()).toStdString();
        EXPECT_GT(relay->seen("POST", "/bundle"), pushes);
        EXPECT_EQ(client().failedPushes(), 0) << "after " << failed << " failures";
        EXPECT_TRUE(host.tasks().contains(uid));
    }
}

// Takes the process's merge turn and keeps it until released, as a merge that runs long would.
class HeldMergeTurn {
public:
    HeldMergeTurn() : m_task(take(this)) {}
    void release() { m_turn.reset(); }

private:
    static QCoro::Task<> take(HeldMergeTurn* self)
    {
        MergeQueue::Turn turn = co_await MergeQueue::next();
        self->m_turn.emplace(std::move(turn));
    }

    std::optional<MergeQueue::Turn> m_turn;
    QCoro::Task<> m_task;
};

// A setting and a finished focus session saved while a pull's merge waits for its turn are kept
// here and reach the peer, as a setting changed while nothing runs does at the next pull. The
// peer's clock (the real one) runs years ahead of this one: the change made here after taking
// the peer's value still comes after it.
TEST_F(LanClientOwedPushTest, WhatIsSavedDuringAPullsMergeReachesThePeer)
{
    DatabaseHelper& db = *profile.run.db;
    giveHost({taskNamed(QStringLiteral("theirs"))});
    host.command(QStringLiteral("lead 45"), QStringLiteral("ok"));
    timers.advance(LanSyncClient::kPullPeriod);
    ASSERT_TRUE(spinUntil([&] { return relay->seen("GET", "/bundle") == 1 && !client().busy(); }));
    ASSERT_FALSE(client().pushOwed());
    ASSERT_EQ(db.getReminderLeadMinutes(), 45);

    // The next pull's merge waits behind another merge.
    auto held = std::make_unique<HeldMergeTurn>();
    timers.advance(LanSyncClient::kPullPeriod);
    ASSERT_TRUE(spinUntil([] { return MergeQueue::waiting() == 1; }));
    db.setReminderLeadMinutes(50);
    FocusSession session(QStringLiteral("during-merge"), std::nullopt, QStringLiteral("复习"), clock.current().addSeconds(-1500), 25, 5,
                         std::nullopt);
    session.endedAt = clock.current();
    session.focusedTime = std::chrono::seconds(1500);
    session.completed = true;
    runSync(db.saveFocusSession(session));
    held->release();
    ASSERT_TRUE(spinUntil([&] { return relay->seen("POST", "/bundle") == 1 && !client().busy() && !client().pushOwed(); }));
    EXPECT_EQ(db.getReminderLeadMinutes(), 50) << "the change made here is not undone by the merge";
    EXPECT_EQ(host.lead(), 50);
    EXPECT_EQ(host.focus(), QStringList{QStringLiteral("during-merge:1")});

    // A setting tells no one when it changes: the next pull finds the peer without it.
    db.setReminderLeadMinutes(55);
    ASSERT_TRUE(stepUntil([&] { return relay->seen("POST", "/bundle") == 2 && !client().busy(); }, LanSyncClient::kPullPeriod));
    EXPECT_EQ(host.lead(), 55);
    // The peer holds everything now: the next minutes send nothing.
    ASSERT_TRUE(stepUntil([&] { return relay->seen("GET", "/bundle") == 5 && !client().busy(); }, 2 * LanSyncClient::kPullPeriod));
    EXPECT_EQ(relay->seen("POST", "/bundle"), 2);
}

TEST_F(LanClientTest, PeerRestartedKeepsThePairing)
{
    ASSERT_TRUE(pairWithHost());
    host.restart();
    EXPECT_FALSE(runSync(client().pull()));
    EXPECT_EQ(client().error(), QStringLiteral("配对已失效，请重新输入配对码"));
    EXPECT_TRUE(client().isPaired());
    EXPECT_TRUE(storedOption("lanSyncPeerAddress"));
    EXPECT_TRUE(storedSecret("lanSyncPeerToken"));
    EXPECT_TRUE(runSync(client().pair(host.url, host.code)));
    EXPECT_TRUE(runSync(client().pull()));
}

TEST_F(LanClientTest, AttachmentFilesAreFetched)
{
    const QString a = LanProfile::writeFile(host.folder + QStringLiteral("/1_讲义.pdf"), QByteArray(70000, 'a'));
    const QString b = LanProfile::writeFile(host.folder + QStringLiteral("/2_a b&c+d.txt"), "second file");
    const QString gone = host.folder + QStringLiteral("/3_gone.txt");
    // A path the peer names that happens to be a file of this device outside its folder.
    const QString planted = LanProfile::writeFile(profile.home.path() + QStringLiteral("/private.txt"), "private");
    Task t = taskNamed(QStringLiteral("with-files"));
    t.attachments = {TaskAttachment::make(QStringLiteral("讲义.pdf"), a, 70000), TaskAttachment::make(QStringLiteral("b"), b, 11),
                     TaskAttachment::make(QStringLiteral("gone"), gone, 1)};
    Task p = taskNamed(QStringLiteral("planted"));
    p.attachments = {TaskAttachment::make(QStringLiteral("private.txt"), planted, 7)};
    giveHost({t, p});

    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    ASSERT_TRUE(runSync(client().pull()));
    // The two the peer could not give are told, as left for the next sync.
    EXPECT_TRUE(client().summary().endsWith(QStringLiteral("，取回 2 个文件，2 个附件这次没传成，下次再试")))
        << client().summary().toStdString();
    EXPECT_EQ(client().filesNotMoved(), 2);

    QHash<QString, QString> paths;
    for (const Task& task : profile.list.items()) {
        for (const TaskAttachmentRef& att : task.attachments) {
            paths.insert(att->name, att->path);
        }
    }
    const QString folder = profile.attachmentFolder() + QLatin1Char('/');
    EXPECT_TRUE(paths[QStringLiteral("讲义.pdf")].startsWith(folder));
    EXPECT_TRUE(paths[QStringLiteral("讲义.pdf")].endsWith(QStringLiteral("_讲义.pdf")));
    EXPECT_TRUE(paths[QStringLiteral("b")].endsWith(QStringLiteral("_a_b_c_d.txt"))) << paths[QStringLiteral("b")].toStdString();
    QFile fetched(paths[QStringLiteral("b")]);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray("second file"));
    EXPECT_EQ(QFileInfo(paths[QStringLiteral("讲义.pdf")]).size(), 70000);
    // The user's alone, as everything in the data folder.
    EXPECT_EQ(fileMode(paths[QStringLiteral("b")]), 0600);
    EXPECT_EQ(fileMode(paths[QStringLiteral("讲义.pdf")]), 0600);
    // What the peer does not have keeps its path; so does the planted path, which was asked of
    // the peer (and refused there) instead of being taken for this device's file.
    EXPECT_EQ(paths[QStringLiteral("gone")], gone);
    EXPECT_EQ(paths[QStringLiteral("private.txt")], planted);
    EXPECT_EQ(QDir(profile.attachmentFolder()).entryList(QDir::Files).size(), 2);
    // The list was stored with the new paths.
    bool stored = false;
    for (const Task& task : profile.run.db->getTaskList()) {
        for (const TaskAttachmentRef& att : task.attachments) {
            stored = stored || att->path == paths[QStringLiteral("b")];
        }
    }
    EXPECT_TRUE(stored);

    // Files already here are not fetched again; the missing one is asked for again.
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_FALSE(client().summary().contains(QStringLiteral("取回"))) << client().summary().toStdString();
    EXPECT_EQ(QDir(profile.attachmentFolder()).entryList(QDir::Files).size(), 2);
}

// A pull fetches a course mount's file from the peer and gives the mount the file's new path
// here. A comment the student adds to that course while the file comes in is kept: the new
// path goes into the mount as it is when the file has come, not as it was before.
TEST_F(LanClientTest, ACourseMountEditedWhileItsFileIsFetchedKeepsTheEdit)
{
    const QString file = LanProfile::writeFile(host.folder + QStringLiteral("/4_syllabus.pdf"), QByteArray(70000, 's'));
    Json attachment = Json::object();
    attachment["name"] = "syllabus.pdf";
    attachment["path"] = file.toStdString();
    attachment["size"] = 70000;
    Json comment = Json::object();
    comment["content"] = "theirs";
    comment["time"] = 1700000000000LL;
    Json mount = Json::object();
    mount["courseId"] = "PHY";
    mount["attachments"] = Json::array({attachment});
    mount["comments"] = Json::array({comment});
    DataBundle bundle;
    bundle.deviceId = QStringLiteral("third-device");
    bundle.courseMounts = {mount};
    const QString path = LanProfile::writeFile(scratch.file(QStringLiteral("mount.json")), bundle.encode());
    host.command(QStringLiteral("merge ") + path, QStringLiteral("merged"));

    LanRelay relay(quint16(QUrl(host.url).port()));
    ASSERT_TRUE(runSync(client().pair(relay.url(), host.code))) << client().error().value_or(QString()).toStdString();
    client().stopAutoSync();
    relay.holdNext("GET", "/file");
    QCoro::Task<bool> pulling = client().pull();
    ASSERT_TRUE(relay.waitHeld());

    DatabaseCourseMountBoxes boxes(*profile.run.db);
    CourseMountStore store(boxes.courseMountBox(), [] {});
    CourseMount here = store.courseMount(QStringLiteral("PHY"));
    ASSERT_EQ(here.comments.size(), 1) << "the merge has written the peer's mount";
    here.comments.append(TaskComment(QStringLiteral("mine"), DateTime::fromMillisecondsSinceEpoch(1700000100000LL)));
    runSync(store.saveCourseMount(here));

    relay.release();
    ASSERT_TRUE(spinUntil([&] { return pulling.isReady(); }));
    ASSERT_TRUE(runSync(std::move(pulling))) << client().error().value_or(QString()).toStdString();
    const CourseMount after = store.courseMount(QStringLiteral("PHY"));
    QStringList comments;
    for (const TaskComment& c : after.comments) {
        comments << c.content;
    }
    EXPECT_EQ(comments, (QStringList{QStringLiteral("theirs"), QStringLiteral("mine")}));
    ASSERT_EQ(after.attachments.size(), 1);
    EXPECT_TRUE(after.attachments[0]->path.startsWith(profile.attachmentFolder() + QLatin1Char('/')))
        << after.attachments[0]->path.toStdString();
}

TEST_F(LanClientTest, FileBodiesGoToTheirTargetAsTheyArrive)
{
    // Many socket reads' worth of bytes that differ from piece to piece.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    }
    const QString path = LanProfile::writeFile(host.folder + QStringLiteral("/1_录像.bin"), big);
    Task t = taskNamed(QStringLiteral("big"));
    t.attachments = {TaskAttachment::make(QStringLiteral("录像.bin"), path, big.size())};
    giveHost({t});
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_TRUE(client().summary().endsWith(QStringLiteral("，取回 1 个文件"))) << client().summary().toStdString();
    const QStringList files = QDir(profile.attachmentFolder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile fetched(profile.attachmentFolder() + QLatin1Char('/') + files.first());
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.readAll() == big);

    // The response reader: the body whole in a buffer, and a target that refuses writes stops it.
    HttpClient http;
    HttpResponse paired = runSync(http.send(HttpRequest::post(
        QUrl(host.url + QStringLiteral("/pair")), "{\"code\":\"" + host.code.toUtf8() + "\"}", "application/json")));
    const QByteArray answer = runSync(paired.readBytes(10s, QStringLiteral("timeout")));
    const QByteArray token = answer.mid(answer.indexOf("\"token\":\"") + 9, 16);
    auto get = [&] {
        HttpRequest request = HttpRequest::get(QUrl(host.url + QStringLiteral("/file?path=") +
                                                    QString::fromLatin1(QUrl::toPercentEncoding(path))));
        request.setHeader("X-Lan-Token", token);
        return runSync(http.send(request));
    };
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    HttpResponse first = get();
    ASSERT_EQ(first.statusCode(), 200);
    EXPECT_EQ(runSync(first.readInto(whole, 10s, QStringLiteral("timeout"))), big.size());
    EXPECT_TRUE(whole.data() == big);
    QByteArray kept("kept");
    QBuffer readOnly(&kept);
    readOnly.open(QIODevice::ReadOnly);
    HttpResponse second = get();
    ASSERT_EQ(second.statusCode(), 200);
    EXPECT_EQ(runSync(second.readInto(readOnly, 10s, QStringLiteral("timeout"))), -1);
    EXPECT_EQ(kept, QByteArray("kept"));
}

// The peer's 404 for a file it lacks goes to the log; the pull went through, counts the file as
// not moved, and leaves no error behind.
TEST_F(LanClientTest, AMissingFileIsCountedNotAnError)
{
    const QString gone = host.folder + QStringLiteral("/3_gone.txt");
    Task t = taskNamed(QStringLiteral("gone"));
    t.attachments = {TaskAttachment::make(QStringLiteral("gone"), gone, 1)};
    giveHost({t});
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(client().error(), std::nullopt);
    EXPECT_EQ(client().filesNotMoved(), 1);
    EXPECT_TRUE(client().summary().endsWith(QStringLiteral("1 个附件这次没传成，下次再试"))) << client().summary().toStdString();
    EXPECT_EQ(profile.list.items().at(0).attachments.at(0)->path, gone);
}

TEST_F(LanClientTest, SettingsHeldBackUntilPushedBothWays)
{
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    host.command(QStringLiteral("lead 45"), QStringLiteral("ok"));
    // Never synced: this device takes the peer's settings.
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(profile.run.db->getReminderLeadMinutes(), 45);

    // Changed here and not pushed yet: a pull does not undo it.
    profile.run.db->setReminderLeadMinutes(50);
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(profile.run.db->getReminderLeadMinutes(), 50);
    EXPECT_EQ(host.lead(), 45);

    // Pushed: the peer has it, and the next change there comes back.
    ASSERT_TRUE(runSync(client().push()));
    EXPECT_EQ(host.lead(), 50);
    host.command(QStringLiteral("lead 55"), QStringLiteral("ok"));
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(profile.run.db->getReminderLeadMinutes(), 55);
}

// The server judges a pushed bundle's settings one by one by their change stamps: a setting
// changed on the server after it served its bundle is not undone by a push that never carried
// it, and the push's other settings still go in.
TEST_F(LanClientTest, TheServerKeepsASettingChangedThereAfterItServed)
{
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    ASSERT_TRUE(runSync(client().pull()));
    host.command(QStringLiteral("lead 45"), QStringLiteral("ok"));
    profile.run.db->setFocusWorkMinutes(40);
    ASSERT_TRUE(runSync(client().push()));
    EXPECT_EQ(host.lead(), 45) << "the server's own change stays";
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(profile.run.db->getReminderLeadMinutes(), 45);
    EXPECT_EQ(profile.run.db->getFocusWorkMinutes(), 40);
}

// A client started again with its clock ten minutes behind the server's changes a setting it
// took from the server: the change comes after the server's version whatever the clocks say, so
// the server takes it, and its answer tells the client so. Where the server keeps a newer setting
// of its own, the client counts nothing of that setting as exchanged.
TEST_F(LanClientTest, APushFromAClockBehindIsTakenAndCountsOnlyWhatTheServerTook)
{
    ASSERT_TRUE(pairWithHost());
    client().stopAutoSync();
    host.command(QStringLiteral("lead 45"), QStringLiteral("ok"));
    ManualClock behind(DateTime::fromMicrosecondsSinceEpoch(SystemClock().current().microsecondsSinceEpoch()).addSeconds(-600));
    Clock::install(&behind);
    ASSERT_TRUE(runSync(client().pull()));
    ASSERT_EQ(profile.run.db->getReminderLeadMinutes(), 45);
    // A restart forgets when the server's bundle was made.
    client().resetForTests();
    runSync(client().load());
    client().stopAutoSync();
    ASSERT_TRUE(client().isPaired());

    behind.advance(std::chrono::minutes(1));
    profile.run.db->setReminderLeadMinutes(50);
    ASSERT_TRUE(runSync(client().push()));
    EXPECT_EQ(host.lead(), 50);
    const auto exchanged = [this] { return Json::parse(storedOption(SettingsExchange::kKey).value_or(QStringLiteral("{}")).toStdString()); };
    EXPECT_EQ(exchanged()["reminderLeadMinutes"], 50);

    // Both change the lead, the server later: the push leaves the server's, and the client does
    // not count its own as exchanged; the next pull brings the server's.
    profile.run.db->setReminderLeadMinutes(55);
    ChangeLedger::noteLocalChanges(*profile.run.db);
    host.command(QStringLiteral("lead 70"), QStringLiteral("ok"));
    ASSERT_TRUE(runSync(client().push()));
    EXPECT_EQ(host.lead(), 70);
    EXPECT_EQ(exchanged()["reminderLeadMinutes"], 50);
    ASSERT_TRUE(runSync(client().pull()));
    EXPECT_EQ(profile.run.db->getReminderLeadMinutes(), 70);
    EXPECT_EQ(exchanged()["reminderLeadMinutes"], 70);
}

TEST_F(LanClientTest, LoadMovesTheOldTokenAndReadsTheSwitch)
{
    DatabaseHelper& db = *profile.run.db;
    runSync(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("lanSyncPeerAddress"), quarn::Value(host.url.toStdString())));
    runSync(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("lanSyncAuto"), quarn::Value(std::string("false"))));
    runSync(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("lanSyncPeerToken"), quarn::Value(std::string("0123456789abcdef"))));
    runSync(client().load());
    EXPECT_TRUE(client().autoSync()) << "a switch stored as text is not a switch";
    EXPECT_TRUE(client().isPaired());
    EXPECT_EQ(storedSecret("lanSyncPeerToken"), QStringLiteral("0123456789abcdef"));
    EXPECT_FALSE(storedOption("lanSyncPeerToken"));

    runSync(client().setAutoSync(false));
    client().resetForTests();
    runSync(client().load());
    EXPECT_FALSE(client().autoSync());
    EXPECT_EQ(client().peerAddress(), host.url);

    runSync(client().forget());
    EXPECT_FALSE(client().isPaired());
    EXPECT_FALSE(storedOption("lanSyncPeerAddress"));
    EXPECT_FALSE(storedSecret("lanSyncPeerToken"));
}

// A peer whose bundle never ends: the pull fails with the client's ordinary text once the body
// passes its limit, holds no more than that, and merges nothing.
TEST(LanClientBodies, ABundleWithoutEndFailsUnreadWithinItsLimit)
{
    LanProfile profile;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();
    TestServer peer{{}};
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1");
    const QString address = host + QLatin1Char(':') + QString::number(peer.httpPort());
    peer.enqueue(host, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
    peer.enqueue(host, "GET", QStringLiteral("/bundle"), ScriptedReply::endless("application/json", R"({"tasks":[)"));
    ASSERT_TRUE(runSync(client.pair(address, QStringLiteral("123456")))) << client.error().value_or(QString()).toStdString();
    proveAs(peer, QStringLiteral("peer-token"));
    client.stopAutoSync();
    profile.setTasks({taskNamed(QStringLiteral("mine"))});
    LanSyncClient::BodyLimits limits;
    limits.bundle = 2 * 1024 * 1024;
    client.setBodyLimits(limits);

    const bool peakKept = ResidentMemory::resetPeak();
    const qint64 before = ResidentMemory::statusKiB("VmRSS");
    EXPECT_FALSE(runSync(client.pull()));
    const qint64 peak = ResidentMemory::statusKiB(peakKept ? "VmHWM" : "VmRSS");
    EXPECT_EQ(client.error(), QStringLiteral("网络出错：收到的内容太大，没有读取"));
    EXPECT_EQ(profile.list.items().size(), 1u);
    std::cout << "[ bundle without end ] resident " << ResidentMemory::mib(before) << " MiB before, peak "
              << ResidentMemory::mib(peak) << " MiB" << std::endl;
    EXPECT_LT(peak - before, 8 * 1024);
    client.resetForTests();
}

// Pairs the client with a scripted peer that hands out "peer-token", with no sync of its own
// running afterwards.
void pairWithScriptedPeer(LanSyncClient& client, TestServer& peer, const QString& host)
{
    peer.enqueue(host, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
    ASSERT_TRUE(runSync(client.pair(host + QLatin1Char(':') + QString::number(peer.httpPort()), QStringLiteral("123456"))));
    client.stopAutoSync();
    proveAs(peer, QStringLiteral("peer-token"));
}

// After a push the peer names the files it lacks; the client sends those it holds. A peer that
// names none (an earlier build), or has no way to take one ("not found"), takes the records
// alone and the push says nothing of files; a file the peer refused is told as left for the
// next sync, and the push is still a success for its records.
TEST(LanClientFileSending, WhatThePeerLacksAndHowItAnswers)
{
    LanProfile profile;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();
    TestServer peer{{}};
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1");
    const QString held = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/5_held.txt"), "held");
    const QString elsewhere = QStringLiteral("/home/peer/task_attachments/6_elsewhere.txt");
    Task t = taskNamed(QStringLiteral("mine"));
    t.attachments = {TaskAttachment::make(QStringLiteral("held.txt"), held, 4)};
    profile.setTasks({t});
    pairWithScriptedPeer(client, peer, host);
    ASSERT_FALSE(HasFatalFailure());

    const QByteArray lacking = QByteArray(R"({"ok":true,"summary":"合并","missingFiles":[")") + held.toUtf8() + R"(",")" +
                               elsewhere.toUtf8() + R"("]})";
    const struct Row {
        const char* what;
        QByteArray answer;
        std::optional<ScriptedReply> fileReply;
        QString summary;
        int posted;
    } rows[] = {
        {"an earlier build names nothing", R"({"ok":true,"summary":"合并"})", std::nullopt, QStringLiteral("合并"), 0},
        {"taken", lacking, ScriptedReply::json(R"({"ok":true})"), QStringLiteral("合并，传给对方 1 个文件"), 1},
        {"no such endpoint", lacking, ScriptedReply::text("not found", "text/plain; charset=utf-8", 404), QStringLiteral("合并"), 1},
        {"refused", lacking, ScriptedReply::json(R"({"ok":false,"error":"磁盘满了"})", 500),
         QStringLiteral("合并，1 个附件这次没传成，下次再试"), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        peer.enqueue(host, "POST", QStringLiteral("/bundle"), ScriptedReply::json(row.answer));
        if (row.fileReply) {
            peer.enqueue(host, "POST", QStringLiteral("/file"), *row.fileReply);
        }
        const qsizetype before = peer.requests().size();
        ASSERT_TRUE(runSync(client.push())) << client.error().value_or(QString()).toStdString();
        EXPECT_EQ(client.summary(), row.summary);
        EXPECT_EQ(client.filesNotMoved(), row.summary.contains(QStringLiteral("没传成")) ? 1 : 0);
        QList<RecordedRequest> files;
        for (qsizetype i = before; i < peer.requests().size(); ++i) {
            if (peer.requests()[i].path == QStringLiteral("/file")) {
                files << peer.requests()[i];
            }
        }
        ASSERT_EQ(files.size(), row.posted) << "only the file held here goes out";
        if (!files.isEmpty()) {
            EXPECT_EQ(files[0].body, QByteArray("held"));
            EXPECT_FALSE(files[0].header("x-lan-token")) << "the token never goes on the wire";
            EXPECT_TRUE(files[0].header("x-lan-session"));
            EXPECT_EQ(QUrlQuery(files[0].query).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), held);
        }
    }
    client.resetForTests();
}

// A file over what the peer's server takes in one request stays here: the sync both ways that
// met it says so (its pull does not talk it away) and counts it as a file that did not move, so
// that the page never calls it complete.
TEST(LanClientFileSending, AFileOverThePeersLimitIsToldAfterASyncBothWays)
{
    LanProfile profile;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();
    TestServer peer{{}};
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1");
    const QString big = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/7_big.mp4"), "");
    {
        // Sparse: its length is all that counts.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(LanSyncServer::kMaxBodyBytes + 1));
    }
    Task t = taskNamed(QStringLiteral("mine"));
    t.attachments = {TaskAttachment::make(QStringLiteral("big.mp4"), big, LanSyncServer::kMaxBodyBytes + 1)};
    profile.setTasks({t});
    pairWithScriptedPeer(client, peer, host);
    ASSERT_FALSE(HasFatalFailure());

    const QByteArray lacking = QByteArray(R"({"ok":true,"summary":"合并","missingFiles":[")") + big.toUtf8() + R"("]})";
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "sync both ways" : "push");
        peer.enqueue(host, "POST", QStringLiteral("/bundle"), ScriptedReply::json(lacking));
        if (both) {
            DataBundle bundle;
            bundle.deviceId = QStringLiteral("peer");
            bundle.tasks = {t};
            peer.enqueue(host, "GET", QStringLiteral("/bundle"), ScriptedReply::json(bundle.encodeCompact()));
        }
        ASSERT_TRUE(runSync(both ? client.syncBothWays() : client.push())) << client.error().value_or(QString()).toStdString();
        EXPECT_TRUE(client.summary().contains(QStringLiteral("1 个附件超出大小上限，没传"))) << client.summary().toStdString();
        EXPECT_EQ(client.filesNotMoved(), 1);
    }
    for (const RecordedRequest& r : peer.requests()) {
        EXPECT_NE(r.path, QStringLiteral("/file")) << "nothing over the limit goes out";
    }
    client.resetForTests();
}

// The settings revision an older copy of this program remembered: "settings" and "secrets" of
// the bundle exchanged, in that order, as one compact JSON text.
QString revisionAnOlderCopyRemembered(const DataBundle& settings, const SyncSecrets::Map& secrets)
{
    DataBundle bundle = settings;
    bundle.secrets = secrets;
    const Json full = bundle.toJson();
    Json part = Json::object();
    part["settings"] = full["settings"];
    part["secrets"] = full["secrets"];
    const std::string text = part.dump();
    return WebDavSync::contentRevision(QByteArrayView(text.data(), qsizetype(text.size())));
}

// A peer running an older copy still sends secrets in its bundle. They hold none of its later
// settings back, nor does a revision an older copy of this program remembered with them after
// the update; a setting changed here since the last exchange is still held back.
TEST(LanClientSettings, AnOlderPeersSecretsHoldNothingBack)
{
    LanProfile profile;
    DatabaseHelper& db = *profile.run.db;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();
    TestServer peer{{}};
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1");
    const SyncSecrets::Map secrets = {{QStringLiteral("nav.amapKey"), QStringLiteral("peer-map-key")}};
    const auto serve = [&](int lead) {
        DataBundle bundle;
        bundle.deviceId = QStringLiteral("older-peer");
        bundle.reminderLeadMinutes = lead;
        bundle.secrets = secrets;
        peer.enqueue(host, "GET", QStringLiteral("/bundle"), ScriptedReply::json(bundle.encodeCompact()));
    };
    const auto localSettings = [&] { return runSync(DataBackup::currentBundle(db, {})); };
    pairWithScriptedPeer(client, peer, host);
    ASSERT_FALSE(HasFatalFailure());

    serve(45);
    ASSERT_TRUE(runSync(client.pull())) << client.error().value_or(QString()).toStdString();
    EXPECT_EQ(db.getReminderLeadMinutes(), 45);
    EXPECT_EQ(runSync(db.getSyncSecret(QStringLiteral("nav.amapKey"))), QStringLiteral("peer-map-key"));
    serve(55);
    ASSERT_TRUE(runSync(client.pull()));
    EXPECT_EQ(db.getReminderLeadMinutes(), 55) << "the peer's change is not held back for its secrets";

    struct Case {
        const char* what;
        int rememberedLead;
        SyncSecrets::Map rememberedSecrets;
        int peerLead;
        int expected;
    };
    const Case cases[] = {
        {"remembered by an older copy from the peer's bundle", 55, secrets, 60, 60},
        {"remembered by an older copy from its own push", 60, {}, 65, 65},
        {"changed here since the older copy's last exchange", 50, secrets, 70, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataBundle remembered = localSettings();
        remembered.reminderLeadMinutes = c.rememberedLead;
        // As a copy before this one left it: the one revision, nothing per setting.
        runSync(DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(SettingsExchange::kLegacyKey),
                                           quarn::Value(revisionAnOlderCopyRemembered(remembered, c.rememberedSecrets).toStdString())));
        runSync(DatabaseHelper::deleteAndWait(db.optionsBox(), QString::fromLatin1(SettingsExchange::kKey)));
        serve(c.peerLead);
        ASSERT_TRUE(runSync(client.pull()));
        EXPECT_EQ(db.getReminderLeadMinutes(), c.expected);
    }
    client.resetForTests();
}

}  // namespace
