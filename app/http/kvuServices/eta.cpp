/*
 * Logs in to the graduate-affairs system through the university's sign-on and turns its timetable
 * answer into sessions. login() must succeed before getTimetable(), because the cookies it keeps
 * are the proof the timetable request sends. The answer then passes through parseEtaTimetable,
 * which calls sessionFromEtaEntry per entry. Entries whose half of the term had to be assumed are
 * gathered in the shared list etaHalfDiag, reported once per parse and cleared.
 */
#include "http/kvuServices/eta.h"

#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "http/url_origin.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

#include <algorithm>
#include <cstdint>

namespace {

const QString kServicePath = QStringLiteral("/zftal-xgxt-web/teacher/xtgl/index/check.zf");
const QString kTimetablePath = QStringLiteral("/zftal-xgxt-web/student/xtgl/index/getTableKcb.zf");

// A run longer than a whole day's periods, or a start beyond any timetable, is not a real entry:
// it is dropped rather than turned into millions of periods.
constexpr std::int64_t kEtaMaxPeriodRun = 64;
// With both limits the last period is at most 1048576 + 63 = 1048639, so the narrowing to int in
// sessionFromEtaEntry cannot overflow.
constexpr std::int64_t kMaxStartPeriod = 1 << 20;

using HttpOrigin::isRedirect;

QString statusText(int status)
{
    return QString::number(status);
}

// Records the half-term diagnosis of one parse; a failure here never stops the parse.
void recordHalfDiagnosis(const QList<Session>& sessions)
{
    try {
        // Holds distinct course names, while the guessed list has one element per entry. One
        // course with three guessed entries is reported as 1 course and 3 guesses.
        QStringList both;
        for (const Session& s : sessions)
            if (s.firstHalf && s.secondHalf && !both.contains(s.name))
                both << s.name;
        const QStringList& guessed = etaHalfDiag();
        const QString guessedCount = QString::number(guessed.size());
        QString message = QStringLiteral("半学期诊断（智慧研工）：共 ") + QString::number(sessions.size()) +
                          QStringLiteral(" 条；两半都上 ") + QString::number(both.size()) +
                          QStringLiteral(" 门（其中靠猜的 ") + guessedCount + QStringLiteral(" 条）");
        // At most six names are written out to keep the line short; the counts before them stay
        // complete.
        if (!both.isEmpty())
            message += QStringLiteral("（") + both.mid(0, 6).join(QStringLiteral("、")) + QStringLiteral("）");
        message += QStringLiteral("；xxq 缺失 ") + guessedCount + QStringLiteral(" 条");
        if (!guessed.isEmpty())
            message += QStringLiteral("（") + guessed.mid(0, 6).join(QStringLiteral("、")) + QStringLiteral("）");
        DiagnosticLogEvent line;
        line.module = QStringLiteral("课表");
        line.operation = QStringLiteral("halfDiagEta");
        line.message = message;
        DiagnosticRecorder::record(line);
    } catch (...) {
    }
}

} // namespace

// One list shared by the whole process: sessionFromEtaEntry appends, recordHalfDiagnosis reads,
// parseEtaTimetable clears. It has no lock, so two threads must not parse at once.
QStringList& etaHalfDiag()
{
    static QStringList entries;
    return entries;
}

// The address named to the sign-on as the service to return to. It is http, and login() raises the
// answered address to https before requesting it.
QUrl Eta::serviceUri()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(KvuHosts::graduateAffairsHost());
    url.setPath(kServicePath);
    return url;
}

// The term is encoded as one query value, so "a&b" is sent as "a%26b" and cannot add a parameter.
QUrl Eta::timetableUri(const QString& xnxq)
{
    return QUrl(QStringLiteral("https://") + KvuHosts::graduateAffairsHost() + kTimetablePath +
                    QStringLiteral("?xnxq=") + QString::fromLatin1(QUrl::toPercentEncoding(xnxq)),
                QUrl::StrictMode);
}

// Two requests: the sign-on cookie buys a redirect with a ticket, then the ticket buys the session
// cookies. Any failure is thrown. The client is held by reference across the waits, so it must
// outlive the task.
QCoro::Task<> Eta::login(HttpClient& client, HttpCookie ssoCookie)
{
    // Cleared before the first wait, so a failed login leaves no old session behind and
    // getTimetable() reports an expired login.
    _sessionCookies.clear();

    // The sign-on answers with the service address and a ticket.
    const QUrl casUri = KvuAm::buildServiceLoginUri(serviceUri());
    HttpRequest casRequest = HttpRequest::get(casUri);
    casRequest.setHeader("Cookie", HttpCookie::cookieHeader({ssoCookie}));
    HttpResponse casResponse = co_await client.send(casRequest);
    const QString casLabel = QStringLiteral("智慧研工 CAS 登录");
    const QString casBody = co_await readResponseBody(casResponse, casLabel);
    const int casStatus = casResponse.statusCode();
    const std::optional<QString> location = casResponse.header("location");
    // Only a redirect with a non-blank Location counts as acceptance; a sign-on page answered with
    // 200 lands here too.
    if (!isRedirect(casStatus) || !location || location->trimmed().isEmpty())
        throw AuthenticationExpiredException(QStringLiteral("智慧研工登录：统一身份认证凭据无效；HTTP ") +
                                             statusText(casStatus) + QStringLiteral("；Location ") +
                                             location.value_or(QStringLiteral("<缺失>")) +
                                             QStringLiteral("；响应摘要：") + responseSummary(casBody));

    // The system's landing page, over https whatever the sign-on wrote, with no cookie at all:
    // the ticket is the only proof it gets.
    QString landing = location->trimmed();
    if (landing.startsWith(QStringLiteral("http://")))
        landing = QStringLiteral("https://") + landing.mid(7);
    // A relative Location is resolved against the sign-on address; an absolute one stays as it is.
    const QUrl landingUri = casUri.resolved(QUrl(landing));
    const HttpRequest landingRequest = HttpRequest::get(landingUri);
    HttpResponse answer = co_await client.send(landingRequest);
    const QString label = QStringLiteral("智慧研工登录");
    const QString body = co_await readResponseBody(answer, label);
    const int status = answer.statusCode();
    // The body is examined as well, because a refusal can arrive as a page with a successful
    // status.
    if (status == 401 || status == 403 || bodyIndicatesAuthenticationFailure(body))
        throw AuthenticationExpiredException(QStringLiteral("智慧研工登录态失效；HTTP ") + statusText(status) +
                                             QStringLiteral("；响应摘要：") + responseSummary(body));
    // Redirects up to 399 pass, since such an answer can already carry the session cookies. Its
    // target is not requested here.
    if (status < 200 || status > 399)
        throw ExceptionWithMessage(QStringLiteral("智慧研工登录失败；HTTP ") + statusText(status) +
                                   QStringLiteral("；响应摘要：") + responseSummary(body));

    // Cookies with an empty name or value prove nothing and are dropped; if none remain, the login
    // counts as failed.
    QList<HttpCookie> kept;
    for (const HttpCookie& cookie : HttpCookie::fromResponse(answer))
        if (!cookie.name.isEmpty() && !cookie.value.isEmpty())
            kept.append(cookie);
    if (kept.isEmpty())
        throw ExceptionWithMessage(QStringLiteral("智慧研工登录未签发会话 Cookie；HTTP ") + statusText(status) +
                                   QStringLiteral("；响应摘要：") + responseSummary(body));
    _sessionCookies = kept;
}

// Failures inside the try come back as the first element with an empty list. A timetable without
// entries also gives an empty list, but with a null first element, so callers must test the
// pointer.
QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> Eta::getTimetable(HttpClient& client, QString xnxq)
{
    const QString label = QStringLiteral("智慧研工课表接口（学年学期 ") + xnxq + QStringLiteral("）");
    const QUrl address = timetableUri(xnxq);
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing login takes the same logged path as a failed
        // request, without using the network.
        if (_sessionCookies.isEmpty())
            throw AuthenticationExpiredException(QStringLiteral("智慧研工未登录或会话已失效"));
        HttpRequest request = HttpRequest::get(address);
        request.setHeader("Cookie", HttpCookie::cookieHeader(_sessionCookies));
        HttpResponse response = co_await client.send(request);
        const QString body = co_await readResponseBody(response, label);
        const int status = response.statusCode();
        // Checked before the general validation so that a rejected session is reported as an
        // expired login.
        if (status == 401 || status == 403)
            throw AuthenticationExpiredException(label + QStringLiteral("：登录态失效；HTTP ") + statusText(status));
        validateResponse(body, label, address, response);
        const Json answer = decodeJsonMap(body, label + QStringLiteral("；HTTP ") + statusText(status));
        const QList<Session> sessions = parseEtaTimetable(answer);

        DiagnosticLogEvent line;
        line.module = QStringLiteral("课表");
        line.operation = QStringLiteral("eta");
        line.requestUri = address;
        line.statusCode = status;
        line.message = label + QStringLiteral("：解析出 ") + QString::number(sessions.size()) + QStringLiteral(" 条");
        DiagnosticRecorder::record(line);
        co_return Tuple<std::exception_ptr, QList<Session>>{nullptr, sessions};
    } catch (...) {
        failure = std::current_exception();
    }

    // The failure is logged with its original exception; the caller receives the one converted
    // with the label and address.
    DiagnosticLogEvent line;
    line.module = QStringLiteral("课表");
    line.operation = QStringLiteral("eta");
    line.level = VelkaroLogLevel::warning;
    line.requestUri = address;
    line.message = label + QStringLiteral("：失败");
    line.error = DiagnosticError::fromException(failure);
    DiagnosticRecorder::record(line);
    co_return Tuple<std::exception_ptr, QList<Session>>{exceptionFrom(failure, label, std::nullopt, address), {}};
}

// Walks the arrays under "kbList" and ignores their keys: day and period are read from the entries
// themselves. Unusable parts are skipped one by one, so one bad entry does not lose the others. If
// "kbList" is not an object the result is empty and no diagnosis is recorded.
QList<Session> parseEtaTimetable(const Json& json)
{
    QList<Session> sessions;
    const std::optional<Json> data = asStringMap(jsonfields::member(json, "data"));
    const Json kbList = data ? jsonfields::member(*data, "kbList") : Json();
    if (kbList.is_object()) {
        for (const auto& [key, value] : kbList.items()) {
            if (!value.is_array())
                continue;
            for (const Json& element : value) {
                if (!element.is_object())
                    continue;
                if (std::optional<Session> session = sessionFromEtaEntry(element))
                    sessions.append(*session);
            }
        }
        // Must run before the clearing below, because it reads the guesses collected during the
        // loop.
        recordHalfDiagnosis(sessions);
    }
    etaHalfDiag().clear();
    return sessions;
}

// Gives nothing for an entry without a day, a usable start period or a course name. An accepted
// entry may also add to etaHalfDiag, so a caller other than parseEtaTimetable has to clear that
// list itself.
std::optional<Session> sessionFromEtaEntry(const Json& entry)
{
    const std::optional<std::int64_t> day = asInt(jsonfields::member(entry, "xqj"));
    const std::optional<std::int64_t> start = asInt(jsonfields::member(entry, "ksj"));
    if (!day || !start || *start < 1 || *start > kMaxStartPeriod)
        return std::nullopt;

    // Only the first element of "ke" is read; further ones are ignored.
    const std::optional<Json> courses = asDynamicList(jsonfields::member(entry, "ke"));
    const std::optional<Json> course =
        courses && !courses->empty() ? asStringMap(courses->front()) : std::optional<Json>();
    const std::optional<QString> name = course ? asString(jsonfields::member(*course, "kcmc")) : std::nullopt;
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;

    // A missing count means one period, and a count below 1 is raised to 1 further down. Too large
    // a count drops the entry instead of being shortened.
    const std::int64_t count = asInt(jsonfields::member(entry, "ks")).value_or(1);
    if (count > kEtaMaxPeriodRun)
        return std::nullopt;

    Session session = Session::empty();
    // A missing value compares unequal to 1, so the session is then unconfirmed.
    session.confirmed = asInt(jsonfields::member(entry, "sfqd")) == 1;
    // A day out of range is moved to the nearest end, 0 to 1 and 9 to 7, whereas a start out of
    // range has already dropped the entry.
    session.day = static_cast<int>(std::clamp<std::int64_t>(*day, 1, 7));
    session.name = QString(*name).replace(QLatin1Char('('), QStringLiteral("（")).replace(QLatin1Char(')'), QStringLiteral("）"));
    session.teacher = asString(jsonfields::member(*course, "rkjs")).value_or(QStringLiteral("未知教师"));
    session.location = asString(jsonfields::member(*course, "jsmc"));
    session.time.clear();
    const std::int64_t run = count < 1 ? 1 : count;
    // Start 3 with a run of 2 gives the periods 3 and 4.
    for (std::int64_t i = 0; i < run; ++i)
        session.time.append(static_cast<int>(*start + i));

    const QString xxq = asString(jsonfields::member(entry, "xxq")).value_or(QString());
    const Session::HalfFlags half = Session::halfFlagsFrom(xxq);
    // With neither flag found, both halves are set and the session is marked as inferred, so the
    // course shows all term instead of vanishing. With only the first flag, the result is first
    // half yes, second half no. With both flags, both are set and nothing is inferred.
    session.firstHalf = half.first || !half.second;
    session.secondHalf = half.second || !half.first;
    session.halfInferred = !half.first && !half.second;
    if (session.halfInferred)
        etaHalfDiag().append(session.name + QStringLiteral("(xxq=") +
                             (xxq.isEmpty() ? QStringLiteral("缺失") : xxq) + QLatin1Char(')'));

    // Lower-casing lets "Single" match as well. "1" gives odd weeks only and "2" even weeks only;
    // a missing or unknown value leaves both on, so the session is kept for every week.
    const QString dsz = asString(jsonfields::member(entry, "dsz")).value_or(QString()).toLower();
    const bool oddOnly = dsz == QLatin1String("single") || dsz == QLatin1String("1") || dsz == QStringLiteral("单");
    const bool evenOnly = dsz == QLatin1String("double") || dsz == QLatin1String("2") || dsz == QStringLiteral("双");
    session.oddWeek = !evenOnly;
    session.evenWeek = !oddOnly;
    return session;
}
