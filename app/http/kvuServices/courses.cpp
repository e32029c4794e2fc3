/*
 * Signs in to the course platform by walking the sign-on redirect chain hop by hop with its own
 * cookie jar, then fetches the homework list with the session cookie gained on the way. getTodo
 * asks liveTodos, which logs in when no session is held and, if the platform turns an older
 * session down, tries once more. A live answer is stored in the database, and getTodo falls back
 * on that copy when the live path throws. The members _ssoCookie and _sessionCookie link the
 * steps: login notes the first, _doLogin earns the second, and logout clears both.
 */
#include "http/kvuServices/courses.h"

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "http/url_origin.h"
#include "utils/clock.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kCoursesLoginModule = QStringLiteral("学在岚大登录");
const QString kTodoModule = QStringLiteral("学在岚大作业");
const QString kTodoLabel = QStringLiteral("学在岚大作业接口");
const QString kCacheKey = QStringLiteral("courses_todo");
const QString kCacheTimeKey = QStringLiteral("courses_todo_timestamp");

using HttpOrigin::isRedirect;

QString coursesYesNo(bool value)
{
    return value ? QStringLiteral("是") : QStringLiteral("否");
}

QString lowerHost(const QUrl& address)
{
    return address.host().toLower();
}

// Brings a cookie's domain to the form hosts are compared in: " .Example.edu" becomes
// "example.edu". One leading dot is dropped.
QString strippedDomain(const QString& domain)
{
    QString d = domain.trimmed().toLower();
    if (d.startsWith(QLatin1Char('.')))
        d.remove(0, 1);
    return d;
}

QUrl platformUri(const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(KvuHosts::coursesHost());
    url.setPath(path);
    return url;
}

bool isUniversityHost(const QString& host)
{
    const QString parent = KvuHosts::parentDomain().toLower();
    // The dot put before the parent domain makes the match end at a label: with parent
    // "example.edu", "a.example.edu" passes and "myexample.edu" does not. The host must already be
    // in lower case, and an empty parent domain matches nothing.
    return !parent.isEmpty() && (host == parent || host.endsWith(QLatin1Char('.') + parent));
}

} // namespace

QUrl Courses::todoUri()
{
    return platformUri(QStringLiteral("/api/todos"));
}

QUrl Courses::loginStartUri()
{
    return platformUri(QStringLiteral("/user/index"));
}

// ---- login ----------------------------------------------------------------------------------

QCoro::Task<bool> Courses::login(HttpClient& client, std::optional<HttpCookie> ssoCookie)
{
    if (!ssoCookie)
        throw AuthenticationExpiredException(QStringLiteral("学在岚大：统一身份认证凭据无效"));
    // Kept before the login starts, so that liveTodos can log in again later without the caller's
    // help, even if this attempt fails.
    _ssoCookie = ssoCookie;
    HttpClient* clientPtr = &client;
    const HttpCookie cookie = *ssoCookie;
    // The lambda holds its own copy of the cookie, so the work it starts does not depend on the
    // parameters of this coroutine.
    SingleFlight<bool>::Factory run = [this, clientPtr, cookie] { return _doLogin(clientPtr, cookie); };
    auto flight = _pendingLogin.run(std::move(run));
    const bool ok = co_await std::move(flight);
    co_return ok;
}

QCoro::Task<bool> Courses::_doLogin(HttpClient* client, HttpCookie ssoCookie)
{
    // The client may be destroyed while a hop is suspended. The QPointer turns null then, which is
    // why the client is fetched through liveClient before each send and not kept as a plain
    // pointer.
    const QPointer<HttpClient> guard(client);
    // An earlier session is dropped first; otherwise the success test further down could pass on a
    // cookie that this chain did not earn.
    _sessionCookie.reset();
    CookieJar jar;
    // One line or more per hop, handed as details to the exceptions thrown below, so a failed
    // login shows the whole route it took.
    QStringList trace;

    QUrl signOnRoot;
    signOnRoot.setScheme(QStringLiteral("https"));
    signOnRoot.setHost(KvuHosts::identityHost());
    signOnRoot.setPath(QStringLiteral("/"));
    // Only name and value are taken from the original. The domain is widened to the parent domain
    // and the path to "/", so cookiesFor offers the cookie to every university host the chain
    // visits over https.
    HttpCookie copy;
    copy.name = ssoCookie.name;
    copy.value = ssoCookie.value;
    copy.domain = KvuHosts::parentDomain();
    copy.path = QStringLiteral("/");
    // The account-wide sign-on cookie is sent over https only, whatever the original said: a hop
    // of the chain to an http address of the university must not carry it in clear text.
    copy.secure = true;
    // The domain comes from the program's own host settings and not from a server's answer, so the
    // check that the sending host lies within it is skipped.
    storeCookie(jar, copy, signOnRoot, true);

    const QString platformHost = KvuHosts::coursesHost().toLower();
    const QString signOnHost = KvuHosts::identityHost().toLower();
    const QString identityHost = KvuHosts::identityProviderHost().toLower();
    const QUrl todos = todoUri();
    QUrl address = loginStartUri();

    // The loop has no end condition of its own: it is left by the success return or by an
    // exception. HTTP redirects and meta refreshes both count as hops, so a circle made of either
    // kind runs into the limit.
    for (int hop = 0;; ++hop) {
        if (hop >= kMaxLoginRequests)
            throw ExceptionWithMessage(QStringLiteral("学在岚大登录失败：重定向次数过多"), trace.join(QLatin1Char('\n')));
        const QString hopText = QStringLiteral("hop=") + QString::number(hop);

        // Chosen afresh for each hop, because the address changes and the hop before may have
        // added, replaced or deleted cookies.
        const QList<HttpCookie> sent = cookiesFor(jar, address);
        DiagnosticLogEvent before;
        before.module = kCoursesLoginModule;
        before.operation = QStringLiteral("redirectHop");
        before.requestUri = address;
        before.message = hopText + QStringLiteral("；发送Cookie名称=") + cookieNames(sent);
        DiagnosticRecorder::record(before);

        HttpRequest request = HttpRequest::get(address);
        if (!sent.isEmpty())
            request.setHeader("Cookie", HttpCookie::cookieHeader(sent));
        HttpResponse response = co_await liveClient(guard).send(request);
        const int status = response.statusCode();

        const QList<HttpCookie> received = HttpCookie::fromResponse(response);
        for (const HttpCookie& cookie : received) {
            // A cookie the jar refuses must not become the session either. A deletion is reported
            // as stored, so an expired "session" still gets past this line and clears the one
            // held.
            if (!storeCookie(jar, cookie, address))
                continue;
            if (lowerHost(address) == platformHost && cookie.name == QLatin1String("session")) {
                if (isExpiredCookie(cookie))
                    _sessionCookie.reset();
                else
                    _sessionCookie = cookie;
            }
        }

        const QString bodyLabel = kCoursesLoginModule;
        // The body is read before the status is judged, because the meta-refresh search and the
        // summaries in the error details below work on it.
        const QString body = co_await readResponseBody(response, bodyLabel);

        const std::optional<QString> location = response.header("location");
        const bool hasLocation = location && !location->trimmed().isEmpty();
        const std::optional<QUrl> target =
            hasLocation ? std::optional<QUrl>(address.resolved(QUrl(location->trimmed()))) : std::nullopt;
        const std::optional<QString> contentType = response.header("content-type");
        const bool holdsSession = _sessionCookie.has_value();
        trace << QStringList{hopText,
                             QStringLiteral("请求=") + sanitizedRequestUri(address),
                             QStringLiteral("HTTP=") + QString::number(status),
                             QStringLiteral("Location=") + (target ? sanitizedRequestUri(*target) : QStringLiteral("<无>")),
                             QStringLiteral("响应Cookie=") + cookieNames(received),
                             QStringLiteral("已取得session=") + coursesYesNo(holdsSession)}
                     .join(QStringLiteral("；"));

        DiagnosticLogEvent after;
        after.module = kCoursesLoginModule;
        after.operation = QStringLiteral("redirectHop");
        after.level = isRedirect(status) ? VelkaroLogLevel::debug : VelkaroLogLevel::info;
        after.requestUri = address;
        after.statusCode = status;
        after.contentType = contentType.value_or(QStringLiteral("<缺失>"));
        after.location = location;
        after.message = hopText + QStringLiteral("；响应Cookie名称=") + cookieNames(received) +
                        QStringLiteral("；已取得session=") + coursesYesNo(holdsSession);
        DiagnosticRecorder::record(after);

        if (isRedirect(status)) {
            if (!target)
                throw ExceptionWithMessage(QStringLiteral("学在岚大登录：HTTP ") + QString::number(status) +
                                               QStringLiteral(" 跳转但缺少 Location"),
                                           trace.join(QLatin1Char('\n')));
            address = *target;
            continue;
        }

        const bool success = status >= 200 && status <= 299;
        // This has to come before the success test: a 2xx page that refreshes to another address
        // is a hop in the chain, even if the platform sent it and a session is already held.
        const std::optional<QUrl> next = success ? coursesMetaRefreshTarget(body, address) : std::nullopt;
        if (next) {
            trace << hopText + QStringLiteral("；HTTP ") + QString::number(status) + QStringLiteral(" meta-refresh=") +
                         sanitizedRequestUri(*next);
            address = *next;
            continue;
        }

        if (success && lowerHost(address) == platformHost && _sessionCookie) {
            const QList<HttpCookie> forTodos = cookiesFor(jar, todos);
            const bool sessionInJar = std::any_of(forTodos.begin(), forTodos.end(), [](const HttpCookie& c) {
                return c.name == QLatin1String("session");
            });
            if (sessionInJar)
                co_return true;
        }
        // A chain that comes to rest on a sign-on page with a 2xx status was asked for
        // credentials, which means the sign-on cookie was not accepted. It is therefore reported
        // as an expired login, like 401 and 403, and not as a general failure.
        const bool atSignOn =
            (lowerHost(address) == signOnHost && address.path().startsWith(QStringLiteral("/cas/login"))) ||
            lowerHost(address) == identityHost;
        if (status == 401 || status == 403 || (success && atSignOn))
            throw AuthenticationExpiredException(QStringLiteral("学在岚大登录态失效；HTTP ") + QString::number(status),
                                                 (trace + QStringList{QStringLiteral("响应摘要：") + responseSummary(body)})
                                                     .join(QLatin1Char('\n')));
        throw ExceptionWithMessage(QStringLiteral("学在岚大登录失败；HTTP ") + QString::number(status),
                                   (trace + QStringList{QStringLiteral("Content-Type：") +
                                                            contentType.value_or(QStringLiteral("<缺失>")),
                                                        QStringLiteral("响应摘要：") + responseSummary(body)})
                                       .join(QLatin1Char('\n')));
    }
}

void Courses::logout()
{
    // Both have to go: with the sign-on cookie still there, the next liveTodos would log in again
    // by itself.
    _sessionCookie.reset();
    _ssoCookie.reset();
}

// ---- the jar --------------------------------------------------------------------------------

bool Courses::isExpiredCookie(const HttpCookie& cookie)
{
    // A Max-Age of zero or less is how a server deletes a cookie. A cookie with neither Max-Age
    // nor Expires does not expire here.
    if (cookie.maxAge && *cookie.maxAge < 1)
        return true;
    return cookie.expires && *cookie.expires < Clock::now();
}

QString Courses::normalizedDomain(const HttpCookie& cookie, const QUrl& address)
{
    if (!cookie.domain || cookie.domain->trimmed().isEmpty())
        return lowerHost(address);
    return strippedDomain(*cookie.domain);
}

QString Courses::normalizedPath(const std::optional<QString>& path)
{
    if (!path || path->trimmed().isEmpty())
        return QStringLiteral("/");
    return *path;
}

QString Courses::cookieKey(const HttpCookie& cookie, const QUrl& address)
{
    // Name, domain and path together identify a cookie, as in "session|courses.example.edu|/". The
    // domain is normalised first, so ".example.edu" and "example.edu" address the same jar entry
    // and a later cookie replaces the earlier one.
    return cookie.name + QLatin1Char('|') + normalizedDomain(cookie, address) + QLatin1Char('|') +
           normalizedPath(cookie.path);
}

bool Courses::domainMatches(const QString& host, const QString& domain)
{
    const QString h = host.toLower();
    const QString d = strippedDomain(domain);
    if (d.isEmpty() || h.isEmpty())
        return false;
    if (h == d)
        return true;
    if (!QHostAddress(h).isNull())
        return false;
    return h.endsWith(QLatin1Char('.') + d);
}

// Adds, replaces or deletes one cookie as a Set-Cookie header asks. False means that the cookie
// names a domain the sending host does not belong to; a deletion returns true, even when the jar
// held no such cookie.
bool Courses::storeCookie(CookieJar& jar, HttpCookie cookie, const QUrl& address, bool trustDomain)
{
    const bool namesDomain = cookie.domain && !cookie.domain->trimmed().isEmpty();
    if (namesDomain && !trustDomain && !domainMatches(address.host(), *cookie.domain))
        return false;

    // The key is taken before the missing domain and path are filled in below. That is sound
    // because normalizedDomain and normalizedPath use the same defaults, so the key stays the
    // same.
    const QString key = cookieKey(cookie, address);
    const auto found = std::find_if(jar.begin(), jar.end(), [&](const auto& entry) { return entry.first == key; });
    if (isExpiredCookie(cookie)) {
        if (found != jar.end())
            jar.erase(found);
        return true;
    }
    if (!namesDomain)
        cookie.domain = lowerHost(address);
    if (!cookie.path || cookie.path->trimmed().isEmpty())
        cookie.path = QStringLiteral("/");
    // Replacing in place keeps the cookie's position, and with it the order in which cookiesFor
    // lists the cookies for the header.
    if (found != jar.end())
        found->second = cookie;
    else
        jar.append({key, cookie});
    return true;
}

bool Courses::cookieMatchesUri(const HttpCookie& cookie, const QUrl& address)
{
    if (isExpiredCookie(cookie))
        return false;
    if (cookie.secure && address.scheme().toLower() != QLatin1String("https"))
        return false;
    // storeCookie fills in the domain of every cookie it keeps, so one without a domain did not
    // come through the jar and is not sent anywhere.
    if (!cookie.domain || cookie.domain->trimmed().isEmpty())
        return false;
    const QString domain = strippedDomain(*cookie.domain);
    const QString host = lowerHost(address);
    if (domain.isEmpty() || (host != domain && !host.endsWith(QLatin1Char('.') + domain)))
        return false;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QString cookiePath = cookie.path && !cookie.path->isEmpty() ? *cookie.path : QStringLiteral("/");
    return path.startsWith(cookiePath);
}

QList<HttpCookie> Courses::cookiesFor(const CookieJar& jar, const QUrl& address)
{
    QList<HttpCookie> out;
    for (const auto& [key, cookie] : jar)
        if (cookieMatchesUri(cookie, address))
            out.append(cookie);
    return out;
}

QString Courses::cookieNames(const QList<HttpCookie>& cookies)
{
    // Gives the names and leaves out the values, so that cookie contents stay out of the log lines
    // and the login trace. Names are listed once and sorted, which makes the text independent of
    // jar order.
    QStringList names;
    for (const HttpCookie& cookie : cookies)
        if (!names.contains(cookie.name))
            names << cookie.name;
    if (names.isEmpty())
        return QStringLiteral("<无>");
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(", "));
}

// ---- meta refresh -----------------------------------------------------------------------------

std::optional<QUrl> coursesMetaRefreshTarget(const QString& body, const QUrl& base)
{
    // The search takes two steps: each whole meta tag is found first, then looked into for the
    // refresh marker and the address, so the two attributes may stand in either order.
    static const QRegularExpression tagRule(QStringLiteral(R"(<meta\b[^>]*>)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression refreshRule(QStringLiteral(R"(http-equiv\s*=\s*["']?refresh)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression targetRule(QStringLiteral(R"(url\s*=\s*["']?([^"' >;]+))"),
                                               QRegularExpression::CaseInsensitiveOption);
    auto tags = tagRule.globalMatch(body);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        if (!refreshRule.match(tag).hasMatch())
            continue;
        // "&amp;" is read as "&" before the address is taken out of the tag: the address ends at
        // the first ";", which would otherwise cut it at its first escaped ampersand.
        const QString unescaped = QString(tag).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // From content="0;url=/a?x=1&amp;y=2" the captured run is "/a?x=1&y=2"; it stops at a
        // quote, a space, ">" or ";".
        const QRegularExpressionMatch target = targetRule.match(unescaped);
        const QString run = target.hasMatch() ? target.captured(1) : QString();
        if (run.isEmpty())
            continue;
        // Resolved before it is judged, since a relative address has no scheme or host to check. A
        // tag that leads off https or away from the university is passed over and the search goes
        // on with the next one.
        const QUrl resolved = base.resolved(QUrl(run));
        if (resolved.scheme().toLower() == QLatin1String("https") && isUniversityHost(lowerHost(resolved)))
            return resolved;
    }
    return std::nullopt;
}

// ---- homework -------------------------------------------------------------------------------

QCoro::Task<Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>> Courses::getTodo(HttpClient& client)
{
    using Result = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;
    // Failures do not leave this coroutine from the live attempt: they are kept here and returned
    // beside whatever the cache holds.
    std::exception_ptr error;
    try {
        QList<Todo> todos = co_await liveTodos(client);
        co_return Result{nullptr, todos, DataSourceStatus::live};
    } catch (...) {
        error = std::current_exception();
    }

    const std::exception_ptr failure = exceptionFrom(error, kTodoModule, std::nullopt, todoUri());
    const CachedTodos cached = _readCachedTodos();
    DiagnosticLogEvent line;
    line.module = kTodoModule;
    line.operation = QStringLiteral("fetchTodo");
    line.level = VelkaroLogLevel::warning;
    line.requestUri = todoUri();
    line.cacheUsed = cached.fromCache;
    line.message = cached.fromCache ? QStringLiteral("实时请求失败，使用缓存，") + QString::number(cached.items.size()) +
                                          QStringLiteral(" 条；缓存时间=") +
                                          cached.cachedAt.value_or(QStringLiteral("<未知>"))
                                    : QStringLiteral("实时请求失败，且没有可用缓存");
    line.error = DiagnosticError::fromException(error);
    DiagnosticRecorder::record(line);
    // The failure is returned even when cached items are found, so the caller can show old
    // homework and still say that it is old. Without a cache the list is empty and the status is
    // unavailable.
    co_return Result{failure, cached.items,
                     cached.fromCache ? DataSourceStatus::cache : DataSourceStatus::unavailable};
}

QCoro::Task<QList<Todo>> Courses::liveTodos(HttpClient& client)
{
    // Tells a fresh session from one held earlier. If a session gained a moment ago is turned
    // down, another login is not attempted.
    bool loggedInHere = false;
    if (!_sessionCookie) {
        if (!_ssoCookie)
            throw AuthenticationExpiredException(QStringLiteral("学在岚大：未登录"));
        const bool ok = co_await login(client, _ssoCookie);
        (void)ok;
        loggedInHere = true;
    }
    // Remembers which session the request is about to use, for the comparison after a rejection.
    const std::optional<HttpCookie> noted = _sessionCookie;

    Json answer;
    std::exception_ptr rejected;
    try {
        Json fetched = co_await _fetchTodo(client, loggedInHere);
        answer = std::move(fetched);
    } catch (const AuthenticationExpiredException&) {
        // C++ does not allow co_await inside a catch handler, so the exception is carried out of
        // the block and the new login happens below. Other exception types pass straight through
        // to getTodo.
        rejected = std::current_exception();
    }
    if (rejected) {
        if (!_ssoCookie || loggedInHere)
            throw LoginExpiredException(QStringLiteral("学在岚大：登录态已失效，请手动重新登录"),
                                        detailedErrorText(rejected));
        std::exception_ptr again;
        try {
            // If the session differs from the one noted, it was changed while this request was
            // waiting; the current one is then tried as it stands, and a second login is skipped.
            if (_sessionCookie == noted) {
                _sessionCookie.reset();
                const bool ok = co_await login(client, _ssoCookie);
                (void)ok;
            }
            // The last attempt: an authentication failure here ends in LoginExpiredException,
            // which asks the user to log in by hand.
            Json fetched = co_await _fetchTodo(client, true, true);
            answer = std::move(fetched);
        } catch (const AuthenticationExpiredException&) {
            again = std::current_exception();
        }
        if (again)
            throw LoginExpiredException(QStringLiteral("学在岚大：自动重登失败，请手动重新登录"),
                                        detailedErrorText(again));
    }

    // Without a database the live answer is simply not kept. The text and its time are two
    // separate entries, the time written second, so a reader can find the text with no time beside
    // it.
    if (db) {
        const QString text = toQString(answer.dump());
        co_await db->setCachedWebPage(kCacheKey, text);
        const QString writtenAt = Clock::nowUtc().toIso8601String();
        co_await db->setCachedWebPage(kCacheTimeKey, writtenAt);
    }
    const QList<Todo> todos = Todo::getAllFromCourses(answer);

    DiagnosticLogEvent line;
    line.module = kTodoModule;
    line.operation = QStringLiteral("fetchTodo");
    line.requestUri = todoUri();
    line.message = QStringLiteral("实时成功，") + QString::number(todos.size()) + QStringLiteral(" 条");
    DiagnosticRecorder::record(line);
    co_return todos;
}

QCoro::Task<HttpResponse> Courses::_createTodoRequest(HttpClient& client)
{
    HttpRequest request = HttpRequest::get(todoUri());
    // Only the session cookie is sent, not the jar of the login chain, which was local to
    // _doLogin.
    if (_sessionCookie)
        request.setHeader("Cookie", HttpCookie::cookieHeader({*_sessionCookie}));
    HttpResponse response = co_await client.send(request);
    co_return response;
}

QCoro::Task<Json> Courses::_fetchTodo(HttpClient& client, bool relogged, bool retried)
{
    HttpResponse response = co_await _createTodoRequest(client);
    const QString body = co_await readResponseText(response, kTodoLabel, todoUri(), relogged, retried);
    const QString status = QString::number(response.statusCode());
    const Json answer = decodeJsonMap(body, kTodoLabel + QStringLiteral("；HTTP ") + status);
    // An expired login can also arrive as a well-formed JSON answer. It is raised as the same
    // exception type as other rejections, because that type is what makes liveTodos log in again.
    if (jsonIndicatesAuthenticationFailure(answer))
        throw AuthenticationExpiredException(kTodoLabel + QStringLiteral("：登录态已失效；HTTP ") + status +
                                             QStringLiteral("；响应摘要：") + responseSummary(body));
    co_return answer;
}

Courses::CachedTodos Courses::_readCachedTodos() const
{
    if (!db)
        return {};
    // Nothing thrown in here may reach getTodo, which is already dealing with a failed request: an
    // unreadable cache is logged and treated as no cache.
    try {
        const std::optional<QString> text = db->getCachedWebPage(kCacheKey);
        if (!text || text->trimmed().isEmpty())
            return {};
        CachedTodos out;
        out.items = Todo::getAllFromCourses(decodeJsonMap(*text, QStringLiteral("学在岚大作业缓存")));
        out.cachedAt = db->getCachedWebPage(kCacheTimeKey);
        // Set only once the text has been decoded. This flag, and not the number of items, tells a
        // cached empty homework list from having no cache at all.
        out.fromCache = true;
        return out;
    } catch (...) {
        DiagnosticLogEvent line;
        line.module = kTodoModule;
        line.operation = QStringLiteral("readCache");
        line.level = VelkaroLogLevel::warning;
        line.cacheUsed = false;
        line.error = DiagnosticError::fromCurrentException();
        DiagnosticRecorder::record(line);
        return {};
    }
}
