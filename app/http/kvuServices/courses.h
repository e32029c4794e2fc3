#pragma once

#include "http/data_source_status.h"
#include "http/http_response.h"
#include "http/kvuServices/http_cookie.h"
#include "http/single_flight.h"
#include "model/todo.h"
#include "utils/json.h"
#include "utils/tuple.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

class DatabaseHelper;
class HttpClient;

// The learning platform ("学在岚大"): its login and the student's open homework.
//
// The platform's login is a chain of redirects across the platform, the sign-on and other hosts
// of the university. It is walked hop by hop with a cookie jar that lives for that one login:
// each hop sends exactly the jar's cookies that match its address, and only the platform's own
// "session" cookie survives the login. The homework answer is cached in the store and served
// from there when the live request fails.
//
// One instance per spider, on the UI thread. One login runs at a time; later callers join it.
class Courses {
public:
    // The cookies of one login run under their keys (name|domain|path), in the order they were
    // first stored; a cookie stored again under its key keeps its place.
    using CookieJar = QList<QPair<QString, HttpCookie>>;

    // What the homework cache held: the items, whether they came from it, and when it was
    // written (as stored). The empty outcome is no items, not from the cache, no time.
    struct CachedTodos {
        QList<Todo> items;
        bool fromCache = false;
        std::optional<QString> cachedAt;
    };

    Courses() = default;

    // Where the homework answer is cached; set by the owning spider. None: nothing is cached.
    DatabaseHelper* db = nullptr;

    // Logs in with the sign-on cookie; true once the platform's session cookie is held. A login
    // already running is joined. Throws AuthenticationExpiredException without a cookie.
    QCoro::Task<bool> login(HttpClient& client, std::optional<HttpCookie> ssoCookie);
    // The open homework. Never throws: a failure comes back first, converted, with the cached
    // items and DataSourceStatus::cache, or with none and DataSourceStatus::unavailable.
    QCoro::Task<Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>> getTodo(HttpClient& client);
    // Forgets the session and the sign-on cookie.
    void logout();

    const std::optional<HttpCookie>& sessionCookie() const { return _sessionCookie; }

    // "https://<platform>/api/todos".
    static QUrl todoUri();
    // "https://<platform>/user/index", where the login starts.
    static QUrl loginStartUri();
    static constexpr int kMaxLoginRequests = 15;

    // ---- the jar of one login run ----
    // A max-age below 1 or an expiry before now.
    static bool isExpiredCookie(const HttpCookie& cookie);
    // The cookie's domain trimmed, lower-cased, without one leading "."; the lower-cased host of
    // `address` when it names none.
    static QString normalizedDomain(const HttpCookie& cookie, const QUrl& address);
    // The path, "/" when missing or blank.
    static QString normalizedPath(const std::optional<QString>& path);
    static QString cookieKey(const HttpCookie& cookie, const QUrl& address);
    // Whether `domain` (normalised) may be set by, and sent to, `host`: the host itself or a
    // host below it; an IP address only itself.
    static bool domainMatches(const QString& host, const QString& domain);
    // Stores a cookie `address` set, or removes the one it replaces when it is already expired
    // (how a server deletes a cookie). A cookie whose Domain the setting host does not
    // domain-match is ignored, so no host can plant cookies for another; `trustDomain` takes the
    // domain as given (the copy of the sign-on cookie). False when the cookie was ignored.
    static bool storeCookie(CookieJar& jar, HttpCookie cookie, const QUrl& address, bool trustDomain = false);
    // Live, secure only over https, its domain the address's host or one above it, and the
    // address's path beginning with its path.
    static bool cookieMatchesUri(const HttpCookie& cookie, const QUrl& address);
    static QList<HttpCookie> cookiesFor(const CookieJar& jar, const QUrl& address);
    // The distinct names sorted by character code and joined by ", "; "<无>" for none.
    static QString cookieNames(const QList<HttpCookie>& cookies);

private:
    QCoro::Task<bool> _doLogin(HttpClient* client, HttpCookie ssoCookie);
    QCoro::Task<QList<Todo>> liveTodos(HttpClient& client);
    QCoro::Task<Json> _fetchTodo(HttpClient& client, bool relogged, bool retried = false);
    QCoro::Task<HttpResponse> _createTodoRequest(HttpClient& client);
    CachedTodos _readCachedTodos() const;

    std::optional<HttpCookie> _sessionCookie;
    std::optional<HttpCookie> _ssoCookie;
    SingleFlight<bool> _pendingLogin;
};

// Where a page's meta refresh leads: the first <meta http-equiv="refresh"> whose url, with
// "&amp;" read as "&" and resolved against `base`, is https on the university's domain. None
// when no tag qualifies.
std::optional<QUrl> coursesMetaRefreshTarget(const QString& body, const QUrl& base);
