// The sign-on exchange waits for the secure store before it talks to the sign-on host. The
// store answers from the event loop; what the exchange writes after that wait belongs to the
// refresh run that asked for the sign-on.

#include "common/test_support.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/http_client.h"
#include "http/kvuServices/kvuam.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"
#include "http_test_support.h"
#include "run_sync.h"

#include <quarn/quarn.h>

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


QCoro::Task<void> signOnOnce(HttpClient* client)
{
    QCoro::Task<HttpCookie> signOn = KvuAm::getSsoCookie(*client, kUser, QStringLiteral("password"));
    co_await std::move(signOn);
}

}  // namespace

TEST(KvuAmRefreshContextTest, LinesAfterTheSecureStoreAnswersCarryTheRun)
{
    ScratchDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarn{scheduler};
    quarn.init(QFile::encodeName(dir.path()).toStdString());
    auto secure = std::make_shared<MemorySecureStore>();
    Locator::put(std::make_unique<DatabaseHelper>(quarn, secure, dir.path()), QStringLiteral("db"));
    struct Unregister {
        ~Unregister() { Locator::remove<DatabaseHelper>(QStringLiteral("db")); }
    } unregister;

    auto& log = DiagnosticLogService::instance();
    log.setFoldersForTesting(dir.file(QStringLiteral("log")), dir.file(QStringLiteral("log")));
    log.resetForTesting();

    // The store holds the removal of the old cookie entry until the event loop lets it go, once
    // it waits there; it then fails, which ends the exchange with an "exception" line.
    secure->setWriteBehaviour(MemorySecureStore::Behaviour::Hang);
    QTimer releaseOnceHung;
    QObject::connect(&releaseOnceHung, &QTimer::timeout, [&releaseOnceHung, secure] {
        if (secure->hungCount() > 0) {
            releaseOnceHung.stop();
            secure->release();
        }
    });
    releaseOnceHung.start(1);
    HttpClient client;
    std::function<QCoro::Task<void>()> action = [&client] { return signOnOnce(&client); };
    EXPECT_ANY_THROW(runSync(log.runRefresh<void>(std::move(action), RefreshOrigin::background)));

    const auto run = log.latestContext();
    ASSERT_TRUE(run.has_value());
    const QStringList lines = log.currentText().split(u'\n').filter(QStringLiteral("operation=exception"));
    ASSERT_FALSE(lines.isEmpty()) << log.currentText().toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral(" | refreshId=") + run->refreshId + QStringLiteral(" | ")))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" | source=background | "))) << line.toStdString();
    }

    log.flush();
    log.resetForTesting();
    log.setFoldersForTesting({}, {});
}
