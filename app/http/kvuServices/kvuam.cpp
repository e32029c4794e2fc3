/*
 * Signs a user on to the CAS server, keeps the resulting cookie for a short while and trades it
 * for service tickets. getSsoCookie looks in a process-wide map first and otherwise runs or joins
 * one exchange for that client and user. The exchange removes the old stored cookie, then fetches
 * the login page, then the public key, and at last posts the form, carrying the cookies from step
 * to step. getServiceCallback is a separate request that needs the cookie obtained before. The
 * map, the pending exchanges and the serial counter are function-local statics without a lock, so
 * all calls must come from one thread.
 */
#include "http/kvuServices/kvuam.h"

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "http/single_flight.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/locator.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/bn.h>

#include <map>
#include <memory>
#include <utility>

namespace {

const QString kLabel = QStringLiteral("统一身份认证");
constexpr const char* kSerialProperty = "kvuAmClientSerial";

// A sign-on cookie with the moment at which this process stops handing it out. That moment is a
// local limit, independent of the cookie's own Max-Age and Expires.
struct ActiveSsoCookie {
    HttpCookie cookie;
    DateTime reusableUntil;
};

// (client serial, user name) → the cookie that may still be reused.
using ActiveKey = std::pair<quint64, QString>;
std::map<ActiveKey, ActiveSsoCookie>& activeCookies()
{
    static std::map<ActiveKey, ActiveSsoCookie> map;
    return map;
}

SingleFlight<HttpCookie>& pendingLogins()
{
    static SingleFlight<HttpCookie> flights;
    return flights;
}

// The client's serial number, given on first use and kept on the client itself, so it dies
// with the client and no later client can inherit it.
quint64 clientSerial(HttpClient& client)
{
    // Serials start at 1 and go up by one for each client that has none yet. The plain increment
    // relies on the single-thread rule.
    static quint64 next = 1;
    const QVariant known = client.property(kSerialProperty);
    if (known.isValid())
        return known.toULongLong();
    const quint64 serial = next++;
    client.setProperty(kSerialProperty, QVariant::fromValue(serial));
    return serial;
}

// Removes the entries whose reuse time is over. The end is exclusive: a cookie stored at T with
// 120 seconds of reuse is kept at T+119 s and dropped at T+120 s. getSsoCookie calls this before
// its lookup, so an entry found there needs no further time check.
void dropExpired(const DateTime& now)
{
    auto& map = activeCookies();
    for (auto it = map.begin(); it != map.end();) {
        if (now >= it->second.reusableUntil)
            it = map.erase(it);
        else
            ++it;
    }
}

QUrl casUrl(const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(KvuHosts::identityHost());
    url.setPath(path);
    return url;
}

// application/x-www-form-urlencoded: everything but letters, digits and "-._~" percent-encoded,
// a space as "+".
QByteArray formEncoded(const QString& value)
{
    // toPercentEncoding turns a literal "+" into "%2B" and a space into "%20", so the replacement
    // touches real spaces alone: "a b+c" becomes "a+b%2Bc". A "%20" typed by the user is already
    // "%2520" by then and stays intact.
    return QUrl::toPercentEncoding(value).replace("%20", "+");
}

QString locationPart(const HttpResponse& response)
{
    const auto location = response.header("location");
    return location ? QStringLiteral("；Location ") + *location : QString();
}

// Lets unique_ptr release the OpenSSL numbers on every return path, the early ones in
// encryptPassword included.
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// A non-empty run of hexadecimal digits (surrounding white space allowed) as an integer.
Bn parseHex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    // The digits are checked first because BN_hex2bn also takes a leading "-" and stops quietly at
    // the first character that is not hexadecimal. A sign or stray text must make the key unusable
    // instead of giving a different number.
    for (const QChar c : trimmed)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return nullptr;
    const QByteArray digits = trimmed.toLatin1();
    BIGNUM* out = nullptr;
    // BN_hex2bn returns how many characters it used and allocates the number itself when given a
    // null pointer. Any count other than the full length means failure, and a number that was
    // allocated by then has to be freed here, as no Bn owns it yet.
    if (BN_hex2bn(&out, digits.constData()) != digits.size()) {
        BN_free(out);
        return nullptr;
    }
    return Bn(out);
}

} // namespace

// Returns the remembered cookie or waits for a sign-on. The client reference is used before the
// first suspension only to read the serial and take the address; the strings come by value, so the
// coroutine owns them while it waits.
QCoro::Task<HttpCookie> KvuAm::getSsoCookie(HttpClient& client, QString username, QString password)
{
    const quint64 serial = clientSerial(client);
    const DateTime now = Clock::now();
    dropExpired(now);
    const auto found = activeCookies().find(ActiveKey{serial, username});
    if (found != activeCookies().end()) {
        // Copied out of the map before returning, so the result does not depend on an entry that a
        // later call may erase.
        HttpCookie cached = found->second.cookie;
        co_return cached;
    }

    HttpClient* clientPtr = &client;
    // The serial is made of digits, so the first line break always ends it and two different pairs
    // cannot give the same key: serial 1 with user "23" is "1\n23", serial 12 with user "3" is
    // "12\n3".
    const QString flightKey = QString::number(serial) + QLatin1Char('\n') + username;
    // The lambda is no coroutine itself: it passes copies to createFreshSsoCookie, whose frame
    // then owns them. The task therefore stays valid after the lambda and its captures are gone.
    SingleFlight<HttpCookie>::Factory exchange = [clientPtr, serial, username, password] {
        return createFreshSsoCookie(clientPtr, serial, username, password);
    };
    auto flight = pendingLogins().run(flightKey, std::move(exchange));
    HttpCookie cookie = co_await std::move(flight);
    co_return cookie;
}

// Runs the whole exchange for one flight. The old stored cookie goes first, and if that fails no
// sign-on is attempted and the failure is reported under the sign-on label. The map entry is
// written only after signOn has succeeded, so a failed exchange leaves nothing to reuse.
QCoro::Task<HttpCookie> KvuAm::createFreshSsoCookie(HttpClient* client, quint64 clientSerial, QString username,
                                                    QString password)
{
    std::exception_ptr deleteFailure;
    try {
        co_await deleteLegacyCachedSsoCookie(username);
    } catch (...) {
        deleteFailure = std::current_exception();
    }
    if (deleteFailure)
        std::rethrow_exception(exceptionFrom(deleteFailure, kLabel, std::nullopt, casUrl(QStringLiteral("/cas/login"))));

    HttpCookie cookie = co_await signOn(client, username, password);
    // The reuse time counts from the end of the sign-on, not from its start, so a slow exchange
    // does not shorten it.
    activeCookies()[ActiveKey{clientSerial, username}] = ActiveSsoCookie{cookie, Clock::now() + kCookieReuse};
    co_return cookie;
}

// Wraps signOnSteps so that whatever it throws passes through exceptionFrom with the sign-on label
// and address. The exception is kept in a variable and converted after the handler has ended.
QCoro::Task<HttpCookie> KvuAm::signOn(HttpClient* client, QString username, QString password)
{
    std::exception_ptr failure;
    try {
        HttpCookie cookie = co_await signOnSteps(client, username, password);
        co_return cookie;
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(exceptionFrom(failure, kLabel, std::nullopt, casUrl(QStringLiteral("/cas/login"))));
}

// Three requests that depend on each other: the page gives the execution token and cookies, the
// key answer gives the RSA numbers and perhaps more cookies, and the form needs all of them. The
// cookie list is local, so two exchanges never mix their sessions.
QCoro::Task<HttpCookie> KvuAm::signOnSteps(HttpClient* client, QString username, QString password)
{
    const QUrl loginUri = casUrl(QStringLiteral("/cas/login"));
    // A QPointer turns null when the client is destroyed. Each send goes through liveClient(guard)
    // because the client may disappear during any of the waits in between.
    const QPointer<HttpClient> guard(client);
    QList<HttpCookie> cookies;

    // The login page: its execution token and the session cookies of the exchange.
    const HttpRequest pageRequest = HttpRequest::get(loginUri);
    HttpResponse page = co_await liveClient(guard).send(pageRequest);
    HttpCookie::merge(cookies, HttpCookie::fromResponse(page));
    const QString pageLabel = QStringLiteral("统一身份认证登录页");
    const QString pageBody = co_await readResponseBody(page, pageLabel);
    if (page.statusCode() != 200)
        throw LoginException(QStringLiteral("统一身份认证登录页请求失败；HTTP ") + QString::number(page.statusCode()) +
                             locationPart(page) + QStringLiteral("；响应摘要：") + responseSummary(pageBody));
    // The lazy group ends at the first closing quote: for name="execution" value="e1s1" /> it
    // captures e1s1. The attributes must stand in this order with one space between them,
    // otherwise the page counts as having no token.
    static const QRegularExpression executionRule(QStringLiteral(R"re(name="execution" value="(.*?)")re"));
    const QRegularExpressionMatch execution = executionRule.match(pageBody);
    if (!execution.hasMatch())
        throw LoginException(QStringLiteral("统一身份认证登录页无法获取 execution；HTTP ") +
                             QString::number(page.statusCode()) + QStringLiteral("；响应摘要：") +
                             responseSummary(pageBody));
    const QString executionToken = execution.captured(1);

    // The public key the password is encrypted with.
    const QUrl keyUri = casUrl(QStringLiteral("/cas/v2/getPubKey"));
    HttpRequest keyRequest = HttpRequest::get(keyUri);
    if (!cookies.isEmpty())
        keyRequest.setHeader("Cookie", HttpCookie::cookieHeader(cookies));
    HttpResponse keyResponse = co_await liveClient(guard).send(keyRequest);
    HttpCookie::merge(cookies, HttpCookie::fromResponse(keyResponse));
    const QString keyLabel = QStringLiteral("统一身份认证 RSA 公钥");
    const QString keyText = co_await readResponseText(keyResponse, keyLabel, keyUri);
    const Json key = decodeJsonMap(keyText, QStringLiteral("统一身份认证 RSA 公钥；HTTP ") +
                                                QString::number(keyResponse.statusCode()));
    // A missing field is passed on as JSON null, so absent and unreadable values end in the same
    // check below, and at() is never called for a key that is not there.
    const std::optional<QString> modulus = asString(key.contains("modulus") ? key.at("modulus") : Json());
    const std::optional<QString> exponent = asString(key.contains("exponent") ? key.at("exponent") : Json());
    if (!modulus || !exponent)
        throw LoginException(QStringLiteral("统一身份认证 RSA 公钥字段缺失；响应摘要：") + responseSummary(keyText));
    const std::optional<QString> encrypted = encryptPassword(password, *modulus, *exponent);
    if (!encrypted)
        throw LoginException(QStringLiteral("密码不合法"));

    // The login form.
    const QByteArray form = QByteArrayLiteral("username=") + formEncoded(username) + QByteArrayLiteral("&password=") +
                            formEncoded(*encrypted) + QByteArrayLiteral("&execution=") + formEncoded(executionToken) +
                            QByteArrayLiteral("&_eventId=submit&rememberMe=true");
    HttpRequest submit =
        HttpRequest::post(loginUri, form, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    if (!cookies.isEmpty())
        submit.setHeader("Cookie", HttpCookie::cookieHeader(cookies));
    HttpResponse answer = co_await liveClient(guard).send(submit);
    const QString answerLabel = QStringLiteral("统一身份认证登录提交");
    const QString answerBody = co_await readResponseBody(answer, answerLabel);
    // Taken after the body has been read, so the cookie's lifetime is judged at the moment it is
    // about to be used.
    const DateTime readAt = Clock::now();

    // Success is judged by the cookie, not by the HTTP status. The loop does not stop at the first
    // match, so when the answer sets the cookie several times the last live, non-empty one wins;
    // an empty or expired one, as a server sends to delete a cookie, is passed over.
    std::optional<HttpCookie> sso;
    for (const HttpCookie& cookie : HttpCookie::fromResponse(answer))
        if (cookie.name == kSsoCookieName && !cookie.value.isEmpty() && cookie.isLiveAt(readAt))
            sso = cookie;
    if (!sso)
        throw LoginException(QStringLiteral("统一身份认证失败，学号或密码错误，或认证会话已失效；HTTP ") +
                             QString::number(answer.statusCode()) + locationPart(answer) +
                             QStringLiteral("；响应摘要：") + responseSummary(answerBody));
    // Fills in what the server left out, so that callers always receive a cookie with a domain and
    // a path. A blank value counts as missing.
    if (!sso->domain || sso->domain->trimmed().isEmpty())
        sso->domain = KvuHosts::parentDomain();
    if (!sso->path || sso->path->trimmed().isEmpty())
        sso->path = QStringLiteral("/");
    co_return *sso;
}

QCoro::Task<QUrl> KvuAm::getServiceCallback(HttpClient& client, HttpCookie ssoCookie, QUrl serviceUri, QString label)
{
    const QUrl loginUri = buildServiceLoginUri(serviceUri);
    std::exception_ptr failure;
    try {
        QUrl callback = co_await serviceCallbackSteps(&client, ssoCookie, serviceUri, label, loginUri);
        co_return callback;
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(exceptionFrom(failure, label, std::nullopt, loginUri));
}

// Sends the sign-on cookie to the login address and sorts the answer into three outcomes: a
// redirect to the expected service gives the callback, an answer that shows the sign-on was not
// accepted gives AuthenticationExpiredException, and the rest is a plain failure. Opening and
// answering have separate time limits of 8 seconds.
QCoro::Task<QUrl> KvuAm::serviceCallbackSteps(HttpClient* client, HttpCookie ssoCookie, QUrl serviceUri,
                                              QString label, QUrl loginUri)
{
    QElapsedTimer watch;
    watch.start();
    HttpRequest request = HttpRequest::get(loginUri);
    request.setHeader("Cookie", HttpCookie::cookieHeader({ssoCookie}));
    request.openTimeout = kStepTimeout;
    request.openTimeoutMessage = QStringLiteral("CAS service 请求超时");
    request.responseTimeout = kStepTimeout;
    request.responseTimeoutMessage = QStringLiteral("CAS service 响应超时");
    HttpResponse response = co_await client->send(request);
    const QString bodyLabel = label + QStringLiteral(" CAS service");
    const QString body = co_await readResponseBody(response, bodyLabel);

    const int status = response.statusCode();
    const std::optional<QString> location = response.header("location");
    const std::optional<QString> contentType = response.header("content-type");
    DiagnosticLogEvent line;
    line.module = label;
    line.operation = QStringLiteral("casService");
    line.requestUri = loginUri;
    line.statusCode = status;
    line.contentType = contentType;
    line.location = location;
    line.durationMs = watch.elapsed();
    line.message = QStringLiteral("CAS service ticket 响应已读取");
    DiagnosticRecorder::record(line);

    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && location && !location->isEmpty()) {
        // Resolving against the login address also handles a relative Location. Such a target
        // lands on the identity host and passes the check below only if the service itself lives
        // there.
        const QUrl resolved = loginUri.resolved(QUrl(*location));
        if (isValidServiceCallback(resolved, serviceUri))
            co_return resolved;
        throw ExceptionWithMessage(label + QStringLiteral("：CAS service 回调无效"));
    }
    const QString details = QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral("\nContent-Type：") +
                            contentType.value_or(QStringLiteral("<缺失>")) + QStringLiteral("\n响应摘要：") +
                            responseSummary(body);
    // These statuses mean the service answered without handing out a ticket, so the caller needs a
    // new sign-on cookie. Other statuses, and a redirect without a Location, say nothing about the
    // cookie and are reported as a failed request.
    if (status == 200 || status == 401 || status == 403)
        throw AuthenticationExpiredException(label + QStringLiteral("：未获得 CAS ticket"), details);
    throw ExceptionWithMessage(label + QStringLiteral("：CAS service 请求失败"), details);
}

QUrl KvuAm::buildServiceLoginUri(const QUrl& serviceUri)
{
    QUrl url = casUrl(QStringLiteral("/cas/login"));
    url.setQuery(QStringLiteral("service=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(serviceUri.toString(QUrl::FullyEncoded))),
                 QUrl::StrictMode);
    return url;
}

bool KvuAm::isValidServiceCallback(const QUrl& callback, const QUrl& service)
{
    if (!callback.isValid() || callback.scheme() != service.scheme() || callback.host() != service.host())
        return false;
    auto defaultPort = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    };
    if (callback.port(defaultPort(callback)) != service.port(defaultPort(service)))
        return false;
    // Paths are compared in encoded form and must match exactly: "/a" and "/a/" are different
    // services.
    if (callback.path(QUrl::FullyEncoded) != service.path(QUrl::FullyEncoded))
        return false;
    const QUrlQuery query(callback);
    return query.hasQueryItem(QStringLiteral("ticket")) &&
           !query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded).isEmpty();
}

// Clears the memory first and the secure store second, so the remembered cookies are gone even
// when the store fails and this call throws. The map is keyed by client first, so a user's entries
// are not next to each other and the whole map is walked.
QCoro::Task<> KvuAm::clearCachedSsoCookie(QString username)
{
    auto& map = activeCookies();
    for (auto it = map.begin(); it != map.end();) {
        if (it->first.second == username)
            it = map.erase(it);
        else
            ++it;
    }
    std::exception_ptr failure;
    try {
        co_await deleteLegacyCachedSsoCookie(username);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(exceptionFrom(failure, kLabel));
}

QUrl KvuAm::graduateServiceUri()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(KvuHosts::graduateHost());
    url.setPath(QStringLiteral("/"));
    return url;
}

int KvuAm::activeCookieCount()
{
    return int(activeCookies().size());
}

QString KvuAm::cookieStorageKey(const QString& username)
{
    return QStringLiteral("kvu_sso_cookie_") + username;
}

// Older versions kept the sign-on cookie in the secure store; it must not outlive them. An
// absent entry is removed successfully; a store that fails or does not answer in time fails.
QCoro::Task<> KvuAm::deleteLegacyCachedSsoCookie(QString username)
{
    // Without a registered database there is no store to clean, and the sign-on goes on as after a
    // successful removal.
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(QStringLiteral("db"));
    if (!db)
        co_return;
    const QString key = cookieStorageKey(username);
    // The secure store answers from the event loop; the sign-on that follows (and its lines)
    // belongs to the refresh run that asked for it.
    QCoro::Task<bool> remove = db->secureWriteOrFalse(key, std::nullopt);
    const bool removed = co_await keepRefreshContext(std::move(remove));
    if (!removed)
        throw SecureStoreError("the secure store did not remove the old sign-on cookie");
}

// Turns the password into one large number, raises it to the exponent modulo the key and writes
// the result as text. An empty password gives no digits, so parseHex returns null and the result
// is none, which signOnSteps reports as an invalid password.
std::optional<QString> KvuAm::encryptPassword(const QString& password, const QString& modulusHex,
                                             const QString& exponentHex)
{
    QString message;
    // The digits of the bytes are simply joined: "Ab1" is 41, 62, 31 and becomes "416231". The
    // cast to unsigned matters for bytes above 0x7f, which would otherwise be negative where char
    // is signed.
    for (const char byte : password.toUtf8())
        message += QString::number(static_cast<unsigned char>(byte), 16);

    const Bn n = parseHex(modulusHex);
    const Bn e = parseHex(exponentHex);
    const Bn m = parseHex(message);
    if (!n || !e || !m || BN_is_zero(n.get()))
        return std::nullopt;
    const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    Bn c(BN_new());
    if (!ctx || !c || BN_mod_exp(c.get(), m.get(), e.get(), n.get(), ctx.get()) != 1)
        return std::nullopt;
    char* hex = BN_bn2hex(c.get());
    if (!hex)
        return std::nullopt;
    // BN_bn2hex writes upper-case digits into memory that OpenSSL owns, so the text is copied and
    // lowered before the buffer is freed.
    QString out = QString::fromLatin1(hex).toLower();
    OPENSSL_free(hex);
    if (out.startsWith(QLatin1Char('-')))
        return std::nullopt;
    // BN_bn2hex writes whole bytes ("0a"); the number itself has no leading zero before padding.
    while (out.size() > 1 && out.startsWith(QLatin1Char('0')))
        out.remove(0, 1);
    // A result of 0x0a arrives as "0a", is cut to "a" and leaves as 127 zeros and "a". A text
    // longer than 128 digits is returned at its full length, since rightJustified does not
    // truncate by default.
    return out.rightJustified(128, QLatin1Char('0'));
}
