/*
 * Runs one query of a refresh at most twice and decides from the first failure what happens in
 * between. The loop in attempts() takes the current client from the hooks, awaits the attempt, has
 * classifyFetchFailure sort a failure by text and type, then signs in again, waits or gives up. A
 * failure arrives either thrown or inside a returned result, and that difference decides whether
 * the end is a plain return or a rethrow.
 */
#include "http/spider_retry.h"

#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/sign_on_gate.h"
#include "http/spider_steps.h"
#include "utils/clock.h"

#include <algorithm>

namespace {

bool mentionsAny(const QString& text, std::initializer_list<const char*> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&text](const char* phrase) { return text.contains(QString::fromUtf8(phrase)); });
}

// An exception_ptr can be examined only by rethrowing it, so the type test is a catch clause.
// Other exceptions end in the empty handler and count as not expired.
bool retryIsAuthenticationExpired(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthenticationExpiredException&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

FetchFailureKind classifyFetchFailure(const std::exception_ptr& failure, const QStringList& extraSessionPhrases)
{
    // The text is lower-cased once, so phrases compared with it must be lower case too, the extra
    // session phrases included.
    const QString text = errorTextForm(failure).toLower();
    // A client that already signed in again, or a login the student must finish by hand, is
    // not answered with another login.
    const bool reloggedAlready = mentionsAny(text, {"执行过重新登录：是", "手动重新登录"});
    const bool sessionWords =
        mentionsAny(text, {"未登录", "登录态已失效", "会话已过期", "token 已过期", "iplanetdirectorypro无效"}) ||
        std::any_of(extraSessionPhrases.cbegin(), extraSessionPhrases.cend(),
                    [&text](const QString& phrase) { return text.contains(phrase); });
    // Session loss is tested first: a text with both "未登录" and "timeout" leads to a login, not a
    // mere pause. When a re-login has already happened, the text still goes on to the tests below
    // and may count as rate-limited or transient.
    if (!reloggedAlready && (retryIsAuthenticationExpired(failure) || sessionWords))
        return FetchFailureKind::sessionLost;
    if (mentionsAny(text, {"921", "429", "too many requests", "请求过于频繁", "访问过于频繁"}))
        return FetchFailureKind::rateLimited;
    if (mentionsAny(text, {"connection closed", "timeout", "超时", "httpexception", "网络错误", "socketexception"}))
        return FetchFailureKind::transient;
    return FetchFailureKind::other;
}

QCoro::Task<> SpiderRetry::attempts(Attempt attempt, std::shared_ptr<SignOnGate> gate) const
{
    // Noted before the first attempt, so a different count later shows that a login completed
    // while the query ran.
    const int notedLoginCount = m_hooks.loginCount();
    std::exception_ptr failure;
    bool insideResult = false;
    for (int round = 0; round < 2; ++round) {
        failure = nullptr;
        insideResult = false;
        // Read at every start, so an attempt after a re-login uses the new client.
        const std::shared_ptr<HttpClient> client = m_hooks.client();
        try {
            // The local shared_ptr keeps this client alive across the await, since the attempt
            // holds only a reference and a login may replace the hooks' client meanwhile.
            QCoro::Task<Retryable> once = attempt(*client);
            const Retryable outcome = co_await keepRefreshContext(std::move(once));
            failure = outcome.failure;
            if (!failure)
                co_return;
            // The attempt returned normally, so fetch() has a kept result to hand out even though
            // it carries a failure. After a throw nothing is kept, and the loop must end in a
            // rethrow.
            insideResult = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (round > 0)
            break;

        const FetchFailureKind kind = classifyFetchFailure(failure, m_hooks.sessionPhrases);
        if (kind == FetchFailureKind::sessionLost) {
            bool reloginFailed = gate && gate->refused();
            // With 3 noted and 4 now, the login is skipped and the second attempt just starts on
            // the new client after the short pause.
            if (!reloginFailed && m_hooks.loginCount() == notedLoginCount) {
                QCoro::Task<LoginResult> relogin = m_hooks.login(gate);
                const LoginResult result = co_await keepRefreshContext(std::move(relogin));
                // A login shared with a caller outside the refresh did not pass its gate.
                if (gate && !result.isEmpty() && result.first())
                    gate->refuse(SignOnGate::refusalFromLoginText(*result.first()));
                // One failure text anywhere in the result counts as a failed re-login, while an
                // empty result counts as a success.
                reloginFailed = std::any_of(result.cbegin(), result.cend(),
                                            [](const FailureText& text) { return text.has_value(); });
            }
            if (reloginFailed) {
                if (m_hooks.raiseWhenReloginFails)
                    std::rethrow_exception(failure);
                break;
            }
            co_await keepRefreshContext(delay(kRetryPause));
        } else if (kind == FetchFailureKind::rateLimited) {
            recordSpiderEvent(QStringLiteral("刷新"), QStringLiteral("rateLimitBackoff"),
                              QStringLiteral("被限流，退避 3 秒后重试一次：") + errorTextForm(failure),
                              VelkaroLogLevel::warning, true);
            co_await keepRefreshContext(delay(kRateLimitPause));
        } else if (kind == FetchFailureKind::transient) {
            co_await keepRefreshContext(delay(kRetryPause));
        } else {
            break;
        }
    }
    // The last attempt made decides: if the first threw a timeout and the second returned a result
    // with a failure inside, that result stands.
    if (insideResult)
        co_return;
    std::rethrow_exception(failure);
}
