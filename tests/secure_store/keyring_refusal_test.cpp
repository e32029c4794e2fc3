// A sign-in on a desktop whose keyring refuses: no login keyring, and the person closes the
// keyring's "new keyring" window (fake_secret_service on a bus of the test's own, which answers
// as gnome-keyring does), reached through
// the real keyring client (qtkeychain over libsecret) wrapped as the program wraps it. One
// sign-in of the demo account writes the account, the remembered account and their removals:
// the keyring's window opens once, the student is told once, the sign-in works for the run and
// the values read back from memory; the next sign-in asks once more.

#include "../common/test_time_scale.h"
#include "common/test_support.h"
#include "database/database_helper.h"
#include "database/keychain_secure_store.h"
#include "database/keyring_guard.h"
#include "http/mock_spider.h"
#include "model/scholar.h"
#include "private_bus.h"
#include "scholar_test_support.h"
#include "services/user_notice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kRefusedNotice = QStringLiteral("账号没能存入系统钥匙串，下次打开 Miravet 需要重新登录");

// The calls of one member the stand-in service received.
int serviceCallsOf(const QString& log, const QString& member)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty() && QJsonDocument::fromJson(line).object().value(QStringLiteral("member")).toString() == member) {
            ++count;
        }
    }
    return count;
}

TEST(KeyringRefusal, OneSignInAsksOnceTellsOnceAndWorksForTheRun)
{
    ScratchDir dir;
    const QString log = dir.file(QStringLiteral("secret_service.log"));
    PrivateBus bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QProcess service;
    ASSERT_TRUE(bus.startService(service, QStringLiteral(MIRAVET_FAKE_SECRET_SERVICE), {QStringLiteral("--log"), log},
                                 QStringLiteral("org.freedesktop.secrets"), &error))
        << error.toStdString();
    // The keyring client finds the session bus here at its first call.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");

    QStringList notices;
    UserNotice::install([&notices](const QString& text) { notices << text; });
    TestLog testLog{dir.file(QStringLiteral("logs"))};
    TestLocks locks{dir.file(QStringLiteral("locks"))};
    FastTimers fast{40};
    auto guard = std::make_shared<KeyringGuard>(
        std::make_shared<KeychainSecureStore>(QStringLiteral("MiravetTest"), dir.file(QStringLiteral("keys.json"))));
    TestDatabase database{dir.file(QStringLiteral("boxes")), guard};

    Scholar scholar;
    scholar.db = &database.helper();
    scholar.username = MockSpider::demoUsername();
    scholar.password = QStringLiteral("随便");
    const auto signInSettled = [&] {
        // The save of the account and the remembered account have both gone through the store.
        return guard->keptForThisRunOnly(QStringLiteral("password")) &&
               guard->keptForThisRunOnly(QStringLiteral("mod_last_password")) && !notices.isEmpty();
    };

    await(scholar.login());
    EXPECT_TRUE(scholar.isLoggedIn);
    ASSERT_TRUE(spinUntil(signInSettled));
    EXPECT_EQ(serviceCallsOf(log, QStringLiteral("NewKeyringWindow")), 1);
    EXPECT_EQ(notices, QStringList{kRefusedNotice});
    EXPECT_TRUE(guard->held());

    // For this run the values are there; a refresh saves the record again without asking.
    EXPECT_EQ(await(guard->read(QStringLiteral("password"))), QStringLiteral("随便"));
    EXPECT_EQ(await(guard->read(QStringLiteral("mod_last_username"))), MockSpider::demoUsername());
    const Scholar restored = await(database.helper().getScholar());
    EXPECT_EQ(restored.username, MockSpider::demoUsername());
    EXPECT_EQ(restored.password, QStringLiteral("随便"));
    await(database.helper().setScholar(scholar));
    EXPECT_EQ(serviceCallsOf(log, QStringLiteral("NewKeyringWindow")), 1);
    EXPECT_EQ(notices.size(), 1);

    // The next sign-in asks the keyring once more, and says so once more.
    await(scholar.login());
    EXPECT_TRUE(scholar.isLoggedIn);
    // The notice comes once the refused write has its answer; after it nothing asks the keyring.
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_TRUE(guard->held());
    EXPECT_EQ(serviceCallsOf(log, QStringLiteral("NewKeyringWindow")), 2);
    EXPECT_EQ(notices, (QStringList{kRefusedNotice, kRefusedNotice}));

    UserNotice::install({});
    service.terminate();
    service.waitForFinished(stateWaitMs());
}

}  // namespace
