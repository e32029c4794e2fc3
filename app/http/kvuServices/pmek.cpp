/*
 * Logs in to the academic system with a sign-on cookie and fetches timetable, transcript, exams
 * and major grades. A query goes through _withAutoRelogin, which takes the site permit, makes sure
 * there is a session and runs an attempt at most twice; the attempt sends the request, checks and
 * parses the rows and writes them to the cache. An expired session travels up as an exception and
 * leads to a new login, while other failures of an attempt come back beside whatever rows the
 * cache holds. The session cookies, the typed captcha, the login counter and the permit queue are
 * shared by all queries of one object.
 */
#include "http/kvuServices/pmek.h"

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "http/single_flight.h"
#include "http/timetable_fetch_policy.h"
#include "http/url_origin.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_diagnostic_context.h"
#include "services/startup_refresh_running.h"
#include "utils/clock.h"
#include "utils/gpa_helper.h"
#include "utils/json_utils.h"
#include "utils/run_detached.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <coroutine>
#include <utility>

using namespace std::chrono_literals;

namespace {

const QString kSiteName = QStringLiteral("教务网");
const QByteArray kBrowserAgent = QByteArrayLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36");
const QString kMissing = QStringLiteral("<缺失>");

// One prompt for the whole process, shared by all Pmek objects and empty until setCaptchaPrompt is
// called.
Pmek::CaptchaPrompt& captchaPrompt()
{
    static Pmek::CaptchaPrompt prompt;
    return prompt;
}

// Stands in when no prompt is set. It answers like a user who gave no code, so timetableRequests
// needs no separate path for that case.
QCoro::Task<std::optional<QString>> noCaptchaPrompt()
{
    co_return std::nullopt;
}

using HttpOrigin::isRedirect;

// Rethrows the stored exception to look at its type, which also matches classes derived from it.
// The pointer must not be null, as rethrowing a null exception pointer is undefined.
bool isAuthenticationExpired(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthenticationExpiredException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// application/x-www-form-urlencoded for one value: letters, digits and "-._~" stay, a space is
// "+", everything else is percent-encoded.
QByteArray formEncode(const QString& value)
{
    // A literal "+" is already "%2B" at this point, so the replacement affects real spaces alone.
    // "a&b=c" becomes "a%26b%3Dc" and stays one form field.
    return QUrl::toPercentEncoding(value).replace("%20", "+");
}

// A JSON value read as text the way the academic system's pages compare it: a text as it is,
// a number or a bool as written.
std::optional<QString> pmekTextOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // Seventeen digits are enough to tell any two doubles apart. A whole number gets ".0"
        // back, so 1.0 reads "1.0" and not "1", while 90.5 and 1e+20 stay as they are; the test
        // for "n" leaves "inf" and "nan" alone.
        QString text = QString::number(d, 'g', 17);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
            text += QStringLiteral(".0");
        return text;
    }
    // Null, lists and objects have no text form here, so callers see them the same way as a
    // missing member.
    default:
        return std::nullopt;
    }
}

// Gives JSON null for a missing key, so that absent and explicitly null members are handled alike
// by the callers.
Json memberOf(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? Json() : *it;
}

// The cache holds this text, and _cachedList decodes it again. Rows are stored as the server sent
// them, not as parsed records, so live and cached data pass through the same parser.
QString jsonText(const Json& rows)
{
    return toQString(rows.dump());
}

} // namespace

// ---- state ---------------------------------------------------------------------------------

struct Pmek::PermitWaiter {
    // Null until the waiting coroutine has really suspended, which the wake-up checks before it
    // resumes anything.
    std::coroutine_handle<> handle;
    bool woken = false;
};

// Suspends a caller of _withSitePermit until wakeOldestWaiter picks it. If the waiter was already
// marked as woken, await_ready lets the coroutine go on without suspending. The waiter is shared
// because the queued wake-up may outlive this awaiter.
struct Pmek::PermitAwaiter {
    std::shared_ptr<PermitWaiter> waiter;
    bool await_ready() const noexcept { return waiter->woken; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    void await_resume() const noexcept {}
};

// What an attempt leaves for the public query method. An Action returns no value, so the result
// travels through a shared Outcome that both sides hold. Both fields can be filled at once: a
// failure together with the cached rows that replace the live ones.
template <class T>
struct Pmek::Outcome {
    std::exception_ptr failure;
    T data{};
};

// Describes one query for the shared request, parse and cache code. The specs below fill it by
// position, so the order of the fields must stay in step with them. The array field names the
// member of the answer that holds the rows, and cacheKey also forms the key of the time stamp by
// adding "_timestamp".
struct Pmek::QuerySpec {
    QString pathAndQuery;
    QString array;
    QString label;
    QString readLabel;
    QString cacheKey;
    QString cacheLabel;
    QString degradedLabel;
};

namespace {

// Built anew for each call because the labels and the cache key depend on year and term, so terms
// do not overwrite each other's rows. With "2025" and "3" the key is "pmek_Timetable20253".
// getTimetable spells the same key out for its cache-first read, so both places must change
// together.
Pmek::QuerySpec timetableSpec(const QString& xnm, const QString& xqm)
{
    const QString label = QStringLiteral("教务网课表接口（学年 ") + xnm + QStringLiteral("，学期 ") + xqm +
                          QStringLiteral("，请求类型 课表）");
    return {QStringLiteral("/jwglxt/kbcx/xskbcx_cxXsKb.html"),
            QStringLiteral("kbList"),
            label,
            QStringLiteral("教务网课表接口"),
            QStringLiteral("pmek_Timetable") + xnm + xqm,
            label + QStringLiteral(" 缓存"),
            label};
}

// This and the two specs below do not depend on arguments, so one static object serves all calls.
// The attempts keep a reference to it across suspensions, which is valid because it lives until
// the process ends.
const Pmek::QuerySpec& transcriptSpec()
{
    static const Pmek::QuerySpec spec{
        QStringLiteral("/jwglxt/cxdy/xscjcx_cxXscjIndex.html?doType=query&queryModel.showCount=5000"),
        QStringLiteral("items"),
        QStringLiteral("教务网成绩接口"),
        QStringLiteral("教务网成绩接口"),
        QStringLiteral("pmek_Transcript"),
        QStringLiteral("教务网成绩缓存"),
        QStringLiteral("教务网成绩")};
    return spec;
}

const Pmek::QuerySpec& examsSpec()
{
    static const Pmek::QuerySpec spec{
        QStringLiteral("/jwglxt/xskscx/kscx_cxXsgrksIndex.html?doType=query&queryModel.showCount=5000"),
        QStringLiteral("items"),
        QStringLiteral("教务网考试接口（请求类型 考试）"),
        QStringLiteral("教务网考试接口"),
        QStringLiteral("pmek_exams"),
        QStringLiteral("教务网考试缓存"),
        QStringLiteral("教务网考试")};
    return spec;
}

const Pmek::QuerySpec& majorGradeSpec()
{
    static const Pmek::QuerySpec spec{
        QStringLiteral("/jwglxt/zycjtj/xszgkc_cxXsZgkcIndex.html?doType=query&queryModel.showCount=5000"),
        QStringLiteral("items"),
        QStringLiteral("教务网主修成绩接口"),
        QStringLiteral("教务网主修成绩接口"),
        QStringLiteral("pmek_MajorGrade"),
        QStringLiteral("教务网主修成绩缓存"),
        QStringLiteral("教务网主修成绩")};
    return spec;
}

} // namespace

// The waker is an empty QObject used as the receiver of queued wake-ups. It is destroyed with this
// object, and Qt then discards the calls still queued for it.
Pmek::Pmek() : m_pendingLogin(std::make_unique<SingleFlight<bool>>()), m_waker(std::make_unique<QObject>()) {}

Pmek::~Pmek() = default;

void Pmek::setCaptchaPrompt(CaptchaPrompt prompt)
{
    captchaPrompt() = std::move(prompt);
}

QUrl Pmek::academicUrl(const QString& pathAndQuery)
{
    // The host and the argument are joined as they are, so the argument must begin with "/" and
    // already be percent-encoded; strict parsing does not repair it.
    return QUrl(QStringLiteral("https://") + KvuHosts::academicHost() + pathAndQuery, QUrl::StrictMode);
}

// ---- login ---------------------------------------------------------------------------------

QCoro::Task<bool> Pmek::login(HttpClient& client, HttpCookie ssoCookie)
{
    // Stored before the login runs, so that _relogin has a cookie to try again with even if this
    // login fails.
    m_ssoCookie = ssoCookie;
    HttpClient* clientPtr = &client;
    SingleFlight<bool>::Factory start = [this, clientPtr, ssoCookie] { return doLogin(clientPtr, ssoCookie); };
    auto flight = m_pendingLogin->run(std::move(start));
    const bool done = co_await keepRefreshContext(std::move(flight));
    co_return done;
}

QCoro::Task<bool> Pmek::doLogin(HttpClient* client, HttpCookie ssoCookie)
{
    auto steps = serviceLogin(client, ssoCookie);
    co_await keepRefreshContext(std::move(steps));
    // Counted only after serviceLogin has returned without an exception. _withAutoReloginUnlocked
    // compares the counter to learn whether a new session appeared while its request was running.
    ++m_loginCount;
    co_return true;
}

// Trades the sign-on cookie for a session in two requests: the sign-on service answers with a
// redirect that carries a ticket, and opening that address yields the JSESSIONID and route
// cookies. Both are needed, and a missing one is a failure. The result is left in the members.
QCoro::Task<void> Pmek::serviceLogin(HttpClient* client, HttpCookie ssoCookie)
{
    // Dropped before the first request, so a login that fails on the way cannot leave the previous
    // session in use. The typed captcha goes with the session it was entered for.
    m_captchaValue.reset();
    m_jsessionCookie.reset();
    m_routeCookie.reset();
    const QPointer<HttpClient> guard(client);

    // The sign-on service hands out a ticket for the academic system's landing page.
    const QUrl casUri = KvuAm::buildServiceLoginUri(academicUrl(QStringLiteral("/jwglxt/xtgl/login_ssologin.html")));
    HttpRequest casRequest = HttpRequest::get(casUri);
    casRequest.setHeader("Cookie", HttpCookie::cookieHeader({ssoCookie}));
    auto casSend = liveClient(guard).send(casRequest);
    const HttpResponse casResponse = co_await keepRefreshContext(std::move(casSend));
    auto casRead = readResponseBody(casResponse, QStringLiteral("教务网 CAS 登录"));
    const QString casBody = co_await keepRefreshContext(std::move(casRead));
    const int casStatus = casResponse.statusCode();
    const std::optional<QString> casLocation = casResponse.header("location");
    // Handing out a ticket always takes the form of a redirect. Any other answer means the sign-on
    // cookie was not accepted, which is reported as expired authentication and not as a server
    // error.
    if (!isRedirect(casStatus) || !casLocation || casLocation->isEmpty())
        throw AuthenticationExpiredException(QStringLiteral("教务网登录：统一身份认证凭据无效；HTTP ") +
                                             QString::number(casStatus) + QStringLiteral("；Location ") +
                                             casLocation.value_or(kMissing) + QStringLiteral("；响应摘要：") +
                                             responseSummary(casBody));

    // The landing page with the ticket sets the session cookies; it is sent no cookie at all.
    QString location = *casLocation;
    if (location.startsWith(QLatin1String("http://")))
        location.replace(0, 7, QStringLiteral("https://"));
    const QUrl landingUri = casUri.resolved(QUrl(location, QUrl::TolerantMode));
    const HttpRequest landingRequest = HttpRequest::get(landingUri);
    auto landingSend = liveClient(guard).send(landingRequest);
    const HttpResponse landing = co_await keepRefreshContext(std::move(landingSend));
    auto landingRead = readResponseBody(landing, QStringLiteral("教务网登录"));
    const QString body = co_await keepRefreshContext(std::move(landingRead));
    const int status = landing.statusCode();
    const QString summary = responseSummary(body);
    // The body is examined as well, because a refused login can arrive as an ordinary page with
    // status 200.
    if (status == 401 || status == 403 || bodyIndicatesAuthenticationFailure(body))
        throw AuthenticationExpiredException(QStringLiteral("教务网登录态失效；HTTP ") + QString::number(status) +
                                             QStringLiteral("；Location ") +
                                             landing.header("location").value_or(kMissing) +
                                             QStringLiteral("；响应摘要：") + summary);
    // Redirects pass this test, since the cookies on this answer are all that the login needs from
    // it.
    if (status < 200 || status > 399)
        throw ExceptionWithMessage(QStringLiteral("教务网登录失败；HTTP ") + QString::number(status) +
                                   QStringLiteral("；Content-Type ") +
                                   landing.header("content-type").value_or(kMissing) +
                                   QStringLiteral("；响应摘要：") + summary);

    const QList<HttpCookie> cookies = HttpCookie::fromResponse(landing);
    // Returns the first cookie of that name, so a repeated Set-Cookie header does not change the
    // choice.
    auto first = [&](const QString& name) -> std::optional<HttpCookie> {
        for (const HttpCookie& cookie : cookies)
            if (cookie.name == name)
                return cookie;
        return std::nullopt;
    };
    const std::optional<HttpCookie> jsession = first(QStringLiteral("JSESSIONID"));
    if (!jsession)
        throw ExceptionWithMessage(QStringLiteral("教务网登录无法获取 JSESSIONID；HTTP ") + QString::number(status) +
                                   QStringLiteral("；响应摘要：") + summary);
    m_jsessionCookie = jsession;
    const std::optional<HttpCookie> route = first(QStringLiteral("route"));
    if (!route)
        throw ExceptionWithMessage(QStringLiteral("教务网登录无法获取 route；HTTP ") + QString::number(status) +
                                   QStringLiteral("；响应摘要：") + summary);
    m_routeCookie = route;
}

// Forgets the sign-on cookie along with the session, so a later query cannot log in again by
// itself: _relogin then throws LoginExpiredException. The login counter is left as it is, because
// its changes matter and not its value.
void Pmek::logout()
{
    m_jsessionCookie.reset();
    m_routeCookie.reset();
    m_ssoCookie.reset();
    m_captchaValue.reset();
}

QCoro::Task<void> Pmek::_relogin(HttpClient& client)
{
    if (!m_ssoCookie)
        throw LoginExpiredException(kSiteName + QStringLiteral("会话已过期，请重新登录"));
    // A copy, because login assigns m_ssoCookie again while this value is in use.
    const HttpCookie cookie = *m_ssoCookie;
    auto running = login(client, cookie);
    co_await keepRefreshContext(std::move(running));
}

// ---- site permit and re-login --------------------------------------------------------------

QCoro::Task<void> Pmek::_withSitePermit(std::function<QCoro::Task<void>()> action)
{
    // A loop and not a single test, because the wake-up is queued: a caller arriving between the
    // release and the wake-up may take the permit first, and the woken one then has to wait again.
    while (m_permitBusy) {
        auto waiter = std::make_shared<PermitWaiter>();
        m_permitWaiters.push_back(waiter);
        // A named awaiter: g++ 12 releases the members of a brace-initialised temporary in a
        // co_await operand twice, which freed the waiter while its wake-up still held it.
        PermitAwaiter awaiter{waiter};
        co_await keepRefreshContext(std::move(awaiter));
    }
    m_permitBusy = true;

    // Kept in a variable so that the permit is released and the next waiter woken on failure too.
    // Without this, one failed query would block all later ones.
    std::exception_ptr failure;
    try {
        // The origin of the caller that takes the permit decides its gap.
        const bool background = DiagnosticLogService::instance().currentOrigin() == RefreshOrigin::background;
        const std::chrono::microseconds gap = background ? kBackgroundGap : kForegroundGap;
        if (m_lastPermitAt) {
            const std::chrono::microseconds since = Clock::now() - *m_lastPermitAt;
            if (since < gap) {
                // Rounded up to whole milliseconds, since rounding down could start too early.
                // With a gap of 1 s and 300.2 ms gone by, 699.8 ms remain and the wait is 700 ms.
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(gap - since);
                co_await keepRefreshContext(delay(rest));
            }
        }
        // Stamped when the action starts, so the gap is measured from start to start. An action
        // that takes longer than the gap lets the next one begin without a wait.
        m_lastPermitAt = Clock::now();
        auto running = action();
        co_await keepRefreshContext(std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }

    m_permitBusy = false;
    wakeOldestWaiter();
    if (failure)
        std::rethrow_exception(failure);
}

// Waiters are served in the order they arrived. The waiter leaves the queue and is marked before
// the call is posted, so it cannot be picked twice, and the lambda's copy of the pointer keeps it
// alive until the event loop gets there.
void Pmek::wakeOldestWaiter()
{
    if (m_permitWaiters.empty())
        return;
    std::shared_ptr<PermitWaiter> waiter = m_permitWaiters.front();
    m_permitWaiters.pop_front();
    waiter->woken = true;
    // From the event loop, so that the holder finishes its own step first.
    QMetaObject::invokeMethod(
        m_waker.get(),
        [waiter] {
            if (waiter->handle)
                waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

// Puts the permit around the whole of _withAutoReloginUnlocked, so a re-login and the second
// attempt belong to the same turn and no other query slips in between. The client must outlive the
// call, as only its address is kept.
QCoro::Task<void> Pmek::_withAutoRelogin(HttpClient& client, Action action)
{
    HttpClient* clientPtr = &client;
    std::function<QCoro::Task<void>()> unlocked = [this, clientPtr, action] {
        return _withAutoReloginUnlocked(*clientPtr, action);
    };
    auto permitted = _withSitePermit(std::move(unlocked));
    co_await keepRefreshContext(std::move(permitted));
}

// Runs the action and, if the session turns out to be expired, once more after a new login. The
// action learns through its two arguments whether a re-login took place and whether this is the
// second run. It can run twice, so it must not leave half a result behind when it reports an
// expired session.
QCoro::Task<void> Pmek::_withAutoReloginUnlocked(HttpClient& client, Action action)
{
    bool relogged = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Shows afterwards whether somebody else logged in during the action. If it was 4 before
        // and is 5 at the failure, a new session already exists and the second run just uses it;
        // if it is still 4, _relogin is called first.
        int countBefore = m_loginCount;
        bool reloggedHere = false;
        if (!hasSession()) {
            // A re-login that fails here ends the query with its own failure.
            reloggedHere = true;
            auto relogin = _relogin(client);
            co_await keepRefreshContext(std::move(relogin));
            // Read again after the re-login, which raised the counter itself; the old value would
            // look like a login made by somebody else.
            countBefore = m_loginCount;
            relogged = true;
        }

        std::exception_ptr failure;
        try {
            auto run = action(relogged, attempt == 1);
            co_await keepRefreshContext(std::move(run));
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Failures that have nothing to do with the session leave at once, since another login
        // would not change them.
        if (!isAuthenticationExpired(failure))
            std::rethrow_exception(failure);
        // The session was new or this was the second run, so one more login would not help. The
        // user has to sign in by hand, and the original failure is kept as the detail text.
        if (attempt == 1 || reloggedHere)
            throw LoginExpiredException(kSiteName + QStringLiteral("会话已过期，请手动重新登录"),
                                        detailedErrorText(failure));
        if (m_loginCount == countBefore) {
            auto relogin = _relogin(client);
            co_await keepRefreshContext(std::move(relogin));
            relogged = true;
        }
    }
}

// Applies the shared response check and turns its expired-authentication failure into
// SessionExpiredException, keeping texts and stack trace. Other exceptions pass through unchanged.
void Pmek::_validateResponse(const HttpResponse& response, const QString& body, const QString& label, bool relogged,
                             const std::optional<QUrl>& requestUri, bool retried)
{
    try {
        validateResponse(body, label, requestUri, response, std::nullopt, relogged, retried);
    } catch (const AuthenticationExpiredException& e) {
        throw SessionExpiredException(shortErrorText(e), detailedErrorText(e), e.stackTrace());
    }
}

// ---- captcha image -------------------------------------------------------------------------

QCoro::Task<QByteArray> Pmek::getCaptcha(HttpClient& client)
{
    // Must come before the two session cookies are dereferenced below.
    if (!hasSession())
        throw ExceptionWithMessage(QStringLiteral("未登录"));
    const QPointer<HttpClient> guard(&client);
    // The current time in milliseconds gives each request a different address, so a new picture is
    // not replaced by a stored one.
    HttpRequest request = HttpRequest::get(academicUrl(
        QStringLiteral("/jwglxt/kaptcha?time=") + QString::number(Clock::now().millisecondsSinceEpoch())));
    request.setHeader("Cookie", HttpCookie::cookieHeader({*m_jsessionCookie, *m_routeCookie}));
    auto send = liveClient(guard).send(request);
    HttpResponse response = co_await keepRefreshContext(std::move(send));
    // Bounded like every other read: a stalled image must not hold the site permit.
    auto read = response.readBytes(kStepTimeout, QStringLiteral("教务网验证码接口：读取响应内容超时"));
    const QByteArray bytes = co_await keepRefreshContext(std::move(read));

    const int status = response.statusCode();
    const QString contentType = response.header("content-type").value_or(kMissing);
    const std::optional<QString> location = response.header("location");
    const QString locationPart = location ? QStringLiteral("；Location ") + *location : QString();
    if (isRedirect(status) || status == 401 || status == 403)
        throw AuthenticationExpiredException(QStringLiteral("教务网验证码接口：登录态已失效；HTTP ") +
                                             QString::number(status) + locationPart);
    // The type is checked as well as the status: a page of text with status 200 must not reach the
    // prompt as a picture. The prefix test accepts any image format and parameters after it.
    if (status >= 200 && status <= 299 && contentType.toLower().startsWith(QLatin1String("image/")))
        co_return bytes;
    throw ExceptionWithMessage(QStringLiteral("教务网验证码接口返回异常；HTTP ") + QString::number(status) +
                               QStringLiteral("；Content-Type ") + contentType + locationPart +
                               QStringLiteral("；响应摘要：") + responseSummary(QString::fromUtf8(bytes)));
}

// ---- queries -------------------------------------------------------------------------------

QCoro::Task<Tuple<QString, int>> Pmek::sendQuery(HttpClient* client, QuerySpec spec, QByteArray form, bool relogged,
                                                 bool retried)
{
    const QUrl uri = academicUrl(spec.pathAndQuery);
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = uri;
    request.body = form;
    request.headers = {
        {QByteArrayLiteral("Referer"),
         (QStringLiteral("https://") + KvuHosts::academicHost() + QStringLiteral("/jwglxt/xtgl/index_initMenu.html"))
             .toUtf8()},
        {QByteArrayLiteral("Connection"), QByteArrayLiteral("close")},
        {QByteArrayLiteral("User-Agent"), kBrowserAgent},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json, text/javascript, */*; q=0.01")},
        {QByteArrayLiteral("X-Requested-With"), QByteArrayLiteral("XMLHttpRequest")},
    };
    // The item queries post an empty body and get no Content-Type; the timetable form does.
    if (!form.isEmpty())
        request.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8")});
    if (m_jsessionCookie && m_routeCookie)
        request.headers.append(
            {QByteArrayLiteral("Cookie"), HttpCookie::cookieHeader({*m_jsessionCookie, *m_routeCookie})});

    const QPointer<HttpClient> guard(client);
    auto send = liveClient(guard).send(request);
    const HttpResponse response = co_await keepRefreshContext(std::move(send));
    auto read = readResponseBody(response, spec.readLabel);
    const QString body = co_await keepRefreshContext(std::move(read));
    _validateResponse(response, body, spec.label, relogged, uri, retried);
    co_return Tuple<QString, int>{body, response.statusCode()};
}

Json Pmek::rowsOf(const QString& body, int status, const QuerySpec& spec)
{
    const Json map = decodeJsonMap(body, spec.label + QStringLiteral("；HTTP ") + QString::number(status));
    // The std::string made here lives until the end of the full expression, so the pointer stays
    // valid while memberOf looks up the key.
    const std::optional<Json> rows = asDynamicList(memberOf(map, toStdString(spec.array).c_str()));
    // A missing array is an error, but an empty one is a valid answer and is returned as such. The
    // difference decides whether the caller falls back to the cache.
    if (!rows)
        throw ExceptionWithMessage(spec.label + QStringLiteral("：缺少 ") + spec.array + QStringLiteral(" 数组；HTTP ") +
                                   QString::number(status) + QStringLiteral("；响应摘要：") + responseSummary(body));
    return *rows;
}

// Returns the raw body beside the rows. Transcript and exams use the rows alone, while the major
// grades hand the body on to their caller.
QCoro::Task<Tuple<QString, Json>> Pmek::fetchItems(HttpClient* client, QuerySpec spec, bool relogged, bool retried)
{
    auto sent = sendQuery(client, spec, QByteArray(), relogged, retried);
    const Tuple<QString, int> answer = co_await keepRefreshContext(std::move(sent));
    Json rows = rowsOf(answer.item1, answer.item2, spec);
    co_return Tuple<QString, Json>{answer.item1, std::move(rows)};
}

// Turns a failed attempt into the failure to report and loads the cached rows into the output
// argument. An expired session is thrown again instead, with the argument untouched, so that
// _withAutoReloginUnlocked can log in and retry.
std::exception_ptr Pmek::failureWithCache(std::exception_ptr error, const QuerySpec& spec, bool relogged,
                                          bool retried, CachedList* cached) const
{
    if (isAuthenticationExpired(error))
        std::rethrow_exception(error);
    const std::exception_ptr failure =
        exceptionFrom(error, spec.label, std::nullopt, academicUrl(spec.pathAndQuery), relogged, retried);
    *cached = _cachedList(spec.cacheKey, spec.cacheLabel);
    return _cacheAwareException(failure, *cached, spec.degradedLabel);
}

// Tries the cheapest source first: a term known to be empty today, then the cached copy if the
// caller prefers it, then the site. The first two return without taking the permit or needing a
// session. A null first member of the result means there was no failure.
QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> Pmek::getTimetable(HttpClient& client, QString xnm, QString xqm,
                                                                            bool preferCache)
{
    const QString module = QStringLiteral("课表");

    // A timetable that came back empty earlier today is not asked again.
    std::optional<QString> stamp;
    if (db) {
        try {
            stamp = db->getCachedWebPage(TimetableFetchPolicy::emptyStampKey(xnm, xqm));
        } catch (...) {
            // A stamp that cannot be read counts as no stamp, so a trouble with the database does
            // not stop the query by itself.
            stamp.reset();
        }
    }
    if (TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(stamp, preferCache,
                                                            TimetableFetchPolicy::localDayStamp(Clock::now()))) {
        DiagnosticLogEvent line;
        line.module = module;
        line.operation = QStringLiteral("skipKnownEmpty");
        line.cacheUsed = true;
        line.message = xnm + QLatin1Char(' ') + xqm +
                       QStringLiteral(" 今天已经问过、当时返回 0 行（多半还没开放），本次跳过；明天再确认一次");
        DiagnosticRecorder::record(line);
        co_return Tuple<std::exception_ptr, QList<Session>>{nullptr, {}};
    }

    // A past year is served from its cached copy when there is one with rows.
    if (preferCache) {
        const CachedList cached = _cachedList(QStringLiteral("pmek_Timetable") + xnm + xqm, QStringLiteral("教务网课表缓存"));
        // A cached copy without rows is not good enough for a past year, and the query goes on to
        // the site.
        if (cached.fromCache && !cached.items.empty()) {
            DiagnosticLogEvent line;
            line.module = module;
            line.operation = QStringLiteral("cacheFirst");
            line.cacheUsed = true;
            line.message = xnm + QLatin1Char(' ') + xqm + QStringLiteral(" 是历史学期，直接使用缓存（") +
                           QString::number(cached.items.size()) + QStringLiteral(" 条），本次不请求教务；缓存时间=") +
                           cached.cachedAt.value_or(QStringLiteral("<无>"));
            DiagnosticRecorder::record(line);
            QList<Session> sessions = _parseSessions(cached.items, QStringLiteral("历史学期课表缓存"), xqm);
            co_return Tuple<std::exception_ptr, QList<Session>>{nullptr, sessions};
        }
    }

    // Shared by this method and the action, so it stays valid for both runs of the attempt.
    auto out = std::make_shared<Outcome<QList<Session>>>();
    HttpClient* clientPtr = &client;
    Action action = [this, clientPtr, xnm, xqm, out](bool relogged, bool retried) {
        return timetableAttempt(clientPtr, xnm, xqm, out, relogged, retried);
    };
    auto run = _withAutoRelogin(client, std::move(action));
    co_await keepRefreshContext(std::move(run));
    co_return Tuple<std::exception_ptr, QList<Session>>{out->failure, out->data};
}

// Runs the requests and turns an ordinary failure into a filled Outcome, so the caller sees a
// normal return and does not retry. Only failureWithCache may still throw, for an expired session.
// With no cached copy the data is an empty list beside the failure.
QCoro::Task<void> Pmek::timetableAttempt(HttpClient* client, QString xnm, QString xqm,
                                         std::shared_ptr<Outcome<QList<Session>>> out, bool relogged, bool retried)
{
    std::exception_ptr error;
    try {
        auto requests = timetableRequests(client, xnm, xqm, out, relogged, retried);
        co_await keepRefreshContext(std::move(requests));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    const QuerySpec spec = timetableSpec(xnm, xqm);
    CachedList cached;
    out->failure = failureWithCache(error, spec, relogged, retried, &cached);
    out->data = _parseSessions(cached.items, spec.label + QStringLiteral(" 缓存"), xqm);
}

// Asks for one term and deals with the captcha in between. The whole loop, the time the user needs
// to type included, runs under the site permit. On success the Outcome holds the sessions and no
// failure.
QCoro::Task<void> Pmek::timetableRequests(HttpClient* client, QString xnm, QString xqm,
                                          std::shared_ptr<Outcome<QList<Session>>> out, bool relogged, bool retried)
{
    const QuerySpec spec = timetableSpec(xnm, xqm);
    for (int attempt = 0;; ++attempt) {
        // Attempts 0, 1 and 2 send the form. When the counter reaches 3 the loop gives up instead
        // of asking the site again.
        if (attempt == 3)
            throw ExceptionWithMessage(QStringLiteral("验证码识别失败"));

        // The year and season go as they are (the server reads "|" and the season character
        // raw); the typed code is form-encoded, so that it cannot add fields of its own.
        const QByteArray captcha = m_captchaValue ? formEncode(*m_captchaValue) : QByteArrayLiteral("null");
        const QByteArray form = QByteArrayLiteral("xnm=") + xnm.toUtf8() + QByteArrayLiteral("&xqm=") + xqm.toUtf8() +
                                QByteArrayLiteral("&captcha_value=") + captcha;
        auto sent = sendQuery(client, spec, form, relogged, retried);
        const Tuple<QString, int> answer = co_await keepRefreshContext(std::move(sent));
        const QString& body = answer.item1;

        if (body.contains(QLatin1String("captcha_error"))) {
            m_captchaValue.reset();
            // A refresh at startup must not open a dialog, so the query fails here and
            // timetableAttempt falls back to the cache.
            if (startupRefreshRunning())
                throw ExceptionWithMessage(QStringLiteral("需要验证码"));
            HttpClient* clientPtr = client;
            auto fetch = getCaptcha(*clientPtr);
            const QByteArray image = co_await keepRefreshContext(std::move(fetch));
            // Lets the prompt load another picture. It calls getCaptcha directly, because this
            // code already holds the permit and waiting for it again would never end.
            Refresher refresh = [this, clientPtr] { return getCaptcha(*clientPtr); };
            // A copy held by this coroutine, so that a call of setCaptchaPrompt during the wait
            // does not replace the function that is running.
            const CaptchaPrompt prompt = captchaPrompt();
            auto asked = prompt ? prompt(image, refresh) : noCaptchaPrompt();
            const std::optional<QString> code = co_await keepRefreshContext(std::move(asked));
            if (!code)
                throw ExceptionWithMessage(QStringLiteral("验证码未填写"));
            m_captchaValue = code->trimmed();
            continue;
        }

        // The bare word null is valid JSON but holds no "kbList" array, so rowsOf would treat it
        // as a broken answer. It is taken as a term without sessions; neither the rows nor the
        // empty-day stamp are written.
        if (body.trimmed() == QLatin1String("null")) {
            out->data.clear();
            co_return;
        }

        const Json rows = rowsOf(body, answer.item2, spec);
        out->data = _parseSessions(rows, spec.label, xqm);
        // Rows replace the cached copy, but an empty answer does not, as a term that is briefly
        // unavailable would otherwise wipe a good timetable. The decision rests on the raw rows,
        // so rows that all fail to parse are still cached.
        if (!rows.empty()) {
            _writeCache(spec.cacheKey, jsonText(rows));
        } else {
            // Remembered for today, so the empty term is not asked again; the earlier rows stay.
            if (db) {
                auto written = db->setCachedWebPage(TimetableFetchPolicy::emptyStampKey(xnm, xqm),
                                                    TimetableFetchPolicy::localDayStamp(Clock::now()));
                co_await keepRefreshContext(std::move(written));
            }
            DiagnosticLogEvent line;
            line.module = QStringLiteral("课表");
            line.operation = QStringLiteral("emptyResponse");
            line.level = VelkaroLogLevel::warning;
            line.cacheUsed = true;
            line.message = spec.label + QStringLiteral("：返回 0 行，保留上一次的非空缓存作为兜底");
            DiagnosticRecorder::record(line);
        }
        co_return;
    }
}

QCoro::Task<Tuple<std::exception_ptr, QList<Grade>>> Pmek::getTranscript(HttpClient& client)
{
    auto out = std::make_shared<Outcome<QList<Grade>>>();
    HttpClient* clientPtr = &client;
    Action action = [this, clientPtr, out](bool relogged, bool retried) {
        return transcriptAttempt(clientPtr, out, relogged, retried);
    };
    auto run = _withAutoRelogin(client, std::move(action));
    co_await keepRefreshContext(std::move(run));
    co_return Tuple<std::exception_ptr, QList<Grade>>{out->failure, out->data};
}

QCoro::Task<void> Pmek::transcriptAttempt(HttpClient* client, std::shared_ptr<Outcome<QList<Grade>>> out,
                                          bool relogged, bool retried)
{
    const QuerySpec& spec = transcriptSpec();
    std::exception_ptr error;
    try {
        auto fetched = fetchItems(client, spec, relogged, retried);
        const Tuple<QString, Json> answer = co_await keepRefreshContext(std::move(fetched));
        // Assigned before the cache is written and only after the fetch succeeded. Unlike the
        // timetable, an empty list is written to the cache here and replaces the earlier rows; the
        // exams and the major grades do the same.
        out->data = _parseGrades(answer.item2);
        _writeCache(spec.cacheKey, jsonText(answer.item2));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    CachedList cached;
    out->failure = failureWithCache(error, spec, relogged, retried, &cached);
    out->data = _parseGrades(cached.items);
}

QCoro::Task<Tuple<std::exception_ptr, QList<ExamDto>>> Pmek::getExamsDto(HttpClient& client)
{
    auto out = std::make_shared<Outcome<QList<ExamDto>>>();
    HttpClient* clientPtr = &client;
    Action action = [this, clientPtr, out](bool relogged, bool retried) {
        return examsAttempt(clientPtr, out, relogged, retried);
    };
    auto run = _withAutoRelogin(client, std::move(action));
    co_await keepRefreshContext(std::move(run));
    co_return Tuple<std::exception_ptr, QList<ExamDto>>{out->failure, out->data};
}

// Follows the same path as transcriptAttempt with the exam spec and parser: live rows are cached,
// an expired session is thrown on, and another failure is returned together with the cached exams.
QCoro::Task<void> Pmek::examsAttempt(HttpClient* client, std::shared_ptr<Outcome<QList<ExamDto>>> out, bool relogged,
                                     bool retried)
{
    const QuerySpec& spec = examsSpec();
    std::exception_ptr error;
    try {
        auto fetched = fetchItems(client, spec, relogged, retried);
        const Tuple<QString, Json> answer = co_await keepRefreshContext(std::move(fetched));
        out->data = _parseExams(answer.item2);
        _writeCache(spec.cacheKey, jsonText(answer.item2));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    CachedList cached;
    out->failure = failureWithCache(error, spec, relogged, retried, &cached);
    out->data = _parseExams(cached.items);
}

// Returns two figures computed from the major's grades and, beside them, a JSON text with an
// "items" array. That text is the full live answer, or one built around the cached rows when the
// request failed.
QCoro::Task<Tuple<std::exception_ptr, Tuple<QList<double>, QString>>> Pmek::getMajorGrade(HttpClient& client)
{
    auto out = std::make_shared<Outcome<Tuple<QList<double>, QString>>>();
    HttpClient* clientPtr = &client;
    Action action = [this, clientPtr, out](bool relogged, bool retried) {
        return majorGradeAttempt(clientPtr, out, relogged, retried);
    };
    auto run = _withAutoRelogin(client, std::move(action));
    co_await keepRefreshContext(std::move(run));
    co_return Tuple<std::exception_ptr, Tuple<QList<double>, QString>>{out->failure, out->data};
}

QCoro::Task<void> Pmek::majorGradeAttempt(HttpClient* client,
                                          std::shared_ptr<Outcome<Tuple<QList<double>, QString>>> out, bool relogged,
                                          bool retried)
{
    const QuerySpec& spec = majorGradeSpec();
    auto figuresOf = [](const QList<Grade>& grades) {
        const GpaResult gpa = GpaHelper::calculateGpa(grades);
        // The list has two entries in every case: value(0) gives 0 when the first result of the
        // calculation is an empty list, so callers can read both positions without a check.
        return QList<double>{gpa.item1.value(0), gpa.item2};
    };
    std::exception_ptr error;
    try {
        auto fetched = fetchItems(client, spec, relogged, retried);
        const Tuple<QString, Json> answer = co_await keepRefreshContext(std::move(fetched));
        const QList<Grade> grades = _parseGrades(answer.item2, true);
        _writeCache(spec.cacheKey, jsonText(answer.item2));
        out->data = {figuresOf(grades), answer.item1};
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    CachedList cached;
    out->failure = failureWithCache(error, spec, relogged, retried, &cached);
    const QList<Grade> grades = _parseGrades(cached.items, true);
    // The caller always finds an "items" array: the cached rows as they were stored, or none.
    const QString items = cached.fromCache ? cached.text : QStringLiteral("[]");
    out->data = {figuresOf(grades), QStringLiteral("{\"items\":") + items + QStringLiteral(",\"limit\":0}")};
}

// ---- rows to records -----------------------------------------------------------------------

QList<Session> Pmek::_parseSessions(const Json& rowsIn, const QString& label, const QString& xqm)
{
    const Json rows = asDynamicList(rowsIn).value_or(Json::array());
    // Counts the rows before any are filtered out and adds them to the earlier total, so the
    // number covers all calls on this object until it is reset elsewhere.
    rawTimetableRows += int(rows.size());

    QList<Session> sessions;
    for (const Json& row : rows) {
        const std::optional<Json> map = asStringMap(row);
        if (!map)
            continue;
        const Json kcb = memberOf(*map, "kcb");
        if (kcb.is_null())
            continue;
        // Compared as text, so that the number 1 and the string "1" are both recognised.
        if (pmekTextOf(memberOf(*map, "sfyjskc")) == QLatin1String("1"))
            continue;
        // A row that Session::fromPmek rejects costs that row alone; the totals logged below show
        // the gap between raw and parsed rows.
        try {
            sessions.append(Session::fromPmek(*map, xqm));
        } catch (...) {
        }
    }

    int confirmed = 0;
    int first = 0;
    int second = 0;
    for (const Session& s : sessions) {
        confirmed += s.confirmed;
        first += s.firstHalf;
        second += s.secondHalf;
    }
    DiagnosticLogEvent parse;
    parse.module = QStringLiteral("课表");
    parse.operation = QStringLiteral("parse");
    parse.message = label + QStringLiteral("：原始 ") + QString::number(rows.size()) + QStringLiteral(" 条，解析出 ") +
                    QString::number(sessions.size()) + QStringLiteral(" 条；已确定 ") + QString::number(confirmed) +
                    QStringLiteral(" 条；上半学期 ") + QString::number(first) + QStringLiteral(" 条；下半学期 ") +
                    QString::number(second) + QStringLiteral(" 条");
    DiagnosticRecorder::record(parse);

    // Which rows do not say their half-term, and which courses run in both halves: the usual
    // causes of a timetable that looks wrong in one half.
    try {
        QStringList unreadable;
        // Goes over the raw rows again and not over the sessions, so rows that were skipped or
        // rejected above are examined too. A row without a readable "xxq" is listed with its
        // course name.
        for (const Json& row : rows) {
            const std::optional<Json> map = asStringMap(row);
            if (!map)
                continue;
            const std::optional<QString> xxq = pmekTextOf(memberOf(*map, "xxq"));
            const bool named = xxq && (xxq->contains(QStringLiteral("秋")) || xxq->contains(QStringLiteral("冬")) ||
                                       xxq->contains(QStringLiteral("春")) || xxq->contains(QStringLiteral("夏")));
            if (named)
                continue;
            QString name = pmekTextOf(memberOf(*map, "kcb")).value_or(QString());
            // The name is the part before the first line-break tag: "A<br>B" gives "A". A row
            // whose name is empty after trimming is listed as "?".
            const qsizetype br = name.indexOf(QLatin1String("<br>"));
            if (br >= 0)
                name.truncate(br);
            name = name.trimmed();
            if (name.isEmpty())
                name = QStringLiteral("?");
            unreadable << name + QStringLiteral("(xxq=") + xxq.value_or(QStringLiteral("缺失")) + QLatin1Char(')');
        }
        QStringList both;
        QSet<QString> seen;
        int guessed = 0;
        for (const Session& s : sessions) {
            guessed += s.halfInferred;
            // A course usually has several sessions, so the set makes sure it is named once, while
            // the list keeps the order of first appearance.
            if (s.firstHalf && s.secondHalf && !seen.contains(s.name)) {
                seen.insert(s.name);
                both << s.name;
            }
        }
        QString message = QStringLiteral("半学期诊断：请求") + xqm + QStringLiteral("；两半都上 ") +
                          QString::number(both.size()) + QStringLiteral(" 门（其中靠猜的 ") + QString::number(guessed) +
                          QStringLiteral(" 条）");
        // The counts are complete but at most six names are listed: with nine courses the line
        // says 9 and shows the first six.
        if (!both.isEmpty())
            message += QStringLiteral("（") + both.mid(0, 6).join(QStringLiteral("、")) + QStringLiteral("）");
        message += QStringLiteral("；xxq 读不出 ") + QString::number(unreadable.size()) + QStringLiteral(" 条");
        if (!unreadable.isEmpty())
            message += QStringLiteral("（") + unreadable.mid(0, 6).join(QStringLiteral("、")) + QStringLiteral("）");
        DiagnosticLogEvent diag;
        diag.module = QStringLiteral("课表");
        diag.operation = QStringLiteral("halfDiag");
        diag.message = message;
        DiagnosticRecorder::record(diag);
    } catch (...) {
    }
    return sessions;
}

// Reads grades from live or cached rows and skips those that Grade::fromPmek rejects. Whether a
// grade is marked as major depends on the query that fetched it, which the caller passes in, and
// not on the row.
QList<Grade> Pmek::_parseGrades(const Json& rowsIn, bool major)
{
    QList<Grade> grades;
    for (const Json& row : asDynamicList(rowsIn).value_or(Json::array())) {
        const std::optional<Json> map = asStringMap(row);
        if (!map)
            continue;
        try {
            Grade grade = Grade::fromPmek(*map);
            if (major)
                grade.major = true;
            grades.append(grade);
        } catch (...) {
        }
    }
    return grades;
}

QList<ExamDto> Pmek::_parseExams(const Json& rowsIn)
{
    QList<ExamDto> exams;
    for (const Json& row : asDynamicList(rowsIn).value_or(Json::array())) {
        const std::optional<Json> map = asStringMap(row);
        if (!map)
            continue;
        try {
            exams.append(ExamDto::fromPmek(*map));
        } catch (...) {
        }
    }
    return exams;
}

// ---- caches --------------------------------------------------------------------------------

Pmek::CachedList Pmek::_cachedList(const QString& key, const QString& label) const
{
    if (!db)
        return {};
    DiagnosticLogEvent line;
    line.module = label;
    line.operation = QStringLiteral("readCache");
    line.level = VelkaroLogLevel::warning;
    try {
        const std::optional<QString> text = db->getCachedWebPage(key);
        if (!text || text->trimmed().isEmpty())
            return {};
        const QString cachedAt = db->getCachedWebPage(key + QStringLiteral("_timestamp")).value_or(QStringLiteral("<未知>"));
        line.cacheUsed = true;
        line.message = QStringLiteral("使用缓存；缓存时间=") + cachedAt;
        DiagnosticRecorder::record(line);
        CachedList out;
        out.items = decodeJsonList(*text, label);
        out.fromCache = true;
        out.cachedAt = cachedAt;
        out.text = *text;
        return out;
    } catch (...) {
        line.cacheUsed = false;
        line.message.reset();
        line.error = DiagnosticError::fromCurrentException();
        DiagnosticRecorder::record(line);
        return {};
    }
}

// Without a cached copy the failure is returned as it is. Otherwise it is wrapped in a
// CachedDataException, which tells the caller that the data beside it is old and carries the cache
// time, the original details and the original stack trace.
std::exception_ptr Pmek::_cacheAwareException(const std::exception_ptr& failure, const CachedList& cached,
                                              const QString& label)
{
    if (!cached.fromCache)
        return failure;
    std::optional<QString> stack;
    try {
        std::rethrow_exception(failure);
    } catch (const ExceptionWithMessage& e) {
        stack = e.stackTrace();
    } catch (...) {
    }
    return std::make_exception_ptr(CachedDataException(label + QStringLiteral("：实时请求失败，已使用缓存"),
                                                       QStringLiteral("缓存时间：") +
                                                           cached.cachedAt.value_or(QStringLiteral("<未知>")) +
                                                           QLatin1Char('\n') + detailedErrorText(failure),
                                                       stack));
}

// Starts two writes without waiting for them, the text and its time in UTC, so a query does not
// wait for the database. For "pmek_exams" the time goes under "pmek_exams_timestamp", where
// _cachedList looks for it.
void Pmek::_writeCache(const QString& key, const QString& text) const
{
    if (!db)
        return;
    DatabaseHelper* store = db;
    const QString stampKey = key + QStringLiteral("_timestamp");
    const QString stamp = Clock::now().toUtc().toIso8601String();
    // The lambdas hold the store pointer and copies of the texts, not this object, so the writes
    // do not depend on how long the Pmek lives. The database itself must outlive them.
    runDetached([store, key, text] { return store->setCachedWebPage(key, text); }, QStringLiteral("[pmek] cache ") + key);
    runDetached([store, stampKey, stamp] { return store->setCachedWebPage(stampKey, stamp); },
                QStringLiteral("[pmek] cache ") + stampKey);
}
