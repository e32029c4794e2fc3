// The start-up's background re-login and start-up refresh through the real student record and
// its refresh coordination, as the running program wires them, with a scripted data provider
// that counts the sign-ons the university would see.
#include "startup_fakes.h"

#include "boot/startup_sequence.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/spider.h"
#include "http/spider_factory.h"
#include "mod/database_mod_ext.h"
#include "mod/task/todo_widget_messenger.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"

#include <QCoroTask>
#include <QFile>

#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class CountingSpider final : public Spider {
public:
    enum class SignOn { refused, throws, accepted };
    explicit CountingSpider(SignOn answer) : m_answer(answer) {}

    int logins = 0;
    int refreshes = 0;

    void setDb(DatabaseHelper*) override {}
    QCoro::Task<LoginResult> login() override
    {
        ++logins;
        co_await delay(std::chrono::milliseconds(30));
        if (m_answer == SignOn::throws) {
            throw std::runtime_error("connection refused");
        }
        co_return m_answer == SignOn::accepted ? LoginResult{std::nullopt, std::nullopt}
                                               : LoginResult{QStringLiteral("账号或密码错误")};
    }
    QCoro::Task<RefreshResult> getEverything(ProgressCallback) override
    {
        ++refreshes;
        co_await delay(std::chrono::milliseconds(30));
        RefreshResult result;
        result.item1 = {std::nullopt, std::nullopt};
        result.item2 = QList<FailureText>(fetchLabels().size(), std::nullopt);
        co_return result;
    }
    QStringList fetchLabels() const override { return {QStringLiteral("成绩")}; }
    void logout() override {}

private:
    SignOn m_answer;
};

// The seam with the program's sign-in and refresh: the real Scholar.login and Scholar.refresh.
class RealScholarServices : public FakeServices {
public:
    QCoro::Task<LoginResult> login(Scholar& scholar) override
    {
        QCoro::Task<LoginResult> signIn = scholar.login();
        const LoginResult result = co_await std::move(signIn);
        co_return result;
    }
    QCoro::Task<void> refreshScholar(Scholar& scholar, ScholarRefreshOptions options) override
    {
        calls << QStringLiteral("refresh neverSignIn=%1").arg(options.neverSignIn);
        QCoro::Task<QList<FailureText>> refresh = scholar.refresh(std::move(options));
        co_await std::move(refresh);
    }
};

// A restored student without a password and a remembered account: start-up chooses the
// background re-login and starts the start-up refresh right behind it. Whatever the sign-on
// answers, the university sees exactly one; the refresh fetches only after a sign-in that worked.
TEST(StartupWithRealScholar, ReloginAndStartupRefreshMakeOneSignOn)
{
    struct Case {
        const char* what;
        CountingSpider::SignOn answer;
        int refreshes;
        bool signedIn;
    };
    const Case cases[] = {
        {"refused", CountingSpider::SignOn::refused, 0, false},
        {"throws", CountingSpider::SignOn::throws, 0, false},
        {"accepted", CountingSpider::SignOn::accepted, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Locator::reset();
        ScratchDir logs;
        DiagnosticLogService::instance().setFoldersForTesting(logs.path(), logs.path());
        DiagnosticLogService::instance().resetForTesting();
        TodoWidgetMessenger::setPendingSource(nullptr);
        auto spider = std::make_shared<CountingSpider>(c.answer);
        SpiderFactory::install([spider](const QString&, const QString&, bool) { return spider; });
        {
            RealScholarServices services;
            services.storedScholar.isLoggedIn = true;
            services.storedScholar.username = QStringLiteral("3200000001");
            services.account = {QStringLiteral("3200000001"), QStringLiteral("remembered")};
            StartupSequence sequence(services);
            ASSERT_TRUE(QCoro::waitFor(sequence.run({})));
            ASSERT_TRUE(sequence.reloginChosen());
            ASSERT_TRUE(spinUntil([&] { return services.calls.contains(QStringLiteral("ecardWidget")); }));
            ASSERT_TRUE(spinUntil([] { return RefreshCoordinator::isIdle(); }));

            EXPECT_EQ(spider->logins, 1);
            EXPECT_EQ(spider->refreshes, c.refreshes);
            EXPECT_TRUE(services.calls.contains(QStringLiteral("refresh neverSignIn=1")));
            const Scholar& s = Locator::find<ScholarHolder>(SharedTags::scholar).value();
            EXPECT_EQ(s.isLoggedIn, c.signedIn);
            EXPECT_EQ(s.isLoginExpired, !c.signedIn);
        }
        SpiderFactory::install({});
        TimerSource::install(nullptr);
        Locator::reset();
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }
}

// The remembered account read from a real store and secure store, as the program reads it.
class StoredAccountServices : public RealScholarServices {
public:
    explicit StoredAccountServices(DatabaseHelper& db) : m_db(db) {}
    QCoro::Task<RememberedAccount> rememberedAccount() override
    {
        QCoro::Task<Tuple<QString, QString>> reading = DatabaseModExt::rememberedAccount(m_db);
        const Tuple<QString, QString> pair = co_await std::move(reading);
        co_return RememberedAccount{pair.item1, pair.item2};
    }

private:
    DatabaseHelper& m_db;
};

// A new sign-in whose password write failed leaves the new name without a password: the next start
// signs nobody in (the scripted provider counts no sign-on) and offers the sign-in form, where a
// working remember makes the same start sign in once with the new pair.
TEST(StartupWithRealScholar, ARememberedNameWithoutItsPasswordNeverSignsInWithAnotherPassword)
{
    const QString oldUser = QStringLiteral("3200000001");
    const QString newUser = QStringLiteral("3200000002");
    for (const bool passwordWriteFails : {true, false}) {
        SCOPED_TRACE(passwordWriteFails ? "password write fails" : "both writes work");
        Locator::reset();
        ScratchDir logs;
        DiagnosticLogService::instance().setFoldersForTesting(logs.path(), logs.path());
        DiagnosticLogService::instance().resetForTesting();
        TodoWidgetMessenger::setPendingSource(nullptr);

        ScratchDir folder;
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        store.init(QFile::encodeName(folder.path()).toStdString());
        auto secure = std::make_shared<MemorySecureStore>();
        DatabaseHelper db(store, secure, folder.path());
        QCoro::waitFor(db.init());
        QCoro::waitFor(DatabaseModExt::rememberAccount(db, oldUser, QStringLiteral("old-pw")));
        if (passwordWriteFails) {
            secure->failWritesOf(QStringLiteral("mod_last_password"));
        }
        QCoro::waitFor(DatabaseModExt::rememberAccount(db, newUser, QStringLiteral("new-pw")));

        auto spider = std::make_shared<CountingSpider>(CountingSpider::SignOn::accepted);
        QStringList signOns;
        SpiderFactory::install([&](const QString& user, const QString& password, bool) {
            signOns << user + QLatin1Char('/') + password;
            return spider;
        });
        {
            StoredAccountServices services(db);
            services.storedScholar.isLoggedIn = true;
            services.storedScholar.username = newUser;
            StartupSequence sequence(services);
            ASSERT_TRUE(QCoro::waitFor(sequence.run({})));
            ASSERT_TRUE(spinUntil([&] { return services.calls.contains(QStringLiteral("ecardWidget")); }));
            ASSERT_TRUE(spinUntil([] { return RefreshCoordinator::isIdle(); }));

            EXPECT_EQ(sequence.reloginChosen(), !passwordWriteFails);
            EXPECT_EQ(spider->logins, passwordWriteFails ? 0 : 1);
            EXPECT_EQ(signOns, passwordWriteFails ? QStringList{} : QStringList{newUser + QStringLiteral("/new-pw")});
            const Scholar& s = Locator::find<ScholarHolder>(SharedTags::scholar).value();
            EXPECT_EQ(s.isLoggedIn, !passwordWriteFails);
            EXPECT_EQ(s.isLoginExpired, passwordWriteFails) << "the sign-in form is offered";
        }
        // What a sign-in form would be prefilled with: the new name, and no password of the old one.
        const Tuple<QString, QString> prefill = QCoro::waitFor(DatabaseModExt::rememberedAccount(db));
        EXPECT_EQ(prefill.item1, newUser);
        EXPECT_EQ(prefill.item2, passwordWriteFails ? QString() : QStringLiteral("new-pw"));

        SpiderFactory::install({});
        TimerSource::install(nullptr);
        Locator::reset();
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }
}

}  // namespace
