#pragma once

#include "http/retry_helper.h"
#include "model/failure_text.h"
#include "services/refresh_diagnostic_context.h"

#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class SignOnGate;

// What a failed query of a refresh calls for.
enum class FetchFailureKind {
    sessionLost,  // sign in again (unless a re-login already happened inside the client), then retry
    rateLimited,  // back off 3 s, then retry
    transient,    // a network glitch: retry after 300 ms
    other,        // give up
};

// Sorts a failure by its lower-cased text form (and, for an expired login, by its kind).
// `extraSessionPhrases` are a spider's own words for a lost session, besides the common ones.
FetchFailureKind classifyFetchFailure(const std::exception_ptr& failure, const QStringList& extraSessionPhrases = {});

// The rule both data providers follow for one query of a refresh: at most two attempts, the
// second one after a re-login, a back-off or a short pause, by the kind of the first failure.
// Every attempt repeats exactly the query it was given, on the spider's client as it is when
// the attempt starts (after a re-login, the new one).
//
// A re-login is skipped when another login completed since the query began, and also when
// the sign-on of the same refresh has already failed: the re-login passes the refresh's
// SignOnGate, so a refused password never turns into a row of login forms that locks the
// student's account.
//
// The waits run on the installed TimerSource.
class SpiderRetry {
public:
    static constexpr std::chrono::milliseconds kRetryPause{300};
    static constexpr std::chrono::milliseconds kRateLimitPause{3000};

    struct Hooks {
        std::function<int()> loginCount;
        std::function<std::shared_ptr<HttpClient>()> client;
        // Signs in through the given gate (none: a gate of the login's own).
        std::function<QCoro::Task<LoginResult>(std::shared_ptr<SignOnGate>)> login;
        // Phrases that make a failure inside a result worth a retry, besides the common ones.
        QStringList resultPhrases;
        // The spider's own words for a lost session.
        QStringList sessionPhrases;
        // When the re-login does not succeed, the first failure is passed on as thrown even
        // when it came inside a result; else the result is returned as it came.
        bool raiseWhenReloginFails = false;
    };

    explicit SpiderRetry(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // Runs `query` by the rule above. Gives up with the last result when its failure came inside
    // the result (the module then reports the client's own text), else rethrows.
    // `gate`, when given, is the refresh's sign-on gate.
    template <class R>
    QCoro::Task<R> fetch(std::function<QCoro::Task<R>(HttpClient&)> query,
                         std::shared_ptr<SignOnGate> gate = {}) const;

    // One attempt on a client: keeps its result where the caller reads it, and returns the
    // failure inside it that asks for a retry (none: done), or throws what the query threw.
    struct Retryable {
        std::exception_ptr failure;
    };
    using Attempt = std::function<QCoro::Task<Retryable>(HttpClient&)>;
    // The attempts of one query. Returns when the kept result stands; throws when it does not.
    QCoro::Task<> attempts(Attempt attempt, std::shared_ptr<SignOnGate> gate) const;

private:
    template <class R>
    static QCoro::Task<Retryable> attemptOnce(std::function<QCoro::Task<R>(HttpClient&)> query,
                                                       std::shared_ptr<std::optional<R>> kept, QStringList phrases,
                                                       HttpClient& client);

    Hooks m_hooks;
};

template <class R>
QCoro::Task<SpiderRetry::Retryable> SpiderRetry::attemptOnce(std::function<QCoro::Task<R>(HttpClient&)> query,
                                                         std::shared_ptr<std::optional<R>> kept, QStringList phrases,
                                                         HttpClient& client)
{
    kept->reset();
    QCoro::Task<R> request = query(client);
    R result = co_await keepRefreshContext(std::move(request));
    Retryable retryable{getRetryableTupleError(result, phrases)};
    *kept = std::move(result);
    co_return retryable;
}

template <class R>
QCoro::Task<R> SpiderRetry::fetch(std::function<QCoro::Task<R>(HttpClient&)> query,
                                  std::shared_ptr<SignOnGate> gate) const
{
    auto kept = std::make_shared<std::optional<R>>();
    const QStringList phrases = m_hooks.resultPhrases;
    Attempt attempt = [query = std::move(query), kept, phrases](HttpClient& client) {
        return attemptOnce<R>(query, kept, phrases, client);
    };
    QCoro::Task<> runs = attempts(std::move(attempt), std::move(gate));
    co_await keepRefreshContext(std::move(runs));
    R result = std::move(**kept);
    co_return result;
}
