// The save of the account after a sign-in (the demo account, real box files, a secure store that
// is slow or refuses): it waits for the keyring's answer, and when the keyring refuses, the
// sign-in stands and the student is told once that the account will not be remembered.

#include "scholar_test_support.h"

#include "common/test_support.h"

#include "http/mock_spider.h"
#include "model/scholar.h"
#include "services/user_notice.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

const QString kNotRemembered = QStringLiteral("账号没能存入系统钥匙串，下次打开 Miravet 需要重新登录");

class ScholarAccountSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserNotice::install([this](const QString& text) { notices << text; });
    }
    void TearDown() override { UserNotice::install({}); }

    Scholar demoStudent()
    {
        Scholar scholar;
        scholar.db = &database.helper();
        scholar.username = MockSpider::demoUsername();
        scholar.password = QStringLiteral("随便");
        return scholar;
    }
    // Lets the detached save run for a while past the secure-store limit (3 s, here 75 ms).
    static void waitPastTheLimit() { spinUntil([] { return false; }, std::chrono::milliseconds(400)); }

    ScratchDir dir;
    TestLog log{dir.file(QStringLiteral("logs"))};
    TestLocks locks{dir.file(QStringLiteral("locks"))};
    FastTimers fast{40};  // the demo's 4 s sign-in takes 100 ms
    TestDatabase database{dir.file(QStringLiteral("boxes"))};
    QStringList notices;
};

TEST_F(ScholarAccountSaveTest, ASlowKeyringIsWaitedForAndNothingIsSaid)
{
    database.secure().setWriteBehaviour(MemorySecureStore::Behaviour::Hang);
    Scholar scholar = demoStudent();
    await(scholar.login());
    ASSERT_TRUE(scholar.isLoggedIn);
    waitPastTheLimit();
    EXPECT_GT(database.secure().hungCount(), 0);

    // The person answers the keyring's prompt.
    database.secure().setWriteBehaviour(std::nullopt);
    ASSERT_TRUE(spinUntil([&] {
        database.secure().answer();
        return database.secure().hungCount() == 0 && database.secure().contains(QStringLiteral("password"));
    }));
    EXPECT_EQ(database.secure().peek(QStringLiteral("username")), MockSpider::demoUsername());
    EXPECT_EQ(database.secure().peek(QStringLiteral("password")), QStringLiteral("随便"));
    const Scholar restored = await(database.helper().getScholar());
    EXPECT_EQ(restored.username, MockSpider::demoUsername());
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ScholarAccountSaveTest, ARefusingKeyringLeavesTheSignInAndTellsTheStudentOnce)
{
    database.secure().setWriteBehaviour(MemorySecureStore::Behaviour::Fail);
    Scholar scholar = demoStudent();
    await(scholar.login());
    EXPECT_TRUE(scholar.isLoggedIn);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    waitPastTheLimit();
    EXPECT_EQ(notices, QStringList{kNotRemembered});
    EXPECT_FALSE(database.secure().contains(QStringLiteral("password")));
}

}  // namespace
