#pragma once

#include "http/kvuServices/http_cookie.h"
#include "model/exam_dto.h"
#include "model/grade.h"
#include "model/session.h"
#include "utils/date_time.h"
#include "utils/tuple.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DatabaseHelper;
class HttpClient;
class HttpResponse;
class QObject;
template <class T>
class SingleFlight;

// The client of the undergraduate academic-affairs system ("教务网"). Each undergraduate (and
// graduate) spider owns one: it hands over the sign-on cookie with login(), runs the four
// queries through it and calls logout() when the account signs out.
//
// Session. The academic system's own session is the pair of cookies "JSESSIONID" and "route"
// that its sign-on landing page sets; every query and the captcha image send exactly these
// two, JSESSIONID first. login() is single-flight per instance.
//
// Site permit. The system limits how often a client may call it, so one request sequence of an
// instance runs at a time (a query with its re-login, all its attempts and a captcha dialog),
// and the starts of two sequences are at least 300 ms apart, 15 s while the running refresh is
// a background one. The gap counts from the previous start, so after a long sequence the next
// one starts at once; waiters are served oldest first.
//
// Re-login. Every query runs at most twice with at most one re-login between the runs; a
// session renewed meanwhile by another caller is used without a login of its own.
//
// Queries. They return (failure or null, data) instead of throwing: live data, or the last
// cached copy with a degraded failure, or nothing. Only an expired session that a re-login
// cannot cure leaves a query as an exception (LoginExpiredException).
//
// Everything runs on the UI thread; the instance must outlive the operations it started.
class Pmek {
public:
    // One run of a query's request step; `relogged` and `retried` go into its checks and texts.
    using Action = std::function<QCoro::Task<void>(bool relogged, bool retried)>;
    // Where the captcha code is asked for: the image and a way to fetch a new one; the code as
    // typed, or nothing when the user cancelled. The program shows its captcha dialog here.
    using Refresher = std::function<QCoro::Task<QByteArray>()>;
    using CaptchaPrompt = std::function<QCoro::Task<std::optional<QString>>(QByteArray image, Refresher refresh)>;

    static constexpr std::chrono::milliseconds kForegroundGap{300};
    static constexpr std::chrono::milliseconds kBackgroundGap{15000};
    static constexpr std::chrono::seconds kStepTimeout{8};

    // The outcome of reading a cached page.
    struct CachedList {
        Json items = Json::array();
        bool fromCache = false;
        // The companion time stamp, "<未知>" when it is missing; none for the empty outcome.
        std::optional<QString> cachedAt;
        // The cached text as stored.
        QString text;
    };

    Pmek();
    ~Pmek();
    Pmek(const Pmek&) = delete;
    Pmek& operator=(const Pmek&) = delete;

    // Store of cached pages; the owning spider sets it with its own. Null: nothing is cached.
    DatabaseHelper* db = nullptr;
    // Raw timetable rows seen since the owner last set this to 0 (cached copies included).
    int rawTimetableRows = 0;

    // Turns the sign-on cookie into a session; completes with true. A login already running is
    // joined (its outcome is shared); the cookie is kept for later re-logins either way.
    QCoro::Task<bool> login(HttpClient& client, HttpCookie ssoCookie);
    // Forgets the session, the sign-on cookie and the captcha code. A running login is left alone.
    void logout();
    // One captcha image of the current session.
    QCoro::Task<QByteArray> getCaptcha(HttpClient& client);

    // The timetable of academic year `xnm` ("2024-2025") and season `xqm` ("1|秋").
    // `preferCache` (a past year): a cached non-empty copy is served without a request.
    QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> getTimetable(HttpClient& client, QString xnm, QString xqm,
                                                                          bool preferCache = false);
    QCoro::Task<Tuple<std::exception_ptr, QList<Grade>>> getTranscript(HttpClient& client);
    QCoro::Task<Tuple<std::exception_ptr, QList<ExamDto>>> getExamsDto(HttpClient& client);
    // ([five-point GPA, earned credits] over the major-course grades, a JSON text holding the
    // rows under "items"): the body as received, or on failure {"items":<cached rows>,"limit":0}.
    QCoro::Task<Tuple<std::exception_ptr, Tuple<QList<double>, QString>>> getMajorGrade(HttpClient& client);

    // Runs `action` under the site permit with automatic re-login.
    QCoro::Task<void> _withAutoRelogin(HttpClient& client, Action action);
    // Runs `action` once the permit is free, keeping the gap between starts.
    QCoro::Task<void> _withSitePermit(std::function<QCoro::Task<void>()> action);
    // The re-login loop without the permit.
    QCoro::Task<void> _withAutoReloginUnlocked(HttpClient& client, Action action);
    // One re-login with the stored sign-on cookie.
    QCoro::Task<void> _relogin(HttpClient& client);
    // The common response check; a rejected session becomes SessionExpiredException.
    static void _validateResponse(const HttpResponse& response, const QString& body, const QString& label,
                                  bool relogged, const std::optional<QUrl>& requestUri, bool retried);

    QList<Session> _parseSessions(const Json& rows, const QString& label, const QString& xqm);
    static QList<Grade> _parseGrades(const Json& rows, bool major = false);
    static QList<ExamDto> _parseExams(const Json& rows);
    CachedList _cachedList(const QString& key, const QString& label) const;
    static std::exception_ptr _cacheAwareException(const std::exception_ptr& failure, const CachedList& cached,
                                                   const QString& label);
    // Starts both writes (the text and its "_timestamp" companion) and returns at once.
    void _writeCache(const QString& key, const QString& text) const;

    bool hasSession() const { return m_jsessionCookie.has_value() && m_routeCookie.has_value(); }
    int loginCount() const { return m_loginCount; }
    const std::optional<QString>& captchaValue() const { return m_captchaValue; }

    // Replaces where captcha codes are asked for (the program installs its dialog; tests their
    // own). An empty function restores the default, which answers "cancelled".
    static void setCaptchaPrompt(CaptchaPrompt prompt);

    // "https://<academic host>" + path (a path may carry its query).
    static QUrl academicUrl(const QString& pathAndQuery);

    // The address, labels and cache key of one of the four queries.
    struct QuerySpec;

private:
    struct PermitWaiter;
    struct PermitAwaiter;
    template <class T>
    struct Outcome;

    QCoro::Task<bool> doLogin(HttpClient* client, HttpCookie ssoCookie);
    QCoro::Task<void> serviceLogin(HttpClient* client, HttpCookie ssoCookie);

    // Sends one query and returns its checked body and status; throws for anything else.
    QCoro::Task<Tuple<QString, int>> sendQuery(HttpClient* client, QuerySpec spec, QByteArray form, bool relogged,
                                               bool retried);
    // Sends one of the queries with an empty body and returns (body, rows).
    QCoro::Task<Tuple<QString, Json>> fetchItems(HttpClient* client, QuerySpec spec, bool relogged, bool retried);
    static Json rowsOf(const QString& body, int status, const QuerySpec& spec);
    // The failure path of every query: the converted failure, the cache read and the degraded
    // failure. Rethrows a rejected session for the re-login loop.
    std::exception_ptr failureWithCache(std::exception_ptr error, const QuerySpec& spec, bool relogged,
                                        bool retried, CachedList* cached) const;

    QCoro::Task<void> timetableAttempt(HttpClient* client, QString xnm, QString xqm,
                                       std::shared_ptr<Outcome<QList<Session>>> out, bool relogged, bool retried);
    QCoro::Task<void> timetableRequests(HttpClient* client, QString xnm, QString xqm,
                                        std::shared_ptr<Outcome<QList<Session>>> out, bool relogged, bool retried);
    QCoro::Task<void> transcriptAttempt(HttpClient* client, std::shared_ptr<Outcome<QList<Grade>>> out,
                                        bool relogged, bool retried);
    QCoro::Task<void> examsAttempt(HttpClient* client, std::shared_ptr<Outcome<QList<ExamDto>>> out, bool relogged,
                                   bool retried);
    QCoro::Task<void> majorGradeAttempt(HttpClient* client,
                                        std::shared_ptr<Outcome<Tuple<QList<double>, QString>>> out, bool relogged,
                                        bool retried);

    void wakeOldestWaiter();

    std::optional<HttpCookie> m_jsessionCookie;
    std::optional<HttpCookie> m_routeCookie;
    std::optional<HttpCookie> m_ssoCookie;
    std::optional<QString> m_captchaValue;
    std::unique_ptr<SingleFlight<bool>> m_pendingLogin;
    int m_loginCount = 0;
    std::deque<std::shared_ptr<PermitWaiter>> m_permitWaiters;
    bool m_permitBusy = false;
    std::optional<DateTime> m_lastPermitAt;
    // Wakes waiters from the event loop; posted wakes die with the instance.
    std::unique_ptr<QObject> m_waker;
};
