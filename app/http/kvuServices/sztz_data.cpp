// The data side of Sztz: the activity records ("getSqjl"), the credit summary ("getMyInfo"),
// the frame with one fresh sign-on after an identity failure, and the per-account caches.
#include "http/kvuServices/sztz.h"

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "model/json_fields.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/diagnostic_sanitizer.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>

namespace sztz_detail {
// _requestData reads this once per request and applies the one value to both opening and response,
// so a change in between cannot give the two steps of a request different limits.
std::chrono::milliseconds stepTimeout();
}

namespace {

// Besides keying the diagnostic records and the module result, this text is the label handed to
// _readBody for the records request, so changing it changes those outputs as well.
const QString kItemsModule = QStringLiteral("素质拓展实践项目");
const QString kSummaryModule = QStringLiteral("素质拓展实践汇总");

// Hashes the UTF-8 bytes, which gives 64 lower-case hex digits whatever the input length. The
// cache keys built from it therefore have a fixed length and do not show the account in plain
// text.
QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// An exception_ptr cannot be asked for its type, so the error is thrown again and sorted by the
// handlers. The pointer must not be null, because rethrowing a null one is undefined;
// _authenticatedFetch fills it from a catch block before calling.
bool isIdentityFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SztzAuthenticationException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The order of the tests matters: an error that describes itself supplies its own type name and
// text, then FormatException is named explicitly, and the rest share the plain name "Exception".
// The argument has to stay a reference, since a copy into std::exception would lose the dynamic
// type both casts depend on.
DiagnosticError errorOf(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return {described->typeName(), described->textForm()};
    if (dynamic_cast<const FormatException*>(&error))
        return {QStringLiteral("FormatException"), failureTextForm(error)};
    return {QStringLiteral("Exception"), failureTextForm(error)};
}

// Parsing runs with exceptions switched off, so text that is not JSON, such as an HTML sign-in
// page, comes back as a discarded value and ends as none instead of a throw. Valid JSON that is an
// array or a bare value is refused too.
std::optional<Json> decodeObject(const QString& body)
{
    Json value = Json::parse(toStdString(body), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// The records reply: 200, a JSON object with "success" exactly true, "code" 0 and a "data" list.
std::optional<Json> decodeBusinessPayload(int status, const QString& body)
{
    if (status != 200 || body.trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> reply = decodeObject(body);
    if (!reply)
        return std::nullopt;
    const Json success = jsonfields::member(*reply, "success");
    // is_boolean comes first because get<bool> throws on another type; "success" given as 1 or
    // "true" is therefore a refusal, not an exception. A missing "code" yields an empty optional,
    // which differs from 0 and also refuses the reply. An empty "data" list passes: no records is
    // a valid answer.
    if (!success.is_boolean() || !success.get<bool>() || asInt(jsonfields::member(*reply, "code")) != 0 ||
        !jsonfields::member(*reply, "data").is_array())
        return std::nullopt;
    return reply;
}

// The summary reply: 200, a JSON object with "code" 0 and the object "extend"."myInfo".
std::optional<Json> decodeMyInfoPayload(int status, const QString& body)
{
    if (status != 200 || body.trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> reply = decodeObject(body);
    // An absent "code" is an empty optional and so unequal to 0, which means the field has to be
    // present and zero, as in the records reply.
    if (!reply || asInt(jsonfields::member(*reply, "code")) != 0)
        return std::nullopt;
    const std::optional<Json> extend = asStringMap(jsonfields::member(*reply, "extend"));
    if (!extend)
        return std::nullopt;
    // Only the inner object is handed on, so later code finds "xh" at the top level.
    // decodeBusinessPayload differs: it returns the whole reply, and its caller still has to pick
    // out "data".
    return asStringMap(jsonfields::member(*extend, "myInfo"));
}

PracticeScoreSnapshot unavailableSnapshot(const QString& error)
{
    // Gives callers a value instead of an exception when neither a live reply nor a cache can be
    // used: an empty list, the source "unavailable" and the error text.
    return PracticeScoreSnapshot({}, PracticeDataSource::unavailable, std::nullopt, false, true, std::nullopt, error,
                                 std::nullopt);
}

} // namespace

QString Sztz::itemsCacheKeyForAccount(const QString& account)
{
    // The key is the only thing that separates accounts here, because the stored records entry
    // does not contain the account. Altering the prefix or the hash makes existing entries
    // unreachable.
    return QStringLiteral("sztz_practice_items_v1_") + sha256Hex(account);
}

QString Sztz::myInfoCacheKeyForAccount(const QString& account)
{
    // The summary entry also stores the account and a version number, and _readMyInfoCache checks
    // both after the lookup by this key.
    return QStringLiteral("sztz_my_info_summary_v1_") + sha256Hex(account);
}

// ---- the combined snapshot --------------------------------------------------------------------

QCoro::Task<PracticeScoreSnapshot> Sztz::getPracticeScoreData(HttpClient& httpClient, Reauthenticate reauthenticate)
{
    HttpClient* client = &httpClient;
    // The callback is captured by value and the client as a pointer, so the factory does not refer
    // to this coroutine's parameters. A caller that joins a running flight receives that flight's
    // result, and its own client and callback go unused.
    SingleFlight<PracticeScoreSnapshot>::Factory run = [this, client, reauthenticate] {
        return _getPracticeScoreData(client, reauthenticate);
    };
    auto flight = m_pendingPracticeData.run(std::move(run));
    PracticeScoreSnapshot snapshot = co_await keepRefreshContext(std::move(flight));
    co_return snapshot;
}

QCoro::Task<PracticeScoreSnapshot> Sztz::_getPracticeScoreData(HttpClient* httpClient, Reauthenticate reauthenticate)
{
    std::exception_ptr failure;
    try {
        // Both start before either is awaited, so the two requests run at the same time.
        auto itemsTask = getPracticeScoreItems(*httpClient, reauthenticate);
        // Without a confirmed session both halves arrive in _authenticatedFetch needing a login;
        // the later one joins the login of the earlier one through m_pendingLogin, so the parallel
        // start does not cause two logins.
        auto summaryTask = _getMyInfoSummary(httpClient, reauthenticate);
        PracticeScoreSnapshot items = co_await keepRefreshContext(std::move(itemsTask));
        MyInfoResult summary = co_await keepRefreshContext(std::move(summaryTask));

        // Summary and error are passed together because a cached summary comes with the error that
        // made the cache necessary; neither one excludes the other.
        PracticeScoreSnapshot snapshot = items.resolve(summary.summary, summary.error);
        // Worked out only for the diagnostic record below; the snapshot is returned as resolve
        // made it. A summary names its own source, and without one a pmek snapshot counts as
        // legacyPersisted. The cacheUsed flag is set for cachedMyInfo alone, so legacyPersisted is
        // logged with false.
        PracticeSummarySource source = PracticeSummarySource::unavailable;
        if (snapshot.summary())
            source = snapshot.summary()->source;
        else if (snapshot.source() == PracticeDataSource::pmekLive ||
                 snapshot.source() == PracticeDataSource::pmekCache)
            source = PracticeSummarySource::legacyPersisted;
        DiagnosticRecorder::record({.module = kSummaryModule,
                                    .operation = QStringLiteral("resolve"),
                                    .cacheUsed = source == PracticeSummarySource::cachedMyInfo,
                                    .message = QStringLiteral("外层记点来源：") + practiceSummarySourceLabel(source)});
        co_return snapshot;
    } catch (...) {
        failure = std::current_exception();
    }
    // Both halves never fail; this only guards the promise that the whole never does.
    co_return unavailableSnapshot(shortErrorText(failure));
}

// ---- records ----------------------------------------------------------------------------------

QCoro::Task<PracticeScoreSnapshot> Sztz::getPracticeScoreItems(HttpClient& httpClient, Reauthenticate reauthenticate)
{
    HttpClient* client = &httpClient;
    // The combined operation calls this method as well, so a records-only call made during a
    // combined refresh shares its request through m_pendingItems instead of sending a second one.
    SingleFlight<PracticeScoreSnapshot>::Factory run = [this, client, reauthenticate] {
        return _getPracticeScoreItems(client, reauthenticate);
    };
    auto flight = m_pendingItems.run(std::move(run));
    PracticeScoreSnapshot snapshot = co_await keepRefreshContext(std::move(flight));
    co_return snapshot;
}

QCoro::Task<PracticeScoreSnapshot> Sztz::_getPracticeScoreItems(HttpClient* httpClient, Reauthenticate reauthenticate)
{
    // _authenticatedFetch writes this through a pointer while this coroutine waits for it, so the
    // variable must outlive that await. It stays outside the try block because the failure path
    // below reads it too.
    bool relogged = false;
    std::exception_ptr failure;
    try {
        auto fetching = _authenticatedFetch(httpClient, reauthenticate, Fetch::items, &relogged);
        const QString payloadText = co_await keepRefreshContext(std::move(fetching));
        const Json payload = Json::parse(toStdString(payloadText));
        // One malformed record costs only that record, not the list. The index counts from 0 and
        // the message from 1, so index 0 is reported as record 1.
        const auto onSkip = [](qsizetype index, const std::exception& error) {
            DiagnosticRecorder::record({.module = kItemsModule,
                                        .operation = QStringLiteral("parse"),
                                        .level = VelkaroLogLevel::warning,
                                        .error = errorOf(error),
                                        .message = QStringLiteral("跳过第 ") + QString::number(index + 1) +
                                                   QStringLiteral(" 条格式异常的实践记录")});
        };
        QList<PracticeScoreItem> items = PracticeScoreItem::parseSztzItems(jsonfields::member(payload, "data"), onSkip);
        // Taken once and used for both the cache entry and the live snapshot, so a later read from
        // the cache shows the same update time as the live result did.
        const DateTime now = Clock::now();

        std::exception_ptr writeFailure;
        // The write has its own try block so that a store error ends as a warning. If it reached
        // the outer handler, records just fetched successfully would be thrown away in favour of a
        // cache read.
        try {
            auto caching = _writeCache(items, now);
            co_await keepRefreshContext(std::move(caching));
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure)
            DiagnosticRecorder::record({.module = kItemsModule,
                                        .operation = QStringLiteral("writeCache"),
                                        .level = VelkaroLogLevel::warning,
                                        .error = DiagnosticError::fromException(writeFailure),
                                        .message = QStringLiteral("实践项目网络数据有效，但缓存写入失败")});

        PracticeScoreSnapshot snapshot = PracticeScoreSnapshot::sztz(items, PracticeDataSource::sztzLive, false, now);
        _logResult(snapshot, false);
        co_return snapshot;
    } catch (...) {
        failure = std::current_exception();
    }

    // All failures meet here, whether identity, network or parsing, and all of them fall back to
    // the cache. The short text travels with the cached snapshot or the unavailable one, so the
    // caller can still see why live data is missing.
    const std::exception_ptr e = exceptionFrom(failure, kItemsModule, std::nullopt, practiceUri(), relogged, relogged);
    const QString text = shortErrorText(e);
    std::optional<PracticeScoreSnapshot> cached = _readCache(text);
    if (!cached) {
        DiagnosticLogService::instance().setModuleResult(kItemsModule, QStringLiteral("实时失败且无可用缓存"));
        co_return unavailableSnapshot(text);
    }
    _logResult(*cached, true);
    co_return *cached;
}

QCoro::Task<QString> Sztz::_authenticatedFetch(HttpClient* httpClient, Reauthenticate reauthenticate, Fetch fetch,
                                               bool* relogged)
{
    // A QPointer becomes null when its object is destroyed, which can happen while this coroutine
    // is suspended. That is why it is tested again after the waits for login and for the fresh
    // sign-on, before the client is used.
    const QPointer<HttpClient> guard(httpClient);
    // At most two passes. Example: the session has ended on the server but m_authenticated is
    // still true. Pass 0 sends the request, gets 401 and clears the flag; reauthenticate yields a
    // cookie, login succeeds and *relogged becomes true. Pass 1 sends the request again with
    // retried set, and a second 401 is rethrown to the caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool retried = attempt == 1;
        std::exception_ptr failure;
        try {
            // A missing sign-on cookie is raised as an identity failure on purpose of the flow
            // below: that type is what leads to reauthenticate, which can supply a cookie, whereas
            // another type would end the fetch at once.
            if (!m_ssoCookie)
                throw SztzAuthenticationException(QStringLiteral("缺少统一身份认证登录态"));
            if (!m_authenticated) {
                // After a failed login the same cookie is not tried again; the identity failure
                // leads straight to a fresh sign-on. While a login is running the flag is ignored,
                // because that login's outcome is still open and can be joined.
                if (!m_pendingLogin.isRunning() && m_loginFailed)
                    throw SztzAuthenticationException(QStringLiteral("此前素质拓展 CAS/ctx 登录未完成"));
                if (!guard)
                    throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
                // Joins the login already running, or starts one.
                auto signingIn = login(*guard, m_ssoCookie);
                co_await keepRefreshContext(std::move(signingIn));
            }
            // Checked again because the flag is shared: during the wait the other fetch can clear
            // it after a refused reply, and logout clears it too.
            if (!m_authenticated)
                throw SztzAuthenticationException(QStringLiteral("素质拓展身份尚未确认"));
            if (!guard)
                throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
            HttpClient* client = guard;
            if (fetch == Fetch::items) {
                auto fetching = _fetchValidPayload(client, *relogged, retried);
                QString payload = co_await keepRefreshContext(std::move(fetching));
                co_return payload;
            }
            auto fetching = _fetchMyInfoPayload(client, *relogged, retried);
            QString payload = co_await keepRefreshContext(std::move(fetching));
            co_return payload;
        } catch (...) {
            // The error is only kept here and handled after the block, because C++ forbids
            // co_await inside a handler and the recovery below has to wait for the sign-on and the
            // login.
            failure = std::current_exception();
        }
        // Three cases end the fetch with the original error: the second pass has failed, the error
        // is not about identity (a time-out or HTTP 500, for instance), or no callback was given.
        // The last test also matters because calling an empty std::function throws.
        if (retried || !isIdentityFailure(failure) || !reauthenticate)
            std::rethrow_exception(failure);
        // Each fetch asks for its own sign-on. When the records and the summary fail on identity
        // together, the callback can be called a second time while its first call is still
        // running, so it has to cope with that.
        auto signingOn = reauthenticate();
        std::optional<HttpCookie> cookie = co_await keepRefreshContext(std::move(signingOn));
        // Without a new cookie the caller gets the first error, which names the real cause, rather
        // than one about the sign-on.
        if (!cookie)
            std::rethrow_exception(failure);
        if (!guard)
            throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
        // This login stands outside the try block: if it throws, the error goes straight to the
        // caller, there is no second pass, and *relogged stays false.
        auto signingIn = login(*guard, cookie);
        co_await keepRefreshContext(std::move(signingIn));
        *relogged = true;
    }
    // Not reached, since pass 1 either returns or rethrows. It keeps the coroutine from running
    // off its end without a value, which would be undefined behaviour.
    throw StateError(QStringLiteral("practice platform fetch ended without an attempt"));
}

QCoro::Task<QString> Sztz::_fetchValidPayload(HttpClient* httpClient, bool relogged, bool retried)
{
    auto requesting = _requestData(httpClient, Fetch::items, relogged, retried);
    const SztzResponse response = co_await keepRefreshContext(std::move(requesting));
    const std::optional<Json> payload = decodeBusinessPayload(response.statusCode, response.body);
    if (!payload) {
        // A 200 reply without the expected JSON is treated like a lost session. The flag is
        // cleared before the throw so that the next fetch logs in again instead of reusing a
        // session that no longer yields data.
        m_authenticated = false;
        throw SztzAuthenticationException(QStringLiteral("HTTP 200 但未取得有效素质拓展业务 JSON"));
    }
    // A warning only: the records come from this one reply even if it announces more pages. With
    // "totalPages" 3 the warning is written; a missing value counts as 0 and stays silent.
    if (asInt(jsonfields::member(*payload, "totalPages")).value_or(0) > 1)
        DiagnosticRecorder::record({.module = kItemsModule,
                                    .operation = QStringLiteral("parse"),
                                    .level = VelkaroLogLevel::warning,
                                    .message = QStringLiteral("接口返回多页元数据，但请求未发现分页参数")});
    DiagnosticRecorder::record({.module = kItemsModule,
                                .operation = QStringLiteral("parse"),
                                .requestUri = practiceUri(),
                                .relogged = relogged,
                                .retried = retried,
                                .message = QStringLiteral("[SZTZ] getSqjl 有效 JSON")});
    co_return toQString(payload->dump());
}

QCoro::Task<QString> Sztz::_fetchMyInfoPayload(HttpClient* httpClient, bool relogged, bool retried)
{
    auto requesting = _requestData(httpClient, Fetch::myInfo, relogged, retried);
    const SztzResponse response = co_await keepRefreshContext(std::move(requesting));
    const std::optional<Json> payload = decodeMyInfoPayload(response.statusCode, response.body);
    if (!payload) {
        // The flag belongs to both fetches, so an unusable summary reply also makes the next
        // records fetch log in first.
        m_authenticated = false;
        throw SztzAuthenticationException(QStringLiteral("HTTP 200 但未取得有效 getMyInfo 业务 JSON"));
    }
    co_return toQString(payload->dump());
}

QCoro::Task<Sztz::SztzResponse> Sztz::_requestData(HttpClient* httpClient, Fetch fetch, bool relogged, bool retried)
{
    const bool items = fetch == Fetch::items;
    // Both conditions are needed: the flag remembers an earlier confirmation, while the cookie is
    // judged at this moment. Failing here sends nothing and leads the caller to the fresh sign-on.
    if (!m_authenticated || !_hasFormalSessionCookie())
        throw SztzAuthenticationException(QStringLiteral("素质拓展身份或 SESSION 无效"));
    const QUrl address = items ? practiceUri() : myInfoUri();
    const QString module = items ? kItemsModule : kSummaryModule;
    const auto timeout = sztz_detail::stepTimeout();

    QElapsedTimer watch;
    watch.start();
    HttpRequest request = HttpRequest::get(address);
    // The records address is asked with the Accept list of a page visit, although
    // decodeBusinessPayload takes nothing but a JSON object from it; the summary asks for JSON
    // directly.
    request.setHeader("accept", items ? QByteArrayLiteral(
                                            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,"
                                            "image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7")
                                      : QByteArrayLiteral("application/json, text/plain, */*"));
    request.setHeader("cache-control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    // Selected from the jar for each request anew, so a cookie changed by the previous reply is
    // already in effect.
    const QByteArray cookies = _requestCookies(address);
    if (!cookies.isEmpty())
        request.setHeader("Cookie", cookies);
    // Opening and response each get the full limit, and reading the body is a further step with
    // its own. With the default of 12 s, a request can thus last close to 36 s before a time-out
    // ends it.
    request.openTimeout = timeout;
    request.openTimeoutMessage = items ? QStringLiteral("素质拓展请求超时") : QStringLiteral("getMyInfo 请求超时");
    request.responseTimeout = timeout;
    request.responseTimeoutMessage = items ? QStringLiteral("素质拓展响应超时") : QStringLiteral("getMyInfo 响应超时");
    DiagnosticRecorder::record({.module = module,
                                .operation = QStringLiteral("fetch"),
                                .requestUri = address,
                                .relogged = relogged,
                                .retried = retried,
                                .message = QStringLiteral("[SZTZ] GET ") + sanitizeDiagnosticUri(address)});

    auto sending = httpClient->send(request);
    HttpResponse response = co_await keepRefreshContext(std::move(sending));
    // Runs before the body is read and before the status is judged, so cookies set or withdrawn by
    // a redirect or an error reply count too, even if reading the body then fails.
    _storeResponseCookies(response, address);
    const QString label = items ? kItemsModule : QStringLiteral("素质拓展 getMyInfo");
    auto reading = _readBody(response, label);
    QString body = co_await keepRefreshContext(std::move(reading));
    const int status = response.statusCode();
    DiagnosticRecorder::record({.module = module,
                                .operation = QStringLiteral("fetch"),
                                .requestUri = address,
                                .statusCode = status,
                                .contentType = response.header("content-type"),
                                .durationMs = watch.elapsed(),
                                .relogged = relogged,
                                .retried = retried,
                                .message = items ? QStringLiteral("素质拓展响应已完整读取")
                                                 : QStringLiteral("getMyInfo 响应已完整读取")});

    if (status == 200)
        co_return SztzResponse{200, body};
    const QString statusText = QString::number(status);
    // Redirects are not followed here but taken as the platform sending the client off to sign on.
    // A 302 or 401 therefore clears the flag and earns one fresh sign-on, whereas a 500 falls
    // through to ExceptionWithMessage, leaves the session flag alone and goes to the cache without
    // a retry.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308 || status == 401 ||
        status == 403) {
        m_authenticated = false;
        throw SztzAuthenticationException((items ? QStringLiteral("素质拓展认证未完成；HTTP ")
                                                 : QStringLiteral("getMyInfo 认证未完成；HTTP ")) +
                                          statusText);
    }
    throw ExceptionWithMessage((items ? QStringLiteral("素质拓展请求失败；HTTP ") : QStringLiteral("getMyInfo 请求失败；HTTP ")) +
                               statusText);
}

// ---- summary ----------------------------------------------------------------------------------

QCoro::Task<Sztz::MyInfoResult> Sztz::_getMyInfoSummary(HttpClient* httpClient, Reauthenticate reauthenticate)
{
    // The flight belongs to the summary alone, so its outcome does not depend on the records
    // flight; the two meet only in the shared login, jar and flags.
    SingleFlight<MyInfoResult>::Factory run = [this, httpClient, reauthenticate] {
        return _fetchMyInfoSummary(httpClient, reauthenticate);
    };
    auto flight = m_pendingMyInfo.run(std::move(run));
    MyInfoResult result = co_await keepRefreshContext(std::move(flight));
    co_return result;
}

QCoro::Task<Sztz::MyInfoResult> Sztz::_fetchMyInfoSummary(HttpClient* httpClient, Reauthenticate reauthenticate)
{
    // The result has three forms: a live summary without an error, a cached summary with the error
    // of the live attempt, or the error alone. The presence of an error therefore does not mean
    // that the summary is missing.
    bool relogged = false;
    std::exception_ptr failure;
    try {
        auto fetching = _authenticatedFetch(httpClient, reauthenticate, Fetch::myInfo, &relogged);
        const QString payloadText = co_await keepRefreshContext(std::move(fetching));
        const Json payload = Json::parse(toStdString(payloadText));
        // An absent or blank "xh" is accepted, and only a different, non-empty one is refused. For
        // account "1001", a reply with " 1001 " passes after trimming while "1002" does not. The
        // test precedes the cache write, so another student's summary is not stored under this
        // account.
        const QString xh = asString(jsonfields::member(payload, "xh")).value_or(QString()).trimmed();
        // Not an identity failure: the platform answered for somebody else, so no fresh sign-on
        // would help and the cache of this account is used.
        if (!xh.isEmpty() && xh != m_account)
            throw FormatException(QStringLiteral("getMyInfo 返回账号与当前账号不一致"));
        std::optional<PracticeScoreSummary> summary;
        // The inner handler only adds a record saying that parsing was at fault; the rethrow then
        // takes the same route to the cache as other failures.
        try {
            summary = PracticeScoreSummary::fromMyInfoJson(payload, Clock::now());
        } catch (const FormatException& error) {
            DiagnosticRecorder::record({.module = kSummaryModule,
                                        .operation = QStringLiteral("parse"),
                                        .level = VelkaroLogLevel::warning,
                                        .requestUri = myInfoUri(),
                                        .error = errorOf(error),
                                        .message = error.message()});
            throw;
        }

        std::exception_ptr writeFailure;
        // As with the records, a failed write must not reach the outer handler, or the valid live
        // summary would be replaced by a cached one.
        try {
            auto caching = _writeMyInfoCache(*summary);
            co_await keepRefreshContext(std::move(caching));
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure)
            DiagnosticRecorder::record({.module = kSummaryModule,
                                        .operation = QStringLiteral("writeCache"),
                                        .level = VelkaroLogLevel::warning,
                                        .error = DiagnosticError::fromException(writeFailure),
                                        .message = QStringLiteral("getMyInfo 网络数据有效，但缓存写入失败")});
        DiagnosticRecorder::record({.module = kSummaryModule,
                                    .operation = QStringLiteral("result"),
                                    .requestUri = myInfoUri(),
                                    .message = QStringLiteral("getMyInfo 请求成功；记点汇总已更新")});
        co_return MyInfoResult{summary, std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }

    const std::exception_ptr e = exceptionFrom(failure, kSummaryModule, std::nullopt, myInfoUri(), relogged, relogged);
    const QString text = shortErrorText(e);
    DiagnosticRecorder::record({.module = kSummaryModule,
                                .operation = QStringLiteral("result"),
                                .level = VelkaroLogLevel::warning,
                                .requestUri = myInfoUri(),
                                .error = DiagnosticError::fromException(e),
                                .message = QStringLiteral("getMyInfo 请求失败，尝试账号隔离缓存")});
    std::optional<PracticeScoreSummary> cached = _readMyInfoCache();
    if (!cached) {
        DiagnosticRecorder::record({.module = kSummaryModule,
                                    .operation = QStringLiteral("result"),
                                    .level = VelkaroLogLevel::warning,
                                    .cacheUsed = false,
                                    .message = QStringLiteral("getMyInfo 缓存无效；将回退到 getSqjl 项目合计")});
        co_return MyInfoResult{std::nullopt, text};
    }
    DiagnosticRecorder::record({.module = kSummaryModule,
                                .operation = QStringLiteral("result"),
                                .cacheUsed = true,
                                .message = QStringLiteral("getMyInfo 缓存命中；外层记点使用缓存")});
    co_return MyInfoResult{cached, text};
}

// ---- caches -----------------------------------------------------------------------------------

QCoro::Task<> Sztz::_writeCache(QList<PracticeScoreItem> items, DateTime time)
{
    // Having no store is not an error: the write simply ends, and the caller goes on as if it had
    // succeeded.
    if (!m_db)
        co_return;
    Json list = Json::array();
    for (const PracticeScoreItem& item : items)
        list.push_back(item.toJson());
    Json root = Json::object();
    // Local time is written here and UTC in the summary entry; both readers convert to local time
    // after parsing.
    root["updatedAt"] = toStdString(time.toLocal().toIso8601String());
    root["items"] = std::move(list);
    const QString key = _cacheKey();
    const QString text = toQString(root.dump());
    auto writing = m_db->setCachedWebPage(key, text);
    co_await keepRefreshContext(std::move(writing));
}

std::optional<PracticeScoreSnapshot> Sztz::_readCache(const QString& errorMessage)
{
    if (!m_db)
        return std::nullopt;
    try {
        const std::optional<QString> text = m_db->getCachedWebPage(_cacheKey());
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        // Throws on damaged text; the outer handler records that and reports no cache, so one bad
        // entry cannot break the fallback.
        const Json root = Json::parse(toStdString(*text));
        const Json list = jsonfields::member(root, "items");
        if (!list.is_array())
            return std::nullopt;
        QList<PracticeScoreItem> items;
        for (const Json& element : list) {
            // Elements are judged singly: non-objects are passed over silently, ones that fail to
            // parse are recorded, and deleted ones are left out. Of five elements with one of each
            // kind, two remain. An empty result still counts as a usable cache.
            if (!element.is_object())
                continue;
            try {
                PracticeScoreItem item = PracticeScoreItem::fromJson(element);
                if (!item.deleted)
                    items.append(item);
            } catch (...) {
                DiagnosticRecorder::record({.module = kItemsModule,
                                            .operation = QStringLiteral("readCacheItem"),
                                            .level = VelkaroLogLevel::warning,
                                            .error = DiagnosticError::fromCurrentException(),
                                            .message = QStringLiteral("跳过一条损坏的实践项目缓存")});
            }
        }
        // The time is required, so records whose age is unknown are not shown and the entry counts
        // as absent.
        const std::optional<DateTime> updatedAt = asDateTime(jsonfields::member(root, "updatedAt"));
        if (!updatedAt)
            return std::nullopt;
        return PracticeScoreSnapshot::sztz(items, PracticeDataSource::sztzCache, true, updatedAt->toLocal(),
                                           errorMessage);
    } catch (...) {
        DiagnosticRecorder::record({.module = kItemsModule,
                                    .operation = QStringLiteral("readCache"),
                                    .level = VelkaroLogLevel::warning,
                                    .cacheUsed = false,
                                    .error = DiagnosticError::fromCurrentException()});
        return std::nullopt;
    }
}

QCoro::Task<> Sztz::_writeMyInfoCache(PracticeScoreSummary summary)
{
    if (!m_db)
        co_return;
    Json root = Json::object();
    // _readMyInfoCache accepts exactly this number, so writer and reader have to be changed
    // together; entries with another number are then ignored.
    root["version"] = 1;
    root["account"] = toStdString(m_account);
    root["updatedAt"] = toStdString(summary.updatedAt.value_or(Clock::now()).toUtc().toIso8601String());
    root["summary"] = summary.toCacheJson();
    const QString key = _myInfoCacheKey();
    const QString text = toQString(root.dump());
    auto writing = m_db->setCachedWebPage(key, text);
    co_await keepRefreshContext(std::move(writing));
}

std::optional<PracticeScoreSummary> Sztz::_readMyInfoCache()
{
    if (!m_db)
        return std::nullopt;
    try {
        const std::optional<QString> text = m_db->getCachedWebPage(_myInfoCacheKey());
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        const Json root = Json::parse(toStdString(*text));
        // The fields are compared as optionals, so a missing version or account is unequal and
        // refuses the entry just as a wrong one does.
        if (!root.is_object() || asInt(jsonfields::member(root, "version")) != 1 || asString(jsonfields::member(root, "account")) != m_account)
            return std::nullopt;
        const std::optional<DateTime> updatedAt = asDateTime(jsonfields::member(root, "updatedAt"));
        const Json summary = jsonfields::member(root, "summary");
        if (!updatedAt || !summary.is_object())
            return std::nullopt;
        // The time comes from the outer object, not from the summary itself, and is the moment of
        // the live fetch rather than of this read.
        return PracticeScoreSummary::fromCacheJson(summary, updatedAt->toLocal());
    } catch (...) {
        DiagnosticRecorder::record({.module = kSummaryModule,
                                    .operation = QStringLiteral("readCache"),
                                    .level = VelkaroLogLevel::warning,
                                    .cacheUsed = false,
                                    .error = DiagnosticError::fromCurrentException(),
                                    .message = QStringLiteral("getMyInfo 缓存结构无效，已安全忽略")});
        return std::nullopt;
    }
}

void Sztz::_logResult(const PracticeScoreSnapshot& snapshot, bool fromCache)
{
    // The record count covers the whole list, the approved count only items that enter the totals:
    // five records of which three count are logged as 5 and 3.
    int approved = 0;
    for (const PracticeScoreItem& item : snapshot.items())
        approved += item.countsTowardTotal() ? 1 : 0;
    // The numbering is shifted by one between code and log: totalFor(1) appears as pt2,
    // totalFor(2) as pt3 and totalFor(3) as pt4. Two decimals are fixed, so 1.5 is written as
    // 1.50.
    const QString t1 = QString::number(snapshot.totalFor(1), 'f', 2);
    const QString t2 = QString::number(snapshot.totalFor(2), 'f', 2);
    const QString t3 = QString::number(snapshot.totalFor(3), 'f', 2);
    const QString count = QString::number(snapshot.items().size());
    const QString summaryText = (fromCache ? QStringLiteral("缓存成功") : QStringLiteral("实时成功")) +
                                QStringLiteral("；记录 ") + count + QStringLiteral(" 条；审核通过 ") +
                                QString::number(approved) + QStringLiteral(" 条；二课 ") + t1 +
                                QStringLiteral("；三课 ") + t2 + QStringLiteral("；四课 ") + t3 +
                                QStringLiteral("；数据来源 ") + practiceDataSourceLabel(snapshot.source());
    DiagnosticRecorder::record({.module = kItemsModule,
                                .operation = QStringLiteral("result"),
                                .requestUri = practiceUri(),
                                .cacheUsed = fromCache,
                                .message = QStringLiteral("[SZTZ] 解析完成；items=") + count +
                                           QStringLiteral("；approved=") + QString::number(approved) +
                                           QStringLiteral("；") + summaryText});
    DiagnosticRecorder::record({.module = kItemsModule,
                                .operation = QStringLiteral("result"),
                                .cacheUsed = fromCache,
                                .message = QStringLiteral("[SZTZ] totals：pt2=") + t1 + QStringLiteral("；pt3=") + t2 +
                                           QStringLiteral("；pt4=") + t3});
    DiagnosticLogService::instance().setModuleResult(kItemsModule, summaryText);
}
