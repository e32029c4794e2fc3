// "--lan-selftest" through the real start-up sequence, in this process: 4 s after start the
// server starts (on 127.0.0.1 through the network seam), the client pairs with it by its own
// address and code, pulls and pushes, and the address rule is shown; no line carries the token.
#include "boot/startup_sequence.h"
#include "database/db_test_env.h"
#include "mod/sync/lan_network.h"
#include "mod/sync/lan_self_test.h"
#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"
#include "startup/startup_fakes.h"
#include "utils/locator.h"

#include <QCoroTask>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "common/qt_print.h"

using namespace std::chrono_literals;

namespace {

class LoopbackNetwork final : public LanNetwork {
public:
    std::optional<QString> lanAddress(Families) const override { return QStringLiteral("127.0.0.1"); }
    QHostAddress listenAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    // Port 0 lets the system pick a free port, so the test cannot collide with a running program.
    QList<quint16> ports() const override { return {0}; }
};

// The scripted start-up seam with the program's own LAN self-test and a real store as "db".
class SelfTestServices : public FakeServices {
public:
    explicit SelfTestServices(DatabaseHelper* db) : m_db(db) {}

    void registerDatabase() override
    {
        FakeServices::registerDatabase();
        // The empty deleter leaves ownership with the test's store; the Locator merely borrows the
        // pointer, so it must be cleared before the store goes away.
        Locator::put(std::shared_ptr<DatabaseHelper>(m_db, [](DatabaseHelper*) {}), SharedTags::db);
    }
    QCoro::Task<void> lanSelfTest() override
    {
        // Logged before the work begins, while done is set after it ends, so the test can check
        // the start time and the finish separately.
        calls << QStringLiteral("lanSelfTest");
        QCoro::Task<> testing = runLanSelfTest([this](const QString& line) { console(QStringLiteral("[lan]"), line); });
        co_await std::move(testing);
        done = true;
    }

    bool done = false;

private:
    DatabaseHelper* m_db;
};

// The fakes installed here are locals of the test, whereas the server and client are singletons
// that outlive it. That is why everything is installed before the sequence runs and taken out
// again at the end.
TEST(LanSelfTest, RunsFourSecondsAfterStart)
{
    Locator::reset();
    ScratchDir home;
    qputenv("HOME", home.path().toUtf8());
    DbRun store;
    store.start();
    LoopbackNetwork network;
    LanNetwork::install(&network);
    LanSyncServer::instance().resetForTests();
    LanSyncClient::instance().resetForTests();
    ManualClock clock;
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    // The timers read the manual clock, so the four seconds pass through advance() without real
    // waiting.
    TimerSource::install(&timers);

    SelfTestServices fake(store.db.get());
    fake.storedTasks = {taskNamed(QStringLiteral("local"))};
    ConsoleCapture console;
    {
        StartupSequence sequence(fake);
        ASSERT_TRUE(QCoro::waitFor(sequence.run({QStringLiteral("--lan-selftest")})));
        // 3999 ms must not start the self-test; the one further millisecond makes 4000 and does.
        timers.advance(3999ms);
        EXPECT_FALSE(fake.calls.contains(QStringLiteral("lanSelfTest")));
        timers.advance(1ms);
        // Advancing the clock just launches the self-test. Its network traffic is real and needs
        // the event loop to turn until done is set.
        ASSERT_TRUE(spinUntil([&] { return fake.done; }));
    }
    const QString consoleText = console.text();

    QStringList lan;
    for (const QString& line : fake.lines) {
        if (line.startsWith(QStringLiteral("[lan] "))) {
            lan << line;
        }
    }
    // Stops the test on a wrong count, since the checks below index lan[0] to lan[4].
    ASSERT_EQ(lan.size(), 5) << lan.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[lan\\] server=http://127\\.0\\.0\\.1:\\d+ code=\\d{6}$")).match(lan[0]).hasMatch())
        << lan[0].toStdString();
    EXPECT_EQ(lan[1], QStringLiteral("[lan] pair=true err=-"));
    EXPECT_TRUE(lan[2].startsWith(QStringLiteral("[lan] pull=true summary="))) << lan[2].toStdString();
    EXPECT_TRUE(lan[2].endsWith(QStringLiteral(" err=-"))) << lan[2].toStdString();
    EXPECT_TRUE(lan[3].startsWith(QStringLiteral("[lan] push=true summary="))) << lan[3].toStdString();
    EXPECT_TRUE(lan[3].endsWith(QStringLiteral(" err=-"))) << lan[3].toStdString();
    EXPECT_EQ(lan[4], QStringLiteral("[lan] normalize: http://192.168.1.5:8686 | http://192.168.1.5:8686 | http://192.168.1.5:8686"));

    const std::optional<QString> token = runTask(store.secure->read(QStringLiteral("lanSyncPeerToken")));
    // Without a stored token the two checks below would prove nothing, and reading *token would be
    // undefined.
    ASSERT_TRUE(token);
    EXPECT_FALSE(fake.lines.join(QLatin1Char('\n')).contains(*token));
    EXPECT_FALSE(consoleText.contains(*token));

    // The singletons are reset while the seams are still in place; then each seam is removed
    // before its local object is destroyed.
    LanSyncClient::instance().resetForTests();
    LanSyncServer::instance().resetForTests();
    LanNetwork::install(nullptr);
    TimerSource::install(nullptr);
    Clock::install(nullptr);
    Locator::reset();
}

}  // namespace
