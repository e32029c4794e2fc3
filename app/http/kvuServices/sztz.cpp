/*
 * Signs in to the practice platform through CAS and keeps the cookies that the session needs.
 * login joins concurrent callers into one _doLogin, which runs three steps in order: fetch a
 * service callback address, visit it with _visitCasCallback so that the platform sets its SESSION
 * cookie, then have _verifyContext confirm that this session belongs to a named user. The steps
 * share m_cookieJar: each platform reply feeds it through _storeResponseCookies, and each platform
 * request draws its Cookie header from it. Only when all three succeed does m_authenticated become
 * true; otherwise m_loginFailed is set and an exception leaves the login.
 */
#include "http/kvuServices/sztz.h"

#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kSztzLoginModule = QStringLiteral("素质拓展登录");

// The reference gives the setter and stepTimeout one shared value. It belongs to the process, not
// to a Sztz object, and stays in force until it is set again; an empty value restores
// Sztz::kStepTimeout.
std::optional<std::chrono::milliseconds>& stepTimeoutOverride()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

QUrl platformUrl(const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(KvuHosts::practiceHost());
    url.setPath(path);
    return url;
}

// Searches the roles at any depth, since they may be a string, a list or nested objects. Object
// keys are ignored and only values are examined. Null, numbers and booleans count as no anonymous
// role.
bool containsAnonymousRole(const Json& value)
{
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), [](const Json& v) { return containsAnonymousRole(v); });
    if (value.is_object()) {
        for (const auto& [key, v] : value.items())
            if (containsAnonymousRole(v))
                return true;
        return false;
    }
    if (value.is_string()) {
        static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
        const QStringList pieces = toQString(value.get<std::string>()).split(separators);
        // Whole pieces are compared, not substrings: "USER, ANONYMOUS_USER_ROLE" matches on its
        // second piece, while "X_ANONYMOUS_USER_ROLE" does not match.
        return std::any_of(pieces.begin(), pieces.end(),
                           [](const QString& p) { return p.trimmed() == QLatin1String("ANONYMOUS_USER_ROLE"); });
    }
    return false;
}

// Base64 in either alphabet, percent-escaped characters and missing padding accepted. None when
// the text is not Base64 after that.
std::optional<QByteArray> decodeLenientBase64(const QString& text)
{
    // Percent escapes are undone first, because an escaped "%2D" or "%3D" must already be "-" or
    // "=" when the alphabet and padding are handled below. A literal "+" stays as it is.
    QByteArray bytes = QByteArray::fromPercentEncoding(text.trimmed().toLatin1());
    bytes.replace('-', '+').replace('_', '/');
    bytes = bytes.trimmed();
    // Existing padding is stripped and then rebuilt, so partly padded text works too. "YQ", "YQ="
    // and "YQ==" all become "YQ==" and decode to "a".
    while (bytes.endsWith('='))
        bytes.chop(1);
    // A remainder of one character carries only 6 bits, less than a byte, so no padding can make
    // it valid.
    if (bytes.size() % 4 == 1)
        return std::nullopt;
    while (bytes.size() % 4 != 0)
        bytes.append('=');
    const auto result = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace

// ---- construction and addresses ---------------------------------------------------------------

Sztz::Sztz(QString account) : m_account(std::move(account)) {}

Sztz::~Sztz() = default;

// The trailing slash matters for cookies: _defaultCookiePath turns "/dekt/" into "/dekt", while
// "/dekt" would give "/".
QUrl Sztz::serviceUri()
{
    return platformUrl(QStringLiteral("/dekt/"));
}

QUrl Sztz::ctxUri()
{
    return platformUrl(QStringLiteral("/dekt/ctx"));
}

QUrl Sztz::practiceUri()
{
    return platformUrl(QStringLiteral("/dekt/student/home/getSqjl"));
}

QUrl Sztz::myInfoUri()
{
    return platformUrl(QStringLiteral("/dekt/student/home/getMyInfo"));
}

void Sztz::setStepTimeoutForTests(std::optional<std::chrono::milliseconds> timeout)
{
    stepTimeoutOverride() = timeout;
}

namespace sztz_detail {
// Read anew by each step, so a changed override takes effect from the next step on. A step applies
// the value separately to opening, to the response and to reading the body, so its total time can
// exceed one timeout.
std::chrono::milliseconds stepTimeout()
{
    return stepTimeoutOverride().value_or(Sztz::kStepTimeout);
}
} // namespace sztz_detail

// ---- session ----------------------------------------------------------------------------------

QCoro::Task<bool> Sztz::login(HttpClient& httpClient, std::optional<HttpCookie> ssoCookie)
{
    // Fails before any state is touched: an earlier login, its cookies and both flags stay as they
    // were.
    if (!ssoCookie || ssoCookie->value.isEmpty())
        throw AuthenticationExpiredException(QStringLiteral("素质拓展登录：统一身份认证凭据无效"));
    HttpClient* client = &httpClient;
    const HttpCookie cookie = *ssoCookie;
    // The factory holds its own copy of the cookie. Callers that arrive while a login is running
    // share its result, so the client and cookie they pass in are not used for a second login.
    SingleFlight<bool>::Factory run = [this, client, cookie] { return _doLogin(client, cookie); };
    auto flight = m_pendingLogin.run(std::move(run));
    const bool ok = co_await keepRefreshContext(std::move(flight));
    co_return ok;
}

void Sztz::logout()
{
    m_cookieJar.clear();
    // The cookies, the stored SSO cookie and both flags go together, so that the object looks as
    // if no login had been tried.
    m_ssoCookie.reset();
    // Running operations finish on their own; later callers no longer join them.
    m_pendingLogin = SingleFlight<bool>();
    m_pendingItems = SingleFlight<PracticeScoreSnapshot>();
    m_pendingMyInfo = SingleFlight<MyInfoResult>();
    m_pendingPracticeData = SingleFlight<PracticeScoreSnapshot>();
    m_authenticated = false;
    m_loginFailed = false;
}

QCoro::Task<bool> Sztz::_doLogin(HttpClient* httpClient, HttpCookie ssoCookie)
{
    // Both flags are cleared first, so a repeated login does not show the old outcome while it
    // runs. The cookie jar is not emptied, which is why _visitCasCallback also checks which
    // cookies the new reply has set.
    m_authenticated = false;
    m_loginFailed = false;
    m_ssoCookie = ssoCookie;
    // The forced parent domain makes this a domain cookie, one that can match any host below that
    // domain and not just the practice host. _storeCookie ignores it if the practice host does not
    // lie within the parent domain.
    _storeCookie(ssoCookie, serviceUri(), KvuHosts::parentDomain());
    DiagnosticRecorder::record({.module = kSztzLoginModule,
                                .operation = QStringLiteral("casService"),
                                .requestUri = serviceUri(),
                                .message = QStringLiteral("开始申请素质拓展 CAS service ticket")});

    // The client can be destroyed while this coroutine is suspended. The QPointer then becomes
    // null, and liveClient looks at it again before each step instead of reusing a pointer from
    // before the wait.
    const QPointer<HttpClient> guard(httpClient);
    std::exception_ptr failure;
    try {
        const QString label = kSztzLoginModule;
        const QUrl service = serviceUri();
        // The order is fixed: the callback address comes from this step, the visit creates the
        // SESSION cookie, and the context check sends that cookie.
        auto ticketStep = KvuAm::getServiceCallback(liveClient(guard), ssoCookie, service, label);
        const QUrl callback = co_await keepRefreshContext(std::move(ticketStep));
        auto callbackVisit = _visitCasCallback(&liveClient(guard), callback);
        co_await keepRefreshContext(std::move(callbackVisit));
        auto contextCheck = _verifyContext(&liveClient(guard));
        co_await keepRefreshContext(std::move(contextCheck));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        m_authenticated = true;
        DiagnosticRecorder::record({.module = kSztzLoginModule,
                                    .operation = QStringLiteral("result"),
                                    .requestUri = ctxUri(),
                                    .message = QStringLiteral("ctx 已确认非匿名身份")});
        co_return true;
    }

    m_authenticated = false;
    // Set before the exception is sorted out below, so both ways of leaving with an error have
    // recorded the failure.
    m_loginFailed = true;
    try {
        // An exception of the login's own type passes on unchanged and is not logged here.
        // Anything else, such as a time-out or a lost client, is logged by its type name only and
        // replaced by the general login exception, so callers of this step see one type.
        std::rethrow_exception(failure);
    } catch (const SztzAuthenticationException&) {
        throw;
    } catch (...) {
    }
    DiagnosticRecorder::record({.module = kSztzLoginModule,
                                .operation = QStringLiteral("result"),
                                .level = VelkaroLogLevel::warning,
                                .requestUri = serviceUri(),
                                .message = QStringLiteral("CAS/ctx 登录失败；异常类型=") + errorTypeName(failure)});
    throw SztzAuthenticationException(QStringLiteral("素质拓展 CAS/ctx 登录未完成"));
}

QCoro::Task<> Sztz::_visitCasCallback(HttpClient* httpClient, QUrl callback)
{
    const auto timeout = sztz_detail::stepTimeout();
    QElapsedTimer watch;
    watch.start();
    HttpRequest request = HttpRequest::get(callback);
    request.openTimeout = timeout;
    request.openTimeoutMessage = QStringLiteral("素质拓展 CAS 回调请求超时");
    request.responseTimeout = timeout;
    request.responseTimeoutMessage = QStringLiteral("素质拓展 CAS 回调响应超时");
    const QByteArray cookies = _requestCookies(callback);
    if (!cookies.isEmpty())
        request.setHeader("Cookie", cookies);
    auto sending = httpClient->send(request);
    HttpResponse response = co_await keepRefreshContext(std::move(sending));
    // Cookies are taken before the body is read, so they are in the jar even if reading the body
    // then fails.
    const QSet<QString> names = _storeResponseCookies(response, callback);
    const QString label = QStringLiteral("素质拓展 CAS 回调");
    auto reading = _readBody(response, label);
    // The text itself is not used; awaiting it makes the step wait until the reply has arrived
    // completely. The status is judged only afterwards, so a refused callback is logged too.
    co_await keepRefreshContext(std::move(reading));

    const int status = response.statusCode();
    // The callback carries the ticket: the line names the service address instead.
    DiagnosticRecorder::record({.module = kSztzLoginModule,
                                .operation = QStringLiteral("redirectHop"),
                                .requestUri = serviceUri(),
                                .statusCode = status,
                                .contentType = response.header("content-type"),
                                .durationMs = watch.elapsed(),
                                .message = QStringLiteral("CAS service 回调已完整访问")});
    if (status != 200)
        throw SztzAuthenticationException(QStringLiteral("素质拓展 CAS 回调失败；HTTP ") + QString::number(status));
    // Both halves are needed. The names prove that this reply set a SESSION, since the jar could
    // still hold one from an earlier login. The jar check proves that the cookie was actually kept
    // and has the expected attributes, since names also lists cookies that _storeCookie dropped.
    if (!names.contains(QStringLiteral("SESSION")) || !_hasFormalSessionCookie())
        throw SztzAuthenticationException(QStringLiteral("素质拓展 CAS 回调未设置正式 SESSION"));
}

// A SESSION cookie alone does not prove a login, because an anonymous visitor can hold one as
// well. This step asks the platform who the session belongs to and throws unless the answer names
// a user.
QCoro::Task<> Sztz::_verifyContext(HttpClient* httpClient)
{
    if (!_hasFormalSessionCookie())
        throw SztzAuthenticationException(QStringLiteral("素质拓展正式 SESSION 缺失"));
    const auto timeout = sztz_detail::stepTimeout();
    const QUrl service = serviceUri();
    const QUrl ctx = ctxUri();
    QElapsedTimer watch;
    watch.start();
    HttpRequest request = HttpRequest::post(ctx, QByteArray(), QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Starts from an empty header set, so only the headers named below are set here. The content
    // type given to post() has to be repeated for that reason.
    request.headers.clear();
    request.setHeader("accept", "application/json, text/plain, */*");
    request.setHeader("content-type", "application/x-www-form-urlencoded");
    // An origin is scheme and host without path or trailing slash, so the service address is cut
    // down to that; the referer below keeps the full address.
    request.setHeader("Origin", service.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                                 QUrl::StripTrailingSlash)
                                    .toUtf8());
    request.setHeader("referer", service.toString(QUrl::FullyEncoded).toUtf8());
    // The body is empty; the client announces its length of 0 itself.
    const QByteArray cookies = _requestCookies(ctx);
    if (!cookies.isEmpty())
        request.setHeader("Cookie", cookies);
    request.openTimeout = timeout;
    request.openTimeoutMessage = QStringLiteral("素质拓展 ctx 请求超时");
    request.responseTimeout = timeout;
    request.responseTimeoutMessage = QStringLiteral("素质拓展 ctx 响应超时");
    auto sending = httpClient->send(request);
    HttpResponse response = co_await keepRefreshContext(std::move(sending));
    // The reply may replace or delete the SESSION cookie, for example with a Max-Age of 0. That is
    // why the final condition looks at the jar once more, although it was checked on entry.
    _storeResponseCookies(response, ctx);
    const QString label = QStringLiteral("素质拓展 ctx");
    auto reading = _readBody(response, label);
    const QString body = co_await keepRefreshContext(std::move(reading));

    const int status = response.statusCode();
    DiagnosticRecorder::record({.module = kSztzLoginModule,
                                .operation = QStringLiteral("ctx"),
                                .requestUri = ctx,
                                .statusCode = status,
                                .contentType = response.header("content-type"),
                                .durationMs = watch.elapsed(),
                                .message = QStringLiteral("ctx 响应已完整读取")});
    if (status != 200 || !isAuthenticatedCtxResponse(body) || !_hasFormalSessionCookie())
        throw SztzAuthenticationException(QStringLiteral("素质拓展 ctx 返回匿名或无效身份"));
}

// Answers true only if every check passes; a missing or malformed part means no login. The
// identity is JSON inside Base64 inside the "data" string of the outer JSON, so there are two
// parses. Parsing without exceptions yields a discarded value on bad input, which fails the
// is_object test, and the catch turns any other decoding error into false.
bool Sztz::isAuthenticatedCtxResponse(const QString& body)
{
    try {
        const Json reply = Json::parse(toStdString(body), nullptr, false);
        if (!reply.is_object())
            return false;
        const Json success = jsonfields::member(reply, "success");
        // success must be a real JSON true; the text "true" is refused. A missing code gives an
        // empty optional, which differs from 0 and is refused as well.
        if (!success.is_boolean() || !success.get<bool>() || asInt(jsonfields::member(reply, "code")) != 0)
            return false;
        const std::optional<QString> data = asString(jsonfields::member(reply, "data"));
        if (!data || data->isEmpty())
            return false;
        const std::optional<QByteArray> decoded = decodeLenientBase64(*data);
        if (!decoded)
            return false;
        const QString identityText = decodeUtf8Strict(*decoded);
        const Json identity = Json::parse(toStdString(identityText), nullptr, false);
        if (!identity.is_object())
            return false;
        // The field must be present and false. A missing one gives an empty optional, which is
        // unequal to false, so an identity that says nothing about anonymity is rejected.
        if (asBool(jsonfields::member(identity, "anonymous")) != false)
            return false;
        const QString userId = asString(jsonfields::member(identity, "userId")).value_or(QString()).trimmed();
        if (userId.isEmpty() || userId.toUpper() == QLatin1String("ANONYMOUS"))
            return false;
        return !containsAnonymousRole(jsonfields::member(identity, "roles"));
    } catch (...) {
        return false;
    }
}

QCoro::Task<QString> Sztz::_readBody(HttpResponse response, QString label)
{
    auto reading = response.readUtf8(sztz_detail::stepTimeout(), label + QStringLiteral(" 响应读取超时"));
    QString body = co_await keepRefreshContext(std::move(reading));
    co_return body;
}

// ---- cookie jar -------------------------------------------------------------------------------

QSet<QString> Sztz::_storeResponseCookies(const HttpResponse& response, const QUrl& requestUri)
{
    const QStringList raw = response.headerValues("set-cookie");
    QList<HttpCookie> parsed;
    for (const QString& header : raw) {
        std::optional<HttpCookie> cookie = HttpCookie::parseSetCookie(header);
        if (!cookie) {
            // One unreadable header makes the whole set suspect: nothing is stored.
            DiagnosticRecorder::record({.module = kSztzLoginModule,
                                        .operation = QStringLiteral("parseCookies"),
                                        .level = VelkaroLogLevel::warning,
                                        .requestUri = _withoutQuery(requestUri),
                                        .message = QStringLiteral("Set-Cookie 解析失败；异常类型=FormatException")});
            return {};
        }
        parsed.append(*cookie);
    }
    QSet<QString> names;
    for (const HttpCookie& cookie : parsed) {
        _storeCookie(cookie, requestUri, std::nullopt, _sameSiteFor(cookie.name, raw));
        names.insert(cookie.name);
    }
    if (names.contains(QStringLiteral("SESSION")))
        DiagnosticRecorder::record({.module = kSztzLoginModule,
                                    .operation = QStringLiteral("result"),
                                    .requestUri = _withoutQuery(requestUri),
                                    .message = QStringLiteral("Set-Cookie名称=SESSION")});
    return names;
}

// Finds the attribute in the raw header text. For SESSION the prefix is "session=", and
// "SESSION=abc; Path=/dekt; SameSite=Lax" yields "Lax". The first header with that name decides,
// even when it has no such attribute.
std::optional<QString> Sztz::_sameSiteFor(const QString& name, const QStringList& rawHeaders)
{
    const QString prefix = name.toLower() + QLatin1Char('=');
    for (const QString& line : rawHeaders) {
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        if (!line.mid(start).toLower().startsWith(prefix))
            continue;
        // The attribute must follow a semicolon or open the line, so a cookie value that merely
        // contains "SameSite=" after other characters does not match.
        static const QRegularExpression attribute(QStringLiteral("(?:^|;)\\s*SameSite=([^;]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = attribute.match(line);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).trimmed();
    }
    return std::nullopt;
}

// Puts one cookie into the jar, replaces its predecessor or, if it has already run out, just
// deletes that predecessor. A domain that does not cover the requesting host is ignored without an
// error.
void Sztz::_storeCookie(const HttpCookie& cookie, const QUrl& requestUri, const std::optional<QString>& forcedDomain,
                        const std::optional<QString>& sameSite)
{
    const QString requestHost = requestUri.host().toLower();
    QString domain = forcedDomain ? *forcedDomain : cookie.domain.value_or(QString()).trimmed();
    bool hostOnly = false;
    if (domain.isEmpty()) {
        // Without a Domain attribute the cookie belongs to the exact host that sent it. A forced
        // domain never produces a host-only cookie, not even when it is empty.
        hostOnly = !forcedDomain;
        domain = requestHost;
    }
    domain = domain.toLower();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    // The added dot keeps the match on label borders: for domain "b.c" the host "a.b.c" is
    // accepted and "ab.c" is not.
    if (requestHost != domain && !requestHost.endsWith(QLatin1Char('.') + domain))
        return;
    const QString path = cookie.path && !cookie.path->isEmpty() ? *cookie.path
                                                                 : _defaultCookiePath(requestUri.path());

    // Name, domain and path together identify a cookie, so the jar holds at most one entry for
    // each combination. Removal has to come before the expiry tests below, because a server
    // deletes a cookie by sending it again already expired.
    m_cookieJar.removeIf([&](const StoredCookie& c) {
        return c.name == cookie.name && c.domain == domain && c.path == path;
    });
    const DateTime now = Clock::now();
    if (cookie.maxAge && *cookie.maxAge <= 0)
        return;
    if (cookie.expires && !(*cookie.expires > now))
        return;

    StoredCookie stored;
    stored.name = cookie.name;
    stored.value = cookie.value;
    stored.domain = domain;
    stored.path = path;
    stored.secure = cookie.secure;
    stored.expires = cookie.expires;
    stored.maxAge = cookie.maxAge;
    stored.createdAt = now;
    stored.hostOnly = hostOnly;
    stored.httpOnly = cookie.httpOnly;
    stored.sameSite = sameSite;
    m_cookieJar.append(stored);
}

// Keeps everything before the last slash: "/dekt/ctx" and "/dekt/" give "/dekt", while "/login"
// gives "/". An empty or relative path also gives "/".
QString Sztz::_defaultCookiePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/"))
        return QStringLiteral("/");
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    return last == 0 ? QStringLiteral("/") : path.left(last);
}

// Also purges expired cookies from the jar, so even a mere query changes m_cookieJar. Longer paths
// come first, as the more specific cookies; the stable sort leaves equal lengths in the order in
// which they were stored.
QList<Sztz::StoredCookie> Sztz::_matchingCookies(const QUrl& uri)
{
    const DateTime now = Clock::now();
    m_cookieJar.removeIf([&](const StoredCookie& c) { return c.isExpired(now); });
    QList<StoredCookie> matching;
    for (const StoredCookie& c : m_cookieJar)
        if (c.matches(uri))
            matching.append(c);
    std::stable_sort(matching.begin(), matching.end(),
                     [](const StoredCookie& a, const StoredCookie& b) { return a.path.size() > b.path.size(); });
    return matching;
}

// Only name and value go back to the server. The result depends on the address, so it must be
// built for the very address requested; callers leave the header out when it is empty.
QByteArray Sztz::_requestCookies(const QUrl& uri)
{
    QList<HttpCookie> pairs;
    for (const StoredCookie& c : _matchingCookies(uri)) {
        HttpCookie pair;
        pair.name = c.name;
        pair.value = c.value;
        pairs.append(pair);
    }
    return HttpCookie::cookieHeader(pairs);
}

// Demands the exact form of the platform's session cookie: set by the practice host itself without
// a Domain attribute, path "/dekt", HttpOnly and SameSite=Lax in any case. A SESSION with path "/"
// or with a Domain attribute does not count, even though it would be sent to the same address.
bool Sztz::_hasFormalSessionCookie()
{
    const QString host = KvuHosts::practiceHost().toLower();
    for (const StoredCookie& c : _matchingCookies(ctxUri()))
        if (c.name == QLatin1String("SESSION") && c.domain == host && c.path == QLatin1String("/dekt") && c.hostOnly &&
            c.httpOnly && c.sameSite && c.sameSite->toLower() == QLatin1String("lax"))
            return true;
    return false;
}

// Used for log records: the callback address carries the ticket, so its query must not be written
// out.
QUrl Sztz::_withoutQuery(const QUrl& uri)
{
    return uri.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool Sztz::StoredCookie::isExpired(const DateTime& now) const
{
    // The exact moment of expiry already counts as expired, here and for the Max-Age below;
    // _storeCookie treats its own limits the same way.
    if (expires && !(*expires > now))
        return true;
    if (!maxAge)
        return false;
    // Beyond a century the lifetime cannot end while the program runs (and would overflow).
    constexpr std::int64_t kCentury = 100LL * 366 * 24 * 3600;
    if (*maxAge > kCentury)
        return false;
    // Max-Age counts from the moment the cookie was stored, not from its last use: stored at
    // 12:00:00 with 60, it is gone from 12:01:00 on.
    return !(createdAt + std::chrono::seconds(*maxAge) > now);
}

bool Sztz::StoredCookie::matches(const QUrl& uri) const
{
    if (secure && uri.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = uri.host().toLower();
    // A host-only cookie needs the identical host; a domain cookie also covers hosts below its
    // domain. The stored domain is already in lower case, so only the request host is converted.
    if (hostOnly ? host != domain : (host != domain && !host.endsWith(QLatin1Char('.') + domain)))
        return false;
    const QString requestPath = uri.path().isEmpty() ? QStringLiteral("/") : uri.path();
    return cookiePathMatches(path, requestPath);
}

// "/dekt" covers "/dekt" and "/dekt/ctx" but not "/dekt2", because a prefix must end at a slash.
bool Sztz::cookiePathMatches(const QString& cookiePath, const QString& requestPath)
{
    if (cookiePath == requestPath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    if (cookiePath.endsWith(QLatin1Char('/')))
        return true;
    // The index is in range: the request path starts with the cookie path and is not equal to it,
    // so it has at least one more character.
    return requestPath.at(cookiePath.size()) == QLatin1Char('/');
}
