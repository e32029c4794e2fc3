// Sign-in, refresh and logout of the student record. Every sign-in and refresh runs inside one
// refresh context of the diagnostic log (so every line it causes carries one refresh id) and
// inside the account's turn in the refresh coordinator. Every co_await on this road keeps the
// refresh context across its pause.
//
// The operations awaited here are made in a statement of their own and awaited by name: g++ 12
// may destroy a temporary of the co_await's own full expression twice (a by-value argument, a
// lambda turned into std::function), which frees what they own twice.

#include "model/scholar.h"

#include "database/database_helper.h"
#include "http/kvuServices/exceptions.h"
#include "http/spider_factory.h"
#include "mod/database_mod_ext.h"
#include "mod/login_criteria.h"
#include "mod/scholar/scholar_refresh_options.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_coordinator.h"
#include "services/user_notice.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"
#include "utils/run_detached.h"

#include <algorithm>
#include <memory>

namespace {

const QString kNotSignedIn = QStringLiteral("未登录");
const QString kRefreshFailureLabel = QStringLiteral("刷新聚合");

using Outcome = QList<FailureText>;

// What the student is told when the account of a sign-in cannot be kept.
const QString kAccountNotRemembered = QStringLiteral("账号没能存入系统钥匙串，下次打开 Miravet 需要重新登录");

// Saves the student record of a sign-in with its credentials. The save waits for the secure
// store's answer (a locked keyring asks the person first); when it still fails, or the keyring
// refused and the store keeps them for this run only, the sign-in stands for this run only, and
// the student hears so, once for the sign-in.
QCoro::Task<void> saveSignedInScholar(DatabaseHelper* helper, Scholar snapshot)
{
    try {
        QCoro::Task<> saving = helper->setScholar(std::move(snapshot));
        co_await std::move(saving);
        const std::shared_ptr<SecureStore> store = helper->secureStoragePtr();
        if (store && (store->keptForThisRunOnly(QStringLiteral("username")) ||
                      store->keptForThisRunOnly(QStringLiteral("password")))) {
            UserNotice::show(kAccountNotRemembered);
        }
    } catch (const std::exception& e) {
        devLog(kMiravetTag, QStringLiteral("保存学生记录失败：") + sanitizeDiagnosticText(QString::fromUtf8(e.what())));
        UserNotice::show(kAccountNotRemembered);
    } catch (...) {
        devLog(kMiravetTag, QStringLiteral("保存学生记录失败"));
        UserNotice::show(kAccountNotRemembered);
    }
}

bool anyPresent(const QList<FailureText>& texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), [](const FailureText& t) { return t.has_value(); });
}

QString accountOf(const Scholar& s)
{
    return s.username.value_or(QStringLiteral("<unknown>"));
}

// An absent or empty text is no credential: after logout both are "", and a sign-on with them
// can only fail at the university (and count against the account).
bool missing(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

// The text of the failure a refresh reports, made by the shared failure wrapper.
QString refreshFailureText(std::exception_ptr error)
{
    const std::exception_ptr wrapped = exceptionFrom(error, kRefreshFailureLabel);
    try {
        std::rethrow_exception(wrapped);
    } catch (const ExceptionWithMessage& e) {
        return e.textForm();
    } catch (const std::exception& e) {
        return failureTextForm(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// The failure being handled, for the debug console: sanitised like every diagnostic text, since
// a callback's failure may carry whatever it had in hand.
QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return sanitizeDiagnosticText(failureTextForm(e));
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// The turn of one refresh inside the coordinator.
QCoro::Task<Outcome> refreshAction(Scholar* s, ScholarRefreshOptions options, Scholar::FetchStatusHandler onFetchStatus,
                                   std::function<void()> onBackgroundYield)
{
    // The start-up refresh queues behind the background re-login; when that left the student
    // signed out or needing to sign in, signing in here would repeat a failing sign-on.
    if (refreshStaysIdle(options, *s)) {
        co_return Outcome{};
    }
    if (!s->isLoggedIn || !s->spider) {
        QCoro::Task<LoginResult> signIn = s->_loginInternal();
        const LoginResult login = co_await keepRefreshContext(std::move(signIn));
        if (anyPresent(login)) {
            co_return login;
        }
    }
    if (options.origin == RefreshOrigin::background) {
        QCoro::Task<bool> check = RefreshCoordinator::shouldYieldBackground();
        const bool yield = co_await keepRefreshContext(std::move(check));
        if (yield) {
            DiagnosticLogService::instance().record(
                {.module = QStringLiteral("refresh"), .operation = QStringLiteral("backgroundYield"),
                 .level = VelkaroLogLevel::info, .message = QStringLiteral("后台刷新登录完成后检测到活跃前台，已正常让行")});
            if (onBackgroundYield) {
                onBackgroundYield();
            }
            co_return Outcome{};
        }
    }
    QCoro::Task<Outcome> fetch = s->_refreshInternal(std::move(onFetchStatus), options.onPartialUpdate);
    co_return co_await keepRefreshContext(std::move(fetch));
}

QCoro::Task<Outcome> yieldResult(std::function<void()> onBackgroundYield)
{
    if (onBackgroundYield) {
        onBackgroundYield();
    }
    co_return Outcome{};
}

QCoro::Task<Outcome> coordinatedRefresh(Scholar* s, ScholarRefreshOptions options,
                                        Scholar::FetchStatusHandler onFetchStatus,
                                        std::function<void()> onBackgroundYield)
{
    const QString refreshId =
        DiagnosticLogService::instance().currentRefreshId().value_or(QStringLiteral("unknown"));
    const RefreshOrigin origin = options.origin;
    RefreshCoordinator::Action<Outcome> action = [s, options, onFetchStatus, onBackgroundYield] {
        return refreshAction(s, options, onFetchStatus, onBackgroundYield);
    };
    RefreshCoordinator::Action<Outcome> yield = [onBackgroundYield] { return yieldResult(onBackgroundYield); };
    QCoro::Task<Outcome> run = RefreshCoordinator::run<Outcome>(accountOf(*s), std::move(action),
                                                                QStringLiteral("refresh"), origin, refreshId,
                                                                std::move(yield));
    co_return co_await keepRefreshContext(std::move(run));
}

QCoro::Task<LoginResult> coordinatedLogin(Scholar* s)
{
    const auto context = DiagnosticLogService::instance().latestContext();
    const QString refreshId = context ? context->refreshId : QStringLiteral("unknown");
    RefreshCoordinator::Action<LoginResult> action = [s] { return s->_loginInternal(); };
    QCoro::Task<LoginResult> run = RefreshCoordinator::run<LoginResult>(
        accountOf(*s), std::move(action), QStringLiteral("login"), RefreshOrigin::foreground, refreshId);
    co_return co_await keepRefreshContext(std::move(run));
}

// The student signs in or out: the keyring may be asked again, once, if it refused before.
void askKeyringAgain(DatabaseHelper* db)
{
    if (db) {
        if (const std::shared_ptr<SecureStore> store = db->secureStoragePtr()) {
            store->askAgain();
        }
    }
}

}  // namespace

QCoro::Task<LoginResult> Scholar::login()
{
    askKeyringAgain(db);
    std::function<QCoro::Task<LoginResult>()> action = [this] { return coordinatedLogin(this); };
    QCoro::Task<LoginResult> run =
        DiagnosticLogService::instance().runRefresh<LoginResult>(std::move(action), RefreshOrigin::foreground);
    co_return co_await keepRefreshContext(std::move(run));
}

QCoro::Task<QList<FailureText>> Scholar::refresh()
{
    return refresh(ScholarRefreshOptions{});
}

QCoro::Task<QList<FailureText>> Scholar::refresh(RefreshOrigin origin, std::function<void()> onPartialUpdate,
                                                 FetchStatusHandler onFetchStatus,
                                                 std::function<void()> onBackgroundYield)
{
    ScholarRefreshOptions options;
    options.origin = origin;
    options.onPartialUpdate = std::move(onPartialUpdate);
    return refresh(std::move(options), std::move(onFetchStatus), std::move(onBackgroundYield));
}

QCoro::Task<QList<FailureText>> Scholar::refresh(ScholarRefreshOptions options, FetchStatusHandler onFetchStatus,
                                                 std::function<void()> onBackgroundYield)
{
    const RefreshOrigin origin = options.origin;
    std::function<QCoro::Task<Outcome>()> action = [this, options, onFetchStatus, onBackgroundYield] {
        return coordinatedRefresh(this, options, onFetchStatus, onBackgroundYield);
    };
    QCoro::Task<Outcome> run = DiagnosticLogService::instance().runRefresh<Outcome>(std::move(action), origin);
    co_return co_await keepRefreshContext(std::move(run));
}

QCoro::Task<LoginResult> Scholar::_loginInternal()
{
    if (missing(username) || missing(password)) {
        co_return LoginResult{kNotSignedIn};
    }

    std::shared_ptr<Spider> provider = SpiderFactory::create(*username, *password, isGrs());
    if (!provider) {
        co_return LoginResult{kNotSignedIn};
    }
    spider = provider;
    provider->setDb(db);

    // The provider is held here as well: a later sign-in may replace `spider` while this one waits.
    QCoro::Task<LoginResult> signOn = provider->login();
    const LoginResult result = co_await keepRefreshContext(std::move(signOn));

    if (LoginCriteria::succeeded(result)) {
        isLoggedIn = true;
        if (db) {
            DatabaseHelper* helper = db;
            const Scholar snapshot = *this;
            runDetached([helper, snapshot]() { return saveSignedInScholar(helper, snapshot); });
            const QString name = username.value_or(QString());
            const QString secret = password.value_or(QString());
            runDetached([helper, name, secret]() { return DatabaseModExt::rememberAccount(*helper, name, secret); },
                        QStringLiteral("[Miravet] 记住账号失败"));
        }
        isLoginExpired = false;
    }
    co_return result;
}

QCoro::Task<QList<FailureText>> Scholar::_refreshInternal(FetchStatusHandler onFetchStatus,
                                                          std::function<void()> onPartialUpdate)
{
    if (!isLoggedIn) {
        co_return Outcome{kNotSignedIn};
    }

    // The provider and the callbacks are kept alive by this frame while the provider runs.
    const std::shared_ptr<Spider> provider = spider;
    QStringList labels;
    std::optional<Outcome> outcome;
    std::optional<QString> failure;

    const auto emitStatuses = [&labels, &onFetchStatus](const QList<FailureText>& moduleErrors) {
        if (!onFetchStatus || labels.isEmpty()) {
            return;
        }
        try {
            const QList<ModuleFetchStatus> statuses = moduleStatusesFromErrors(moduleErrors, labels);
            if (!statuses.isEmpty()) {
                onFetchStatus(statuses);
            }
        } catch (...) {
            devLogPlain(QStringLiteral("fetch status error: ") + currentExceptionText());
        }
    };

    try {
        const bool partialOn = onPartialUpdate && db && db->getAsyncRefresh();
        labels = provider ? provider->fetchLabels() : QStringList{};
        if (onFetchStatus && !labels.isEmpty()) {
            QList<ModuleFetchStatus> pending;
            for (const QString& label : std::as_const(labels)) {
                pending.append({label, FetchModuleState::pending});
            }
            onFetchStatus(pending);
        }
        const bool progressWanted = partialOn || static_cast<bool>(onFetchStatus);

        if (provider) {
            Spider::ProgressCallback onProgress;
            if (progressWanted) {
                onProgress = bindRefreshContext([this, partialOn, &onPartialUpdate, &emitStatuses](
                                                    const RefreshResult& partial) {
                    if (partialOn) {
                        try {
                            _applyFetchResult(partial, true);
                            if (!anyPresent(partial.item1)) {
                                updateLastUpdateTime(partial.item2);
                            }
                            onPartialUpdate();
                        } catch (...) {
                            devLogPlain(QStringLiteral("partial refresh error: ") + currentExceptionText());
                        }
                    }
                    emitStatuses(partial.item2);
                });
            }
            QCoro::Task<RefreshResult> fetch = provider->getEverything(std::move(onProgress));
            const RefreshResult result = co_await keepRefreshContext(std::move(fetch));

            auto& log = DiagnosticLogService::instance();
            for (const FailureText& text : result.item1) {
                if (text) {
                    log.record({.module = QStringLiteral("登录"), .operation = QStringLiteral("result"),
                                .level = VelkaroLogLevel::warning, .message = *text});
                }
            }
            for (const FailureText& text : result.item2) {
                if (text) {
                    log.record({.module = kRefreshFailureLabel, .operation = QStringLiteral("moduleResult"),
                                .level = isDegradedRefreshText(*text) ? VelkaroLogLevel::warning
                                                                      : VelkaroLogLevel::error,
                                .message = *text});
                }
            }
            if (!anyPresent(result.item1)) {
                updateLastUpdateTime(result.item2);
            }
            _applyFetchResult(result);
            emitStatuses(result.item2);

            bool expired = !result.item1.isEmpty() && result.item1.first() &&
                           !isDegradedRefreshText(*result.item1.first());
            for (const QList<FailureText>* texts : {&result.item1, &result.item2}) {
                for (const FailureText& text : *texts) {
                    if (text && !isDegradedRefreshText(*text) && LoginCriteria::looksLikeSessionProblem(*text)) {
                        expired = true;
                    }
                }
            }
            isLoginExpired = expired;

            if (db) {
                QCoro::Task<> save = db->setScholar(*this);
                co_await keepRefreshContext(std::move(save));
            }
            outcome = result.item2;
        }
    } catch (...) {
        failure = refreshFailureText(std::current_exception());
    }

    if (failure) {
        co_return Outcome{*failure};
    }
    co_return outcome.value_or(Outcome{kNotSignedIn});
}

void Scholar::updateLastUpdateTime(const QList<FailureText>& moduleErrors)
{
    const auto failed = [&moduleErrors](const QString& label) {
        // Here a degraded text counts too: cached data is no update.
        return std::any_of(moduleErrors.cbegin(), moduleErrors.cend(),
                           [&label](const FailureText& t) { return t && t->contains(label); });
    };
    const DateTime now = Clock::now();
    if (!failed(QStringLiteral("成绩"))) {
        lastUpdateTimeGrade = now;
    }
    if (!failed(QStringLiteral("课表"))) {
        lastUpdateTimeCourse = now;
    }
    if (!failed(QStringLiteral("作业"))) {
        lastUpdateTimeHomework = now;
    }
}

QCoro::Task<bool> Scholar::logout()
{
    username = QString();
    password = QString();
    semesters.clear();
    grades.clear();
    practiceScoreItems.clear();
    gpa = {0.0, 0.0, 0.0, 0.0};
    aboardGpa = {0.0, 0.0, 0.0, 0.0};
    credit = 0.0;
    majorGpaAndCredit = {0.0, 0.0};
    pt2 = 0.0;
    pt3 = 0.0;
    pt4 = 0.0;
    isPracticeScoresGet = false;
    practiceDataSource = PracticeDataSource::unavailable;
    practiceSummarySource = PracticeSummarySource::unavailable;
    practiceUpdatedAt.reset();
    practiceDetailsUpdatedAt.reset();
    practiceDetailsAvailable = false;
    practiceDetailsStale = false;
    practiceSummaryStale = false;
    practiceMyPassed.reset();
    practiceLyPassed.reset();
    isLoggedIn = false;
    lastUpdateTimeGrade = neverUpdated();
    lastUpdateTimeCourse = neverUpdated();
    lastUpdateTimeHomework = neverUpdated();

    if (spider) {
        spider->logout();
    }
    if (db) {
        askKeyringAgain(db);
        co_await db->removeScholar();
        co_await db->removeAllCachedWebPage();
    }
    co_return true;
}
