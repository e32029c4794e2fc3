/*
 * Covers the rules that read a LoginResult and those that decide on a silent new login. The login
 * tests build results by slot and check success, session phrases and the hint. The relogin test
 * runs AutoReloginStore on MemoryOptions, an in-memory store whose writes can be made to throw,
 * then checks shouldAutoRelogin by itself.
 */
#include "common/qt_print.h"

#include "mod/auto_relogin.h"
#include "mod/auto_relogin_options.h"
#include "mod/login_criteria.h"

#include <QCoroTask>
#include <QHash>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kHintTail = QStringLiteral("暂时连不上。这些模块的数据稍后下拉刷新会自动重试，其它功能不受影响。");

class MemoryOptions : public AutoReloginOptions {
public:
    std::optional<Json> option(const QString& key) const override
    {
        const auto it = values.find(key);
        // A missing key gives nullopt, which differs from a stored value of any type.
        return it == values.end() ? std::nullopt : std::optional<Json>(*it);
    }
    QCoro::Task<void> setOption(const QString& key, Json value) override
    {
        // The throw happens inside a coroutine, so it reaches whoever awaits the task.
        if (failing)
            throw std::runtime_error("box closed");
        values.insert(key, std::move(value));
        co_return;
    }
    QCoro::Task<void> deleteOption(const QString& key) override
    {
        if (failing)
            throw std::runtime_error("box closed");
        values.remove(key);
        co_return;
    }

    QHash<QString, Json> values;
    bool failing = false;
};

void run(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

TEST(LoginCriteria, SucceededLooksOnlyAtTheSignOn)
{
    // A result with no slots is no success, although it holds no error either.
    EXPECT_FALSE(LoginCriteria::succeeded({}));
    EXPECT_TRUE(LoginCriteria::succeeded({std::nullopt, QStringLiteral("无法登录教务网：…")}));
    EXPECT_FALSE(LoginCriteria::succeeded({QStringLiteral("无法登录统一身份认证：…"), std::nullopt}));
}

TEST(LoginCriteria, SessionProblemPhrases)
{
    EXPECT_TRUE(LoginCriteria::looksLikeSessionProblem(QStringLiteral("成绩查询出错：教务网：登录态已失效")));
    EXPECT_TRUE(LoginCriteria::looksLikeSessionProblem(QStringLiteral("HTTP 401 Unauthorized")));
    EXPECT_TRUE(LoginCriteria::looksLikeSessionProblem(QStringLiteral("no CAS ticket")));
    EXPECT_FALSE(LoginCriteria::looksLikeSessionProblem(QStringLiteral("课表查询出错：请求超时")));
}

TEST(LoginCriteria, DegradedHintNamesFailedSubSites)
{
    // Slot 2 carries the only real error. Slot 4 holds nothing but spaces and counts as no
    // failure, so one name appears.
    const LoginResult undergraduate{std::nullopt, std::nullopt, QStringLiteral("无法登录教务网：…"), std::nullopt,
                                    QStringLiteral("  "), std::nullopt};
    EXPECT_EQ(LoginCriteria::degradedHint(undergraduate), QStringLiteral("已登录，但教务网") + kHintTail);

    // Slots 1, 3 and 4 failed. With the graduate flag the first two have names of their own, while
    // slot 4 has none and appears by its number.
    const LoginResult graduate{std::nullopt, QStringLiteral("x"), std::nullopt, QStringLiteral("y"), QStringLiteral("z")};
    EXPECT_EQ(LoginCriteria::degradedHint(graduate, true), QStringLiteral("已登录，但研究生院网、教务网、模块 4") + kHintTail);

    // Slot 0 is never named; nothing failed below it.
    EXPECT_EQ(LoginCriteria::degradedHint({QStringLiteral("sign-on failed"), std::nullopt}), QString());
    EXPECT_EQ(LoginCriteria::degradedHint({}), QString());
}

TEST(AutoRelogin, StoresTheChoiceAndDecides)
{
    MemoryOptions options;
    EXPECT_FALSE(AutoReloginStore::userLoggedOutByChoice(options));
    run(AutoReloginStore::setUserLoggedOut(options, true));
    EXPECT_EQ(options.values.value(QStringLiteral("mod_user_logged_out")), Json(true));
    EXPECT_TRUE(AutoReloginStore::userLoggedOutByChoice(options));
    run(AutoReloginStore::setUserLoggedOut(options, false));
    // Storing false removes the key, so absence and "not logged out" are one state.
    EXPECT_FALSE(options.values.contains(QStringLiteral("mod_user_logged_out")));

    // Only a Json boolean true counts: neither the text "true" nor the number 1 does.
    options.values.insert(QStringLiteral("mod_user_logged_out"), Json("true"));
    EXPECT_FALSE(AutoReloginStore::userLoggedOutByChoice(options));
    options.values.insert(QStringLiteral("mod_user_logged_out"), Json(1));
    EXPECT_FALSE(AutoReloginStore::userLoggedOutByChoice(options));

    // A failing store is swallowed.
    options.failing = true;
    run(AutoReloginStore::setUserLoggedOut(options, true));

    // It takes all three: no logout by choice, a user name and a password. Each later line breaks
    // one of them.
    EXPECT_TRUE(shouldAutoRelogin(false, QStringLiteral("2021001"), QStringLiteral("pw")));
    EXPECT_FALSE(shouldAutoRelogin(false, QString(), QStringLiteral("pw")));
    EXPECT_FALSE(shouldAutoRelogin(false, QStringLiteral("2021001"), QString()));
    EXPECT_FALSE(shouldAutoRelogin(true, QStringLiteral("2021001"), QStringLiteral("pw")));
}
