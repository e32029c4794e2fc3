// The keyring form of the secure store against a real gnome-keyring (see run_with_keyring.sh):
// write, read back, overwrite, delete, the registry of known keys, and the database helper's
// credentials surviving a restart through the keyring.

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "database/database_helper.h"
#include "database/keychain_secure_store.h"

#include <quarn/quarn.h>

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString registryIn(const ScratchDir& dir)
{
    return dir.file(QStringLiteral("keys.json"));
}

}  // namespace

TEST(KeychainSecureStore, WriteReadOverwriteDelete)
{
    ScratchDir dir;
    KeychainSecureStore store(QStringLiteral("MiravetTest"), registryIn(dir));
    const QString key = QStringLiteral("sync:sync.webdav.password");

    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.write(key, QStringLiteral("第一个密码")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("第一个密码"));
    runTask(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("second"));
    runTask(store.write(QStringLiteral("username"), QStringLiteral("3210001")));

    // A fresh store on the same registry lists both keys, in the order they were first written.
    KeychainSecureStore again(QStringLiteral("MiravetTest"), registryIn(dir));
    const auto all = runTask(again.readAll());
    EXPECT_EQ(all, (SecureStore::Entries{{key, QStringLiteral("second")},
                                         {QStringLiteral("username"), QStringLiteral("3210001")}}));
    EXPECT_FALSE(QFile(registryIn(dir)).open(QIODevice::ReadOnly) &&
                 QFile(registryIn(dir)).readAll().contains("second"));

    runTask(again.remove(key));
    EXPECT_EQ(runTask(again.read(key)), std::nullopt);
    runTask(again.remove(key));  // removing an absent key succeeds
    EXPECT_EQ(again.knownKeys(), QStringList{QStringLiteral("username")});
    runTask(again.remove(QStringLiteral("username")));
}

TEST(KeychainSecureStore, DatabaseCredentialsSurviveARestartThroughTheKeyring)
{
    ScratchDir dir;
    ScratchDir documents;
    auto run = [&](auto&& body) {
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl quarn(scheduler);
        quarn.init(QFile::encodeName(documents.path()).toStdString());
        auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("MiravetTest"), registryIn(dir));
        DatabaseHelper db(quarn, store, documents.path());
        runTask(db.init());
        body(db);
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = quarn.getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    };

    run([](DatabaseHelper& db) {
        Scholar s;
        s.isLoggedIn = true;
        s.username = QStringLiteral("3210001");
        s.password = QStringLiteral("keyring-pw");
        runTask(db.setScholar(s));
        runTask(db.setSyncSecret(QStringLiteral("nav.amapKey"), QStringLiteral("map-key")));
    });
    // The second start rewrites every known entry; nothing may be lost on the way.
    run([](DatabaseHelper& db) {
        const Scholar s = runTask(db.getScholar());
        EXPECT_EQ(s.username, QStringLiteral("3210001"));
        EXPECT_EQ(s.password, QStringLiteral("keyring-pw"));
        EXPECT_EQ(runTask(db.getSyncSecret(QStringLiteral("nav.amapKey"))), QStringLiteral("map-key"));
        runTask(db.removeScholar());
        runTask(db.setSyncSecret(QStringLiteral("nav.amapKey"), QString()));
    });
    run([](DatabaseHelper& db) {
        const Scholar s = runTask(db.getScholar());
        EXPECT_FALSE(s.username.has_value());
        EXPECT_EQ(runTask(db.getSyncSecret(QStringLiteral("nav.amapKey"))), QString());
    });
}
