// The keyring guard over a memory store that refuses or stops answering: one question at a
// time, and after a refusal no question until askAgain, with the values of the run in memory.

#include "common/test_support.h"
#include "database/keyring_guard.h"
#include "database/memory_secure_store.h"
#include "db_test_env.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

using Behaviour = MemorySecureStore::Behaviour;

QCoro::Task<void> writeAndMark(KeyringGuard& guard, QString key, QString value, bool* done)
{
    co_await guard.write(key, value);
    *done = true;
}

TEST(KeyringGuard, AfterARefusalTheRunKeepsItsValuesAndAsksAgainOnlyWhenTold)
{
    auto keyring = std::make_shared<MemorySecureStore>();
    keyring->set(QStringLiteral("webdav"), QStringLiteral("stored earlier"));
    KeyringGuard guard(keyring);

    keyring->setWriteBehaviour(Behaviour::Fail);
    runTask(guard.write(QStringLiteral("username"), QStringLiteral("3210001")));  // refused: kept
    EXPECT_TRUE(guard.held());
    runTask(guard.write(QStringLiteral("password"), QStringLiteral("pw")));
    runTask(guard.remove(QStringLiteral("webdav")));
    EXPECT_EQ(keyring->writes(), 1) << "the keyring was asked once";
    EXPECT_EQ(keyring->removes(), 0);
    EXPECT_EQ(keyring->reads(), 0);

    const struct {
        const char* key;
        std::optional<QString> value;
        bool kept;
    } reads[] = {
        {"username", QStringLiteral("3210001"), true},
        {"password", QStringLiteral("pw"), true},
        {"webdav", std::nullopt, false},  // removed for this run, though the keyring still has it
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(runTask(guard.read(QString::fromLatin1(r.key))), r.value);
        EXPECT_EQ(guard.keptForThisRunOnly(QString::fromLatin1(r.key)), r.kept);
    }
    EXPECT_THROW(runTask(guard.read(QStringLiteral("ai_api_key"))), SecureStoreError) << "not asked, not absent";
    EXPECT_THROW(runTask(guard.readAll()), SecureStoreError);
    EXPECT_EQ(keyring->reads(), 0);
    EXPECT_EQ(keyring->peek(QStringLiteral("webdav")), QStringLiteral("stored earlier"));

    // The next sign-in: the keyring takes the write, and memory lets go of that key.
    guard.askAgain();
    keyring->setWriteBehaviour(std::nullopt);
    runTask(guard.write(QStringLiteral("password"), QStringLiteral("pw2")));
    EXPECT_FALSE(guard.held());
    EXPECT_FALSE(guard.keptForThisRunOnly(QStringLiteral("password")));
    EXPECT_EQ(keyring->peek(QStringLiteral("password")), QStringLiteral("pw2"));
    const SecureStore::Entries all = runTask(guard.readAll());
    EXPECT_EQ(all, (SecureStore::Entries{{QStringLiteral("password"), QStringLiteral("pw2")},
                                         {QStringLiteral("username"), QStringLiteral("3210001")}}))
        << "the keyring's entries with this run's: the removed one is left out";
}

TEST(KeyringGuard, ARefusedRemovalOrReadIsPassedOnAndHolds)
{
    auto keyring = std::make_shared<MemorySecureStore>();
    KeyringGuard guard(keyring);
    keyring->failRemovalsOf(QStringLiteral("password"));
    EXPECT_THROW(runTask(guard.remove(QStringLiteral("password"))), SecureStoreError);
    EXPECT_TRUE(guard.held());
    EXPECT_EQ(runTask(guard.read(QStringLiteral("password"))), std::nullopt);

    guard.askAgain();
    keyring->setBehaviour(Behaviour::Fail);
    EXPECT_THROW(runTask(guard.read(QStringLiteral("username"))), SecureStoreError);
    EXPECT_TRUE(guard.held());
}

// A keyring busy with its prompt gets no second question: the next operation waits for the
// answer, and goes to memory when the answer was a refusal.
TEST(KeyringGuard, OneQuestionAtATime)
{
    auto keyring = std::make_shared<MemorySecureStore>();
    KeyringGuard guard(keyring);
    keyring->setWriteBehaviour(Behaviour::Hang);
    bool first = false;
    bool second = false;
    QCoro::Task<void> a = writeAndMark(guard, QStringLiteral("username"), QStringLiteral("u"), &first);
    QCoro::Task<void> b = writeAndMark(guard, QStringLiteral("password"), QStringLiteral("p"), &second);
    ASSERT_TRUE(spinUntil([&] { return keyring->hungCount() == 1; }));
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(keyring->hungCount(), 1) << "the second waits for the first's answer";
    EXPECT_EQ(keyring->writes(), 1);

    keyring->release();  // the person cancels: the waiting write fails
    ASSERT_TRUE(spinUntil([&] { return first && second; }));
    EXPECT_EQ(keyring->writes(), 1);
    EXPECT_TRUE(guard.keptForThisRunOnly(QStringLiteral("username")));
    EXPECT_TRUE(guard.keptForThisRunOnly(QStringLiteral("password")));
    runTask(std::move(a));
    runTask(std::move(b));
}

}  // namespace
