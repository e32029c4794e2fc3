#pragma once

#include "http/described_error.h"
#include "http/kvuServices/http_cookie.h"
#include "http/single_flight.h"
#include "model/practice_score_snapshot.h"
#include "model/practice_score_summary.h"
#include "utils/date_time.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class DatabaseHelper;
class HttpClient;
class HttpResponse;

// The platform did not confirm a student identity: no formal session, an anonymous or invalid
// identity reply, or a data request that found the session gone. Not a member of the
// ExceptionWithMessage family; the data operations answer it with one fresh sign-on.
class SztzAuthenticationException : public DescribedError {
public:
    explicit SztzAuthenticationException(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    QString textForm() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("SztzAuthenticationException"); }

private:
    QString m_message;
};

// The client of the second-classroom (practice-credit) platform, "/dekt/" on the practice host.
//
// A platform session is proved only by its formal "SESSION" cookie: host-only on the platform
// host, Path "/dekt", HttpOnly and SameSite "Lax". The client keeps its cookies itself instead
// of in the HTTP client, because the spider's HTTP client is shared with other sites and
// replaced at every login while the platform session must survive that, and because the
// session cookie must be judged attribute by attribute (SameSite included, read from the raw
// header lines). The jar follows RFC 6265 closely: host-only and domain cookies, default paths,
// path matching, Secure, Max-Age counted from the time stored, Expires, longest path first.
//
// The records ("getSqjl") and the credit summary ("getMyInfo") are fetched at the same time;
// each comes live when it can, else from a per-account cache in the store. An identity failure
// gets exactly one fresh sign-on through the spider's callback. No log line carries a cookie
// value, the service ticket or the callback address.
//
// One UI thread; login and the three data operations are single-flight. The HTTP client passed
// in must stay alive while an operation that was given it runs.
class Sztz {
public:
    // Each of opening a request, waiting for its response and reading its body.
    static constexpr std::chrono::milliseconds kStepTimeout{12000};

    // One cookie of the client's own jar.
    struct StoredCookie {
        QString name;
        QString value;
        QString domain;  // lower case, no leading "."
        QString path;
        bool secure = false;
        std::optional<DateTime> expires;
        std::optional<std::int64_t> maxAge;
        DateTime createdAt;
        bool hostOnly = false;
        bool httpOnly = false;
        std::optional<QString> sameSite;

        bool matches(const QUrl& uri) const;
        bool isExpired(const DateTime& now) const;
    };

    // Yields a fresh sign-on cookie, or none when no fresh sign-on is possible.
    using Reauthenticate = std::function<QCoro::Task<std::optional<HttpCookie>>()>;

    explicit Sztz(QString account);
    ~Sztz();
    Sztz(const Sztz&) = delete;
    Sztz& operator=(const Sztz&) = delete;

    const QString& account() const { return m_account; }
    // The store that keeps the caches, or none (then nothing is cached).
    void setDb(DatabaseHelper* db) { m_db = db; }
    DatabaseHelper* db() const { return m_db; }

    // True once the platform confirms a non-anonymous student; fails otherwise. Joins a login
    // already running.
    QCoro::Task<bool> login(HttpClient& httpClient, std::optional<HttpCookie> ssoCookie);
    // Empties the jar, forgets the sign-on cookie and the running operations, clears both flags.
    void logout();

    bool isAuthenticated() const { return m_authenticated; }
    bool loginFailed() const { return m_loginFailed; }

    // The records and the summary, combined; never fails. Single flight.
    QCoro::Task<PracticeScoreSnapshot> getPracticeScoreData(HttpClient& httpClient, Reauthenticate reauthenticate);
    // The records alone; never fails. Single flight.
    QCoro::Task<PracticeScoreSnapshot> getPracticeScoreItems(HttpClient& httpClient, Reauthenticate reauthenticate);

    static QString myInfoCacheKeyForAccount(const QString& account);
    static QString itemsCacheKeyForAccount(const QString& account);

    // Whether an identity ("ctx") reply names a confirmed, non-anonymous student.
    static bool isAuthenticatedCtxResponse(const QString& body);
    // RFC 6265 path matching.
    static bool cookiePathMatches(const QString& cookiePath, const QString& requestPath);

    // Tests shorten the step time-out; none restores kStepTimeout.
    static void setStepTimeoutForTests(std::optional<std::chrono::milliseconds> timeout);

    static QUrl serviceUri();
    static QUrl ctxUri();
    static QUrl practiceUri();
    static QUrl myInfoUri();

private:
    friend class SztzJarAccess;

    struct SztzResponse {
        int statusCode = 0;
        QString body;
    };
    struct MyInfoResult {
        std::optional<PracticeScoreSummary> summary;
        std::optional<QString> error;
    };
    enum class Fetch { items, myInfo };

    // Session.
    QCoro::Task<bool> _doLogin(HttpClient* httpClient, HttpCookie ssoCookie);
    QCoro::Task<> _visitCasCallback(HttpClient* httpClient, QUrl callback);
    QCoro::Task<> _verifyContext(HttpClient* httpClient);
    QCoro::Task<QString> _readBody(HttpResponse response, QString label);

    // Jar.
    QSet<QString> _storeResponseCookies(const HttpResponse& response, const QUrl& requestUri);
    void _storeCookie(const HttpCookie& cookie, const QUrl& requestUri,
                      const std::optional<QString>& forcedDomain = std::nullopt,
                      const std::optional<QString>& sameSite = std::nullopt);
    static std::optional<QString> _sameSiteFor(const QString& name, const QStringList& rawHeaders);
    static QString _defaultCookiePath(const QString& path);
    QList<StoredCookie> _matchingCookies(const QUrl& uri);
    QByteArray _requestCookies(const QUrl& uri);
    bool _hasFormalSessionCookie();
    static QUrl _withoutQuery(const QUrl& uri);

    // Data.
    QCoro::Task<PracticeScoreSnapshot> _getPracticeScoreData(HttpClient* httpClient, Reauthenticate reauthenticate);
    QCoro::Task<PracticeScoreSnapshot> _getPracticeScoreItems(HttpClient* httpClient, Reauthenticate reauthenticate);
    QCoro::Task<MyInfoResult> _getMyInfoSummary(HttpClient* httpClient, Reauthenticate reauthenticate);
    QCoro::Task<MyInfoResult> _fetchMyInfoSummary(HttpClient* httpClient, Reauthenticate reauthenticate);
    // The frame both fetches follow: login when needed, the request proper, and one fresh
    // sign-on after an identity failure. Returns the business payload as JSON text.
    QCoro::Task<QString> _authenticatedFetch(HttpClient* httpClient, Reauthenticate reauthenticate, Fetch fetch,
                                             bool* relogged);
    QCoro::Task<QString> _fetchValidPayload(HttpClient* httpClient, bool relogged, bool retried);
    QCoro::Task<QString> _fetchMyInfoPayload(HttpClient* httpClient, bool relogged, bool retried);
    QCoro::Task<SztzResponse> _requestData(HttpClient* httpClient, Fetch fetch, bool relogged, bool retried);
    std::optional<PracticeScoreSnapshot> _readCache(const QString& errorMessage);
    QCoro::Task<> _writeCache(QList<PracticeScoreItem> items, DateTime time);
    std::optional<PracticeScoreSummary> _readMyInfoCache();
    QCoro::Task<> _writeMyInfoCache(PracticeScoreSummary summary);
    QString _cacheKey() const { return itemsCacheKeyForAccount(m_account); }
    QString _myInfoCacheKey() const { return myInfoCacheKeyForAccount(m_account); }
    void _logResult(const PracticeScoreSnapshot& snapshot, bool fromCache);

    QString m_account;
    QList<StoredCookie> m_cookieJar;
    DatabaseHelper* m_db = nullptr;
    std::optional<HttpCookie> m_ssoCookie;
    SingleFlight<bool> m_pendingLogin;
    SingleFlight<PracticeScoreSnapshot> m_pendingItems;
    SingleFlight<MyInfoResult> m_pendingMyInfo;
    SingleFlight<PracticeScoreSnapshot> m_pendingPracticeData;
    bool m_authenticated = false;
    bool m_loginFailed = false;
};
