/*
 * Signs in to the graduate school's system and turns its JSON answers into sessions, grades and
 * exams. Login trades a sign-on ticket for a token, which _fetchApi sends with a query and renews
 * through the kept sign-on cookie when the system rejects it. The public queries share one path:
 * build the address, fetch, require success, parse, and hand any exception back converted beside
 * an empty list. The timetable adds a second round of requests that fill in its sessions in place.
 * Token, cookie and running login are shared by concurrent calls, so they can change during any
 * wait.
 */
#include "http/kvuServices/grs_new.h"

#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/response_utils.h"
#include "model/format_exception.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/dev_log.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The object `key` inside the object "result", or none.
std::optional<Json> resultMember(const Json& json, const char* key)
{
    // Callers replace "none" by a null value and let the next conversion reject it, so a missing
    // "result" and a missing member take the same path.
    const std::optional<Json> result = asStringMap(jsonfields::member(json, "result"));
    if (!result)
        return std::nullopt;
    return jsonfields::member(*result, key);
}

// A text stays a text, a number or truth value becomes its text; anything else is missing.
std::optional<QString> textOf(const Json& value)
{
    return asString(value);
}

QString textOr(const Json& value, const QString& fallback)
{
    return textOf(value).value_or(fallback);
}

// One of the three words anywhere in the remark is enough. Sessions and grades both use this test.
bool mentionsOnlineTeaching(const QString& remark)
{
    return remark.contains(QStringLiteral("线上")) || remark.contains(QStringLiteral("录播")) ||
           remark.contains(QStringLiteral("直播"));
}

// Failure texts state only whether the server sent a message; `absent` is the caller's word for a
// missing or blank one.
QString presence(const std::optional<QString>& text, const QString& absent)
{
    return text && !text->trimmed().isEmpty() ? QStringLiteral("有") : absent;
}

// Encodes the reserved characters too, so a course name such as "A&B" becomes "A%26B" and cannot
// split the query.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Takes scheme and host from the service address and replaces its path. Strict mode expects a
// query that is already encoded, so callers pass free text through encoded() first.
QUrl apiUri(const QString& path, const QString& query = QString())
{
    QUrl url = GrsNew::serviceUri();
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

// Serves both as the prefix of failure texts and as the label in the diagnostic line, hence the
// year and term in it.
QString timetableLabel(int year, int termCode)
{
    return QStringLiteral("研究生院课表接口（学年 ") + QString::number(year) + QStringLiteral("，学期 ") +
           QString::number(termCode) + QStringLiteral("，请求类型 课表）");
}

QString courseDetailsLabel(int year, int termCode, const QString& courseId)
{
    return QStringLiteral("研究生院课程详情接口（学年 ") + QString::number(year) + QStringLiteral("，学期 ") +
           QString::number(termCode) + QStringLiteral("，课程 ") + courseId + QStringLiteral("）");
}

QString examsLabel(int year, int termCode)
{
    return QStringLiteral("研究生院考试接口（学年 ") + QString::number(year) + QStringLiteral("，学期 ") +
           QString::number(termCode) + QStringLiteral("，请求类型 考试）");
}

const QString kGradesLabel = QStringLiteral("研究生院成绩接口（请求类型 成绩）");

// An integer as it is, another number truncated, else the integer reading of its text.
std::optional<int> integerOf(const Json& value)
{
    const std::optional<std::int64_t> n = asInt(value);
    // The range is checked before narrowing, so a number too large for int counts as missing
    // instead of wrapping round.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*n);
}

} // namespace

// Used in three places that have to agree: the ticket is requested for this address, validated
// against it, and the data addresses are derived from it.
QUrl GrsNew::serviceUri()
{
    return KvuAm::graduateServiceUri();
}

// ---- session -----------------------------------------------------------------------------------

QCoro::Task<> GrsNew::login(HttpClient& client, HttpCookie ssoCookie)
{
    // Stays empty when a login is already running, because run() then joins that one. The joining
    // caller's cookie is neither stored nor used.
    SingleFlight<void>::Factory start;
    if (!m_pendingLogin.isRunning()) {
        // Stored before the login has succeeded, so after a failed attempt _relogin still has a
        // cookie to try with.
        m_ssoCookie = ssoCookie;
        // The factory keeps the client by pointer and the cookie by value, so the client must
        // outlive the running login.
        HttpClient* clientPtr = &client;
        start = [this, clientPtr, ssoCookie] { return _doLogin(*clientPtr, ssoCookie); };
    }
    // A running login is joined; its outcome, failure included, is this caller's too.
    QCoro::Task<> flight = m_pendingLogin.run(std::move(start));
    co_await keepRefreshContext(std::move(flight));
}

// Dropping the cookie matters as much as dropping the token: with it still there, the next query
// would sign in again by itself.
void GrsNew::logout()
{
    m_token.reset();
    m_ssoCookie.reset();
}

// Two steps in fixed order: the sign-on's callback address, then the exchange of the ticket inside
// it. If either throws, the token stays empty and the client is logged out.
QCoro::Task<> GrsNew::_doLogin(HttpClient& client, HttpCookie ssoCookie)
{
    // No call may go out with the old token while the new one is being fetched.
    m_token.reset();
    QCoro::Task<QUrl> ask = _requestServiceCallback(client, ssoCookie);
    const QUrl callback = co_await keepRefreshContext(std::move(ask));
    QCoro::Task<> exchange = _exchangeServiceTicket(client, callback);
    co_await keepRefreshContext(std::move(exchange));
}

QCoro::Task<QUrl> GrsNew::_requestServiceCallback(HttpClient& client, HttpCookie ssoCookie)
{
    const QString label = QStringLiteral("研究生院登录");
    QCoro::Task<QUrl> ask = KvuAm::getServiceCallback(client, ssoCookie, serviceUri(), label);
    QUrl callback = co_await keepRefreshContext(std::move(ask));
    co_return callback;
}

QCoro::Task<> GrsNew::_exchangeServiceTicket(HttpClient& client, QUrl callback)
{
    // Decoded here and encoded again for the request, so that it is encoded exactly once: "%2B" in
    // the callback is "+" here and "%2B" again below, not "%252B".
    const QString ticket = QUrlQuery(callback).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    if (ticket.isEmpty())
        throw AuthenticationExpiredException(QStringLiteral("研究生院登录：CAS callback 中缺少 ticket"));

    // CAS ties a ticket to the service it was issued for, so `service` must be the same address
    // that _requestServiceCallback named.
    const QUrl address = apiUri(QStringLiteral("/dataapi/sys/cas/client/validateLogin"),
                                QStringLiteral("ticket=") + encoded(ticket) + QStringLiteral("&service=") +
                                    encoded(serviceUri().toString()));
    HttpRequest request = HttpRequest::get(address);
    request.setTimeouts(std::chrono::seconds(8), requestTimeout().message());
    QCoro::Task<HttpResponse> sent = client.send(request);
    HttpResponse response = co_await keepRefreshContext(std::move(sent));
    const QString label = QStringLiteral("研究生院 CAS 校验接口");
    QCoro::Task<QString> read = readResponseText(response, label, address);
    const QString text = co_await keepRefreshContext(std::move(read));
    const QString status = QString::number(response.statusCode());
    const Json json = decodeJsonMap(text, label + QStringLiteral("；HTTP ") + status);

    // Success must be stated: a missing "success" compares unequal to true and is treated like a
    // refusal.
    if (!jsonIndicatesAuthenticationFailure(json) && asBool(jsonfields::member(json, "success")) == true) {
        const std::optional<Json> result = asStringMap(jsonfields::member(json, "result"));
        const std::optional<QString> token = result ? asString(jsonfields::member(*result, "token")) : std::nullopt;
        if (token && !token->isEmpty()) {
            // The token is stored only here, after the whole exchange has succeeded, so no
            // half-finished login can be used.
            m_token = token;
            co_return;
        }
        throw AuthenticationExpiredException(QStringLiteral("研究生院登录成功响应缺少 token；HTTP ") + status +
                                             QStringLiteral("；响应摘要：") + responseSummary(text));
    }
    // Has the type that _fetchApi catches as an expired login and that exceptionFrom passes
    // through unchanged.
    throw AuthenticationExpiredException(QStringLiteral("研究生院登录认证失败；HTTP ") + status +
                                         QStringLiteral("；message字段=") +
                                         presence(asString(jsonfields::member(json, "message")), QStringLiteral("无")) +
                                         QStringLiteral("；响应摘要：") + responseSummary(text));
}

// Makes at most two attempts and returns the decoded answer once the token was accepted. That
// answer may still report a failure of its own, so callers pass it to _requireSuccess before
// parsing. Time-outs, network errors and undecodable answers are not retried.
QCoro::Task<Json> GrsNew::_fetchApi(HttpClient& client, QUrl uri, QString label, bool post)
{
    bool relogged = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<QString> usedToken;
        std::exception_ptr expired;
        try {
            // `relogged` is set only after the login succeeded. If the login is rejected as
            // expired, the code below tries it once more, outside this try, and a second rejection
            // leaves the method as it is.
            if (!m_token) {
                QCoro::Task<> relogin = _relogin(client);
                co_await keepRefreshContext(std::move(relogin));
                relogged = true;
            }
            // A copy of what this attempt sends, because another call may replace or clear m_token
            // while this one waits for its answer.
            usedToken = m_token;

            HttpRequest request = HttpRequest::get(uri);
            if (post)
                request.method = QByteArrayLiteral("POST");
            request.setTimeouts(std::chrono::seconds(8), requestTimeout().message());
            request.setHeader("X-Access-Token", usedToken.value_or(QString()).toUtf8());
            QCoro::Task<HttpResponse> sent = client.send(request);
            HttpResponse response = co_await keepRefreshContext(std::move(sent));
            QCoro::Task<QString> read = readResponseText(response, label, uri, relogged, attempt > 0);
            const QString text = co_await keepRefreshContext(std::move(read));
            const QString status = QString::number(response.statusCode());
            Json json = decodeJsonMap(text, label + QStringLiteral("；HTTP ") + status);

            // This is the code inside the JSON body, not the HTTP status.
            // {"success":false,"code":500} counts as an expired token and leads to a new login,
            // whereas the same answer with code 510, unless the general check above objects, goes
            // back to the caller as an ordinary failure.
            const std::optional<std::int64_t> code = asInt(jsonfields::member(json, "code"));
            const bool expiredToken = jsonIndicatesAuthenticationFailure(json) ||
                                      (asBool(jsonfields::member(json, "success")) == false && (code == 401 || code == 500));
            if (!expiredToken)
                co_return json;
            const QString yes = QStringLiteral("是");
            const QString no = QStringLiteral("否");
            throw LoginExpiredException(label + QStringLiteral("：token 已过期"),
                                        QStringList{
                                            QStringLiteral("接口：") + label,
                                            QStringLiteral("请求：") + sanitizedRequestUri(uri),
                                            QStringLiteral("HTTP 状态码：") + status,
                                            QStringLiteral("执行过重新登录：") + (relogged ? yes : no),
                                            QStringLiteral("执行过重试：") + (attempt >= 1 ? yes : no),
                                            QStringLiteral("响应摘要：") + responseSummary(text),
                                        }
                                            .join(QLatin1Char('\n')));
        } catch (const AuthenticationExpiredException&) {
            // Kept for use after the handler, since C++ does not allow co_await inside a catch
            // block and the new login has to be awaited.
            expired = std::current_exception();
        }
        // Everything else has left already, unchanged.

        if (attempt == 0 && m_token && m_token != usedToken)
            continue;  // another call renewed the token meanwhile: use it without logging in
        // Cleared even when this call is about to give up, so the next query begins with a login
        // instead of sending the rejected token again.
        m_token.reset();
        // A token fresh from a login that is rejected at once will not improve with another login.
        // The detail lines of the last rejection go into the final failure.
        if (attempt >= 1 || relogged)
            throw LoginExpiredException(label + QStringLiteral("：自动重登失败，请手动重新登录"),
                                        detailedErrorText(expired));
        QCoro::Task<> relogin = _relogin(client);
        co_await keepRefreshContext(std::move(relogin));
        relogged = true;
    }
    // Not reached: the second attempt returns or throws.
    throw LoginExpiredException(label + QStringLiteral("：自动重登失败，请手动重新登录"));
}

// Stricter than the token check: anything but an explicit true throws, a missing field included.
// The server's text is looked for under "message" and then under "msg".
void GrsNew::_requireSuccess(const Json& json, const QString& label)
{
    if (asBool(jsonfields::member(json, "success")) == true)
        return;
    std::optional<QString> message = asString(jsonfields::member(json, "message"));
    if (!message)
        message = asString(jsonfields::member(json, "msg"));
    throw ExceptionWithMessage(label + QStringLiteral("：接口返回失败；code=") +
                               asString(jsonfields::member(json, "code")).value_or(QStringLiteral("<缺失>")) +
                               QStringLiteral("；message字段=") + presence(message, QStringLiteral("空")) +
                               QStringLiteral("；响应摘要：") + responseSummary(toQString(json.dump())));
}

// Goes through login(), so several queries that find the token expired share one sign-in. Without
// a stored cookie, before the first login or after logout(), it throws instead of asking the
// sign-on.
QCoro::Task<> GrsNew::_relogin(HttpClient& client)
{
    if (!m_ssoCookie)
        throw AuthenticationExpiredException(QStringLiteral("研究生院登录态已失效，请重新登录"));
    const HttpCookie cookie = *m_ssoCookie;
    QCoro::Task<> again = login(client, cookie);
    co_await keepRefreshContext(std::move(again));
}

// ---- queries -----------------------------------------------------------------------------------

QUrl GrsNew::timetableUri(int year, int termCode)
{
    return apiUri(QStringLiteral("/dataapi/py/pyKcbj/queryXskbByLoginUser"),
                  QStringLiteral("xn=") + QString::number(year) + QStringLiteral("&pkxq=") + QString::number(termCode));
}

// This query names the term by its text where the timetable query sends the number. Course name
// and ids come from earlier answers and are therefore encoded.
QUrl GrsNew::courseDetailsUri(int year, int termCode, const QString& courseId, const QString& courseName,
                              const QString& teacherId)
{
    return apiUri(QStringLiteral("/dataapi/py/pyKcbj/queryKcbjDetailInfoPage"),
                  QStringLiteral("xns=") + QString::number(year) + QStringLiteral("&xqMc=") +
                      encoded(semesterNameForDetails(termCode)) + QStringLiteral("&kcbh=") + encoded(courseId) +
                      QStringLiteral("&kcmc=") + encoded(courseName) + QStringLiteral("&zjjsJzgId=") +
                      encoded(teacherId));
}

QUrl GrsNew::gradesUri()
{
    return apiUri(QStringLiteral("/dataapi/py/pyXsxk/queryXsxkByXnxqXs"));
}

// Asks for a single page of up to 100 rows; no further page is requested.
QUrl GrsNew::examsUri(int year, int termCode)
{
    return apiUri(QStringLiteral("/dataapi/py/pyKsxsxx/queryPageByXs"),
                  QStringLiteral("dm=py_grks&mode=2&role=1&column=createTime&order=desc&queryMode=1"
                                 "&field=id,,kcbh,kcmc,rq,ksTime,xn,xq_dictText,ksdd,zwh&pageNo=1&pageSize=100&xn=") +
                      QString::number(year) + QStringLiteral("&xq=") + QString::number(termCode));
}

// Code 15 counts as spring-summer; any code not listed, 16 among them, gives the autumn-winter
// name.
QString GrsNew::semesterNameForDetails(int termCode)
{
    // 11 and 12 are the two halves of spring-summer, 13 and 14 of autumn-winter.
    return termCode == 11 || termCode == 12 || termCode == 15 ? QStringLiteral("春夏学期")
                                                              : QStringLiteral("秋冬学期");
}

QCoro::Task<Tuple<GrsNew::Failure, QList<Session>>> GrsNew::getTimetable(HttpClient& client, int year, int termCode)
{
    const QUrl address = timetableUri(year, termCode);
    const QString label = timetableLabel(year, termCode);
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> call = _fetchApi(client, address, label);
        const Json json = co_await keepRefreshContext(std::move(call));
        _requireSuccess(json, label);
        // Parsing must come first, since the detail requests are built from the sessions and write
        // back into them. This list lives in the coroutine's frame and must not grow or shrink
        // until they are done.
        QList<Session> sessions = _parseTimetable(json, termCode, label);
        QCoro::Task<> details = _fetchCourseDetails(client, year, termCode, sessions);
        co_await keepRefreshContext(std::move(details));
        co_return Tuple<Failure, QList<Session>>{nullptr, sessions};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Tuple<Failure, QList<Session>>{exceptionFrom(failure, label, std::nullopt, address), {}};
}

// The address carries neither year nor term, and _parseGrades does not filter by them, so the
// result can span terms. This is the one query here sent as a POST, without a body.
QCoro::Task<Tuple<GrsNew::Failure, QList<Grade>>> GrsNew::getGrade(HttpClient& client)
{
    const QUrl address = gradesUri();
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> call = _fetchApi(client, address, kGradesLabel, true);
        const Json json = co_await keepRefreshContext(std::move(call));
        _requireSuccess(json, kGradesLabel);
        co_return Tuple<Failure, QList<Grade>>{nullptr, _parseGrades(json)};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Tuple<Failure, QList<Grade>>{exceptionFrom(failure, kGradesLabel, std::nullopt, address), {}};
}

QCoro::Task<Tuple<GrsNew::Failure, QList<ExamDto>>> GrsNew::getExamsDto(HttpClient& client, int year, int termCode)
{
    const QUrl address = examsUri(year, termCode);
    const QString label = examsLabel(year, termCode);
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> call = _fetchApi(client, address, label);
        const Json json = co_await keepRefreshContext(std::move(call));
        _requireSuccess(json, label);
        // The year is passed on because the parser drops rows of other years even though the
        // request already names one.
        co_return Tuple<Failure, QList<ExamDto>>{nullptr, _parseExams(json, year)};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Tuple<Failure, QList<ExamDto>>{exceptionFrom(failure, label, std::nullopt, address), {}};
}

// ---- timetable ---------------------------------------------------------------------------------

QList<Session> GrsNew::_parseTimetable(const Json& json, int termCode, const QString& label)
{
    // The map is keyed by day "1" to "7", each day by period "1" to "15", and each period holds a
    // list of entries. A missing map is a failure, whereas a missing day or period just means no
    // classes then.
    const std::optional<Json> kcbMap = asStringMap(resultMember(json, "kcbMap").value_or(Json()));
    if (!kcbMap)
        throw ExceptionWithMessage(label + QStringLiteral("：返回数据缺少 result.kcbMap 对象"));

    QList<Session> out;
    // A class listed on day 3 under periods 3, 4 and 5 becomes one session with day 3 and time [3,
    // 4, 5]. The same class on day 5 becomes a second session, as the grouping starts afresh each
    // day.
    for (int d = 1; d <= 7; ++d) {
        const std::optional<Json> day = asStringMap(jsonfields::member(*kcbMap, QByteArray::number(d).constData()));
        if (!day)
            continue;
        // This day's sessions by class number, in the order first met.
        QList<QString> order;
        // A hash has no order of its own, so `order` remembers the sequence for the output.
        QHash<QString, Session> byClass;
        for (int p = 1; p <= 15; ++p) {
            const std::optional<Json> period = asStringMap(jsonfields::member(*day, QByteArray::number(p).constData()));
            const Json entries =
                period ? asDynamicList(jsonfields::member(*period, "pyKcbjSjddVOList")).value_or(Json::array()) : Json::array();
            for (const Json& element : entries) {
                if (!element.is_object())
                    continue;
                try {
                    const std::optional<QString> bjbh = textOf(jsonfields::member(element, "bjbh"));
                    // The first seven characters become the session's id, so a shorter number is
                    // refused. The throw ends in this entry's own handler.
                    if (!bjbh || bjbh->size() < 7)
                        throw FormatException(QStringLiteral("缺少有效班级编号 bjbh"));
                    // A class already met on this day only gains the period; its other fields stay
                    // as the first entry set them. The check for the period keeps a repeated entry
                    // from listing it twice.
                    if (const auto known = byClass.find(*bjbh); known != byClass.end()) {
                        if (!known->time.contains(p))
                            known->time.append(p);
                        continue;
                    }
                    // A skipped entry is not remembered, so a later entry of the same class with
                    // another value can still create the session.
                    if (textOf(jsonfields::member(element, "xkzt")) == QStringLiteral("12"))
                        continue;
                    const int entryCode = integerOf(jsonfields::member(element, "pkxq")).value_or(termCode);

                    Session session = Session::empty();
                    session.id = bjbh->left(7);
                    session.name = textOr(jsonfields::member(element, "kcmc"), QStringLiteral("未知课程"));
                    session.teacher = textOr(jsonfields::member(element, "xm"), QStringLiteral("未知教师"));
                    session.teacherId = textOf(jsonfields::member(element, "jzgId"));
                    session.location = textOf(jsonfields::member(element, "cdmc"));
                    session.confirmed = true;
                    session.day = d;
                    session.time = {p};

                    // The requested term picks the half: 11 and 13 the first, all others the
                    // second. An entry whose own code is 15 or 16 then gets both, so a request for
                    // 13 with an entry of 16 ends with both halves set.
                    if (termCode == 11 || termCode == 13)
                        session.firstHalf = true;
                    else
                        session.secondHalf = true;
                    if (entryCode == 15 || entryCode == 16)
                        session.firstHalf = session.secondHalf = true;

                    const QList<int> weeks = _parseWeeks(textOf(jsonfields::member(element, "zc")).value_or(QString()));
                    // Without readable weeks the session is taken to meet every week, and no
                    // custom list is set.
                    if (weeks.isEmpty()) {
                        session.oddWeek = session.evenWeek = true;
                    } else {
                        session.customRepeat = true;
                        session.customRepeatWeeks = weeks;
                        // More than 8 weeks over both halves, or more than 4 in one, cannot be
                        // only odd or only even weeks, so both flags are set. Weeks 1, 3, 5, 7 in
                        // one half stay at the limit of 4; the odd count of 4 exceeds 2.0 and only
                        // oddWeek is set. A tie counts as even. The exact weeks stay in
                        // customRepeatWeeks either way.
                        const int limit = session.firstHalf && session.secondHalf ? 8 : 4;
                        if (weeks.size() > limit) {
                            session.oddWeek = session.evenWeek = true;
                        } else {
                            const auto odd = std::count_if(weeks.begin(), weeks.end(), [](int w) { return w % 2 == 1; });
                            if (double(odd) > double(weeks.size()) / 2.0)
                                session.oddWeek = true;
                            else
                                session.evenWeek = true;
                        }
                    }
                    order.append(*bjbh);
                    byClass.insert(*bjbh, session);
                } catch (...) {
                    // A malformed entry costs only itself.
                }
            }
        }
        for (const QString& bjbh : order)
            out.append(byClass.value(bjbh));
    }
    return out;
}

// Reads ranges first, then single numbers from what is left, and returns them ascending without
// duplicates. "1-3,6,8-9" gives 1, 2, 3, 6, 8, 9.
QList<int> GrsNew::_parseWeeks(const QString& text)
{
    static const QRegularExpression range(QStringLiteral("([0-9]+)\\s*[-~至]\\s*([0-9]+)"));
    static const QRegularExpression single(QStringLiteral("[0-9]+"));
    QSet<int> weeks;
    QString rest = text;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (auto it = range.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Recorded for ranges that get rejected as well, so "5-3" or "1-40" is blanked whole and
        // neither end turns up as a single week. The spans are later replaced from last to first,
        // which keeps the earlier positions valid while the text shrinks.
        spans.append({m.capturedStart(), m.capturedLength()});
        bool startOk = false;
        bool endOk = false;
        const int start = m.captured(1).toInt(&startOk);
        const int end = m.captured(2).toInt(&endOk);
        if (startOk && endOk && end >= start && end <= 30)
            for (int w = start; w <= end; ++w)
                weeks.insert(w);
    }
    // Blank every range, so that its ends are not read again as single weeks.
    for (auto span = spans.crbegin(); span != spans.crend(); ++span)
        rest.replace(span->first, span->second, QStringLiteral(" "));
    for (auto it = single.globalMatch(rest); it.hasNext();) {
        bool ok = false;
        const int w = it.next().captured(0).toInt(&ok);
        if (ok && w >= 1 && w <= 30)
            weeks.insert(w);
    }
    QList<int> out(weeks.begin(), weeks.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Sends one request per course id and not per session: a course taught on two days has two
// sessions with the same id, and both are filled from one answer.
QCoro::Task<> GrsNew::_fetchCourseDetails(HttpClient& client, int year, int termCode, QList<Session>& sessions)
{
    QList<QString> order;
    QHash<QString, QList<Session*>> groups;
    for (Session& session : sessions) {
        if (!session.id || session.id->isEmpty())
            continue;
        if (!groups.contains(*session.id))
            order.append(*session.id);
        // Points into the caller's list, so that list must keep its elements in place until all
        // tasks have finished.
        groups[*session.id].append(&session);
    }

    // Every course's request starts now; the client's per-host cap queues what does not fit on
    // the wire, and a queued request's time-outs only start once it is sent.
    std::vector<QCoro::Task<>> running;
    for (const QString& id : order) {
        const QList<Session*> group = groups.value(id);
        const Session& first = *group.front();
        // The address needs a teacher id, taken from the group's first session. If that one has
        // none, the whole group goes without details.
        if (!first.teacherId || first.teacherId->isEmpty())
            continue;
        const QUrl uri = courseDetailsUri(year, termCode, id, first.name, *first.teacherId);
        running.push_back(fetchCourseGroup(client, uri, courseDetailsLabel(year, termCode, id), group));
    }
    // All tasks are awaited before returning because they write through those pointers.
    // fetchCourseGroup swallows its exceptions, so one failed course does not end this loop while
    // others are still running.
    for (auto& task : running)
        co_await keepRefreshContext(std::move(task));
}

// Address, label and group are taken by value: the coroutine goes on after the loop pass that
// created them has ended, and references to them would dangle.
QCoro::Task<> GrsNew::fetchCourseGroup(HttpClient& client, QUrl uri, QString label, QList<Session*> group)
{
    try {
        QCoro::Task<Json> call = _fetchApi(client, uri, label);
        const Json json = co_await keepRefreshContext(std::move(call));
        _requireSuccess(json, label);
        _applyCourseDetails(json, group, label);
    } catch (...) {
        // Details are best effort: the sessions keep what they had.
    }
}

// Only the first record is used, and it applies to all sessions of the group. No records means no
// change and no failure.
void GrsNew::_applyCourseDetails(const Json& json, const QList<Session*>& sessions, const QString& label)
{
    const std::optional<Json> records = asDynamicList(resultMember(json, "records").value_or(Json()));
    if (!records || records->empty())
        return;
    const std::optional<Json> first = asStringMap(records->front());
    if (!first) {
        devLogPlain(label + QStringLiteral("：详情 records[0] 不是对象"));
        return;
    }
    const std::optional<double> credit = asDouble(jsonfields::member(*first, "xf"));
    const std::optional<QString> remark = asString(jsonfields::member(*first, "bz"));
    const std::optional<QString> kind = asString(jsonfields::member(*first, "kcxzDm_dictText"));
    for (Session* session : sessions) {
        // A field is overwritten only when the record has it. A remark without the online words
        // sets `online` to false, while a missing remark leaves it untouched.
        if (credit)
            session->credit = credit;
        if (remark)
            session->online = mentionsOnlineTeaching(*remark);
        if (kind)
            session->type = kind;
    }
}

// ---- grades and exams --------------------------------------------------------------------------

QList<Grade> GrsNew::_parseGrades(const Json& json)
{
    // A missing list gives no grades and no failure, unlike the timetable, where a missing map
    // throws.
    const Json list = asDynamicList(resultMember(json, "xxjhnList").value_or(Json())).value_or(Json::array());
    QList<Grade> out;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        try {
            if (textOf(jsonfields::member(element, "xkztMc")) == QStringLiteral("未处理"))
                continue;
            // The row is worthless without its identifier, so a missing or empty one throws into
            // this row's handler and the loop goes on.
            const std::optional<QString> id = textOf(jsonfields::member(element, "sjddBz"));
            if (!id || id->isEmpty())
                throw FormatException(QStringLiteral("缺少学期/班级标识 sjddBz"));
            const QString remark = textOf(jsonfields::member(element, "bz")).value_or(QString());

            Grade grade;
            grade.id = *id;
            grade.name = textOr(jsonfields::member(element, "kcmc"), QStringLiteral("未知课程"));
            grade.credit = asDouble(jsonfields::member(element, "xf")).value_or(0.0);
            grade.original = textOf(jsonfields::member(element, "zf")).value_or(QString());
            // No grade points are worked out here: the zeros go together with gpaIncluded being
            // false, while the credits still count.
            grade.fivePoint = 0;
            grade.fourPoint = 0.0;
            grade.fourPointLegacy = 0.0;
            // `original` keeps the score as text and this its integer reading, so "87" gives 87
            // and a score in words gives 0.
            grade.hundredPoint = integerOf(jsonfields::member(element, "zf")).value_or(0);
            grade.major = true;
            grade.gpaIncluded = false;
            grade.creditIncluded = true;
            grade.online = mentionsOnlineTeaching(remark);
            out.append(grade);
        } catch (...) {
            // A malformed row costs only itself.
        }
    }
    return out;
}

QList<ExamDto> GrsNew::_parseExams(const Json& json, int year)
{
    // Accepts two shapes: the rows directly as "result", or under "records" inside it. With
    // neither there are no exams and no failure.
    std::optional<Json> list = asDynamicList(jsonfields::member(json, "result"));
    if (!list)
        list = asDynamicList(resultMember(json, "records").value_or(Json()));
    static const QRegularExpression clockText(QStringLiteral("[0-9]{1,2}\\s*:\\s*[0-9]{2}"));

    QList<ExamDto> out;
    for (const Json& element : list.value_or(Json::array())) {
        if (!element.is_object())
            continue;
        try {
            // Compared as text, so a row without a year is dropped along with those of other
            // years.
            if (textOf(jsonfields::member(element, "xn")) != QString::number(year))
                continue;
            const std::optional<QString> kcbh = textOf(jsonfields::member(element, "kcbh"));
            if (!kcbh || kcbh->size() < 7)
                throw FormatException(QStringLiteral("缺少有效课程编号 kcbh"));
            const QString name = textOr(jsonfields::member(element, "kcmc"), QStringLiteral("未知课程"));
            const std::optional<QDate> day = _parseExamDay(jsonfields::member(element, "rq"));

            QStringList times;
            // "2025-01-10 08:00-10:00" gives "08:00" and "10:00"; the date has no colon and does
            // not match.
            for (auto it = clockText.globalMatch(textOf(jsonfields::member(element, "ksTime")).value_or(QString())); it.hasNext();)
                times << it.next().captured(0);
            // A key holding null counts as absent, so it does not hide the time found in ksTime.
            const auto present = [&](const char* key) { return element.contains(key) && !element.at(key).is_null(); };
            const Json startValue = present("kssj") ? element.at("kssj")
                                    : !times.isEmpty() ? Json(toStdString(times.at(0)))
                                                       : Json();
            const Json endValue = present("jssj") ? element.at("jssj")
                                  : times.size() >= 2 ? Json(toStdString(times.at(1)))
                                                      : Json();
            // The fallbacks are clock times written as hour times 100 plus minute: 08:00 for a
            // missing start, 22:00 for a missing end. A row with a single time therefore lasts
            // until 22:00.
            const QTime start = _parseClock(startValue, 800);
            const QTime end = _parseClock(endValue, 2200);
            // A time can be assumed but a date cannot, so a row without a valid day is dropped.
            if (!day)
                throw FormatException(QStringLiteral("考试日期 rq 无效"));

            auto exam = std::make_shared<Exam>();
            exam->id = kcbh->left(7);
            exam->name = name;
            exam->type = ExamType::finalExam;
            // Takes "mc" first, then "ksdd", then the placeholder for an unknown place.
            exam->location = textOf(jsonfields::member(element, "mc"))
                                 .value_or(textOf(jsonfields::member(element, "ksdd")).value_or(QStringLiteral("未知地点")));
            exam->seat = textOf(jsonfields::member(element, "zwh"));
            exam->time = {DateTime::fromDateAndTime(*day, start), DateTime::fromDateAndTime(*day, end)};

            ExamDto dto;
            dto.id = exam->id;
            dto.name = name;
            dto.credit = 0;
            // One row makes one ExamDto with one exam; rows of the same course are not merged
            // here.
            dto.exams = {exam};
            out.append(dto);
        } catch (...) {
            // A malformed row costs only itself.
        }
    }
    return out;
}

// Tries "8:30" style text first and then an integer such as 1430, which splits into hour 14 and
// minute 30. Anything unreadable or out of range, like 1475 with its minute 75, gives the
// fallback, which must itself be a valid time.
QTime GrsNew::_parseClock(const Json& value, int fallback)
{
    static const QRegularExpression clock(QStringLiteral("([0-9]{1,2})\\s*:\\s*([0-9]{2})"));
    const QRegularExpressionMatch m = clock.match(asString(value).value_or(QString()));
    if (m.hasMatch()) {
        const int hour = m.captured(1).toInt();
        const int minute = m.captured(2).toInt();
        if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59)
            return QTime(hour, minute);
    }
    const std::int64_t n = asInt(value).value_or(fallback);
    const std::int64_t hour = n / 100;
    // The remainder of a negative number is negative in C++; adding 100 brings it into 0 to 99.
    // For -30 this gives 70, which the next check rejects.
    const std::int64_t minute = ((n % 100) + 100) % 100;
    if (hour < 0 || hour > 23 || minute > 59)
        return QTime(fallback / 100, fallback % 100);
    return QTime(int(hour), int(minute));
}

// Drops everything but ASCII digits and reads the first eight as year, month and day, so
// "2025-01-10 08:00" gives 10 January 2025.
std::optional<QDate> GrsNew::_parseExamDay(const Json& value)
{
    QString digits;
    for (const QChar c : asString(value).value_or(QString()))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // Month and day need two digits each: "2025-1-9" leaves only six digits and gives no date.
    if (digits.size() < 8)
        return std::nullopt;
    const QDate date(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    // Eight digits can still name a day that does not exist, such as 20250230.
    if (!date.isValid())
        return std::nullopt;
    return date;
}
