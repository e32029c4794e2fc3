/*
 * Reads HTTP response bodies, decides whether they are usable and decodes them as JSON, turning a
 * rejected reply into an exception with a headline and a detail text. readResponseText is the full
 * path: it gets the body from readResponseBody, times the read and hands both to validateResponse,
 * which writes a diagnostic record before it may throw. The decodeJson functions work on text
 * alone and repeat the empty and HTML checks, so they do not depend on validateResponse having
 * run. Failure texts describe a body through responseSummary instead of quoting it. Separate
 * predicates tell a lost login from other failures, because the two cases throw different
 * exception types.
 */
#include "http/kvuServices/response_utils.h"

#include "http/diagnostic_recorder.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvu_hosts.h"
#include "services/refresh_diagnostic_context.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>

namespace {

QString trimLeft(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

// The names appear only in failure texts and summaries. Signed and unsigned integers share "int"
// because the parser stores a non-negative number as unsigned, so 5 and -5 would otherwise be
// reported as different types.
QString jsonTypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return QStringLiteral("Map");
    case Json::value_t::array:
        return QStringLiteral("List");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::null:
        return QStringLiteral("Null");
    default:
        return QStringLiteral("Object");
    }
}

// The parser's own wording of what went wrong, without the piece of input it quotes, so that
// no part of a body reaches a failure text.
QString parseErrorMessage(const Json::parse_error& e)
{
    QString message = QString::fromUtf8(e.what());
    const qsizetype quoted = message.indexOf(QStringLiteral("; last read:"));
    if (quoted >= 0)
        message.truncate(quoted);
    message.remove(QRegularExpression(QStringLiteral(R"(^\[json\.exception\.[a-z_]+\.[0-9]+\]\s*)")));
    return message;
}

// Gives no value for text that is not JSON, so responseSummary can go on to describe it as HTML or
// plain text. A valid "null" still gives a value, which holds a JSON null.
std::optional<Json> tryParse(const QString& text)
{
    try {
        return Json::parse(toStdString(text));
    } catch (const Json::parse_error&) {
        return std::nullopt;
    }
}

} // namespace

namespace response_utils_detail {
// Leading white space is skipped and case ignored. The doctype and html tags count only at the
// start, while a body or form tag counts anywhere, so a page fragment without the usual opening is
// recognised too.
bool looksLikeHtml(const QString& text)
{
    const QString lower = trimLeft(text).toLower();
    return lower.startsWith(QStringLiteral("<!doctype html")) || lower.startsWith(QStringLiteral("<html")) ||
           lower.contains(QStringLiteral("<body")) || lower.contains(QStringLiteral("<form"));
}
} // namespace response_utils_detail

using response_utils_detail::looksLikeHtml;

// The parameters are taken by value because a coroutine's reference parameters could outlive the
// caller's objects once it suspends.
QCoro::Task<QString> readResponseBody(HttpResponse response, QString label)
{
    QCoro::Task<QString> read = response.readUtf8(std::chrono::seconds(8), label + QStringLiteral("：读取响应内容超时"));
    co_return co_await keepRefreshContext(std::move(read));
}

QCoro::Task<QString> readResponseText(HttpResponse response, QString label, std::optional<QUrl> requestUri,
                                      bool relogged, bool retried)
{
    QElapsedTimer watch;
    watch.start();
    // The response line below belongs to the refresh run this read was started in.
    QCoro::Task<QString> read = readResponseBody(response, label);
    // The response was passed to readResponseBody by copy, so this one is still available for the
    // status and headers that validateResponse needs.
    const QString body = co_await keepRefreshContext(std::move(read));
    validateResponse(body, label, requestUri, response, watch.elapsed(), relogged, retried);
    co_return body;
}

// Returns normally only for a 2xx reply that passes every body check below; all other paths throw.
// The record is written before the first throw, so rejected replies are logged as well. The
// relogged and retried flags do not influence the verdict, they are only reported.
void validateResponse(const QString& body, const QString& label, const std::optional<QUrl>& requestUri,
                      const HttpResponse& response, std::optional<std::int64_t> durationMs, bool relogged,
                      bool retried)
{
    const int status = response.statusCode();
    const std::optional<QString> location = response.header("location");
    const QString contentType = response.header("content-type").value_or(QStringLiteral("<缺失>"));
    const QString summary = responseSummary(body);

    QString locationLine = QStringLiteral("<缺失>");
    if (location) {
        // The address goes through sanitizedRequestUri before it enters the failure details. One
        // that cannot be parsed is replaced by the text for "no address", so its raw form is not
        // shown there.
        const QUrl parsed(*location, QUrl::TolerantMode);
        locationLine = parsed.isValid() ? sanitizedRequestUri(parsed) : sanitizedRequestUri(std::nullopt);
    }
    const QString yes = QStringLiteral("是");
    const QString no = QStringLiteral("否");
    const QString details = QStringList{
        QStringLiteral("接口：") + label,
        QStringLiteral("请求：") + sanitizedRequestUri(requestUri),
        QStringLiteral("HTTP 状态码：") + QString::number(status),
        QStringLiteral("Content-Type：") + contentType,
        QStringLiteral("Location：") + locationLine,
        QStringLiteral("执行过重新登录：") + (relogged ? yes : no),
        QStringLiteral("执行过重试：") + (retried ? yes : no),
        QStringLiteral("响应摘要：") + summary,
    }.join(QLatin1Char('\n'));

    const bool ok = status >= 200 && status <= 299;
    DiagnosticLogEvent line;
    line.module = label;
    line.operation = QStringLiteral("httpResponse");
    line.level = ok ? VelkaroLogLevel::info : VelkaroLogLevel::warning;
    line.requestUri = requestUri;
    line.statusCode = status;
    line.contentType = contentType;
    line.location = location;
    line.durationMs = durationMs;
    line.relogged = relogged;
    line.retried = retried;
    line.message = QStringLiteral("响应摘要：") + summary;
    DiagnosticRecorder::record(line);

    // Both builders attach the same details; they differ in the exception type, which lets a
    // caller react to a lost login separately.
    auto plain = [&](const QString& sentence) { return ExceptionWithMessage(label + sentence, details); };
    auto expired = [&](const QString& sentence) { return LoginExpiredException(label + sentence, details); };

    if (ok) {
        if (body.trimmed().isEmpty())
            throw plain(QStringLiteral("：接口返回空响应"));
        // This has to come before the HTML check: a login page served with status 200 is HTML too,
        // and would otherwise be reported as a format error instead of an expired login.
        if (bodyIndicatesAuthenticationFailure(body))
            throw expired(QStringLiteral("：登录态已失效"));
        if (looksLikeHtml(body))
            throw plain(QStringLiteral("：接口返回了 HTML，无法解析业务数据"));
        if (contentType.toLower().contains(QStringLiteral("json")))
            return;
        // Without a JSON content type the first character decides: "{" or "[" passes, and so does
        // a bare null. A text/plain body of "true" is refused. This is only a glance at the start;
        // malformed JSON is found later by decodeJsonValue.
        const QString lead = trimLeft(body);
        if (lead.startsWith(QLatin1Char('{')) || lead.startsWith(QLatin1Char('[')) ||
            body.trimmed() == QLatin1String("null"))
            return;
        throw plain(QStringLiteral("：接口返回格式异常"));
    }
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        // Three signs are tried: the target's host or path, login wording in the target, and login
        // wording in the redirect's own body. The placeholder used for a missing Location contains
        // none of the phrases, so it cannot match.
        if (locationIndicatesAuthenticationFailure(location) ||
            bodyIndicatesAuthenticationFailure(location.value_or(QStringLiteral("<缺失>"))) ||
            bodyIndicatesAuthenticationFailure(body))
            throw expired(QStringLiteral("：登录态已失效"));
        throw plain(QStringLiteral("：接口发生未预期跳转"));
    case 401:
    case 403:
        throw expired(QStringLiteral("：登录态已失效"));
    case 901:
        throw expired(QStringLiteral("：服务端拒绝了当前会话"));
    default:
        throw plain(QStringLiteral("：请求失败"));
    }
}

// Accepts any JSON value, scalars included; decodeJsonMap and decodeJsonList narrow the top level.
// HTML is tested before parsing so that a login page ends as an expired login and not as a syntax
// error.
Json decodeJsonValue(const QString& body, const QString& label)
{
    if (body.trimmed().isEmpty())
        throw ExceptionWithMessage(label + QStringLiteral("；无法解析 JSON：响应为空"));
    if (looksLikeHtml(body)) {
        const QString details = QStringLiteral("响应摘要：") + responseSummary(body);
        if (bodyIndicatesAuthenticationFailure(body))
            throw LoginExpiredException(label + QStringLiteral("；登录态已失效，返回了 HTML 登录页"), details);
        throw ExceptionWithMessage(label + QStringLiteral("；无法解析 JSON：返回了 HTML"), details);
    }
    try {
        return Json::parse(toStdString(body));
    } catch (const Json::parse_error& e) {
        throw ExceptionWithMessage(label + QStringLiteral("；JSON 格式错误"),
                                   QStringList{QStringLiteral("原始异常类型：FormatException"),
                                               QStringLiteral("原始异常消息：") + parseErrorMessage(e),
                                               QStringLiteral("响应摘要：") + responseSummary(body)}
                                       .join(QLatin1Char('\n')));
    }
}

Json decodeJsonMap(const QString& body, const QString& label)
{
    const Json value = decodeJsonValue(body, label);
    if (auto map = asStringMap(value))
        return *map;
    throw ExceptionWithMessage(label + QStringLiteral("；JSON 顶层应为对象"),
                               QStringLiteral("实际类型：") + jsonTypeName(value) + QStringLiteral("\n响应摘要：") +
                                   responseSummary(body));
}

Json decodeJsonList(const QString& body, const QString& label)
{
    const Json value = decodeJsonValue(body, label);
    if (auto list = asDynamicList(value))
        return *list;
    throw ExceptionWithMessage(label + QStringLiteral("；JSON 顶层应为数组"),
                               QStringLiteral("实际类型：") + jsonTypeName(value) + QStringLiteral("\n响应摘要：") +
                                   responseSummary(body));
}

// Object key names are reported only from the fixed list below, in that list's order; other keys
// are merely counted. {"code":0,"data":[1,2],"x":3} gives a field count of 3 and the common fields
// "code,data".
QString responseSummary(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("<空响应>");
    const std::optional<Json> value = tryParse(trimmed);
    if (!value) {
        // Lengths are QString sizes, that is UTF-16 units after trimming, not the number of bytes
        // received: "登录" counts as 2, though it takes 6 bytes in UTF-8.
        const QString length = QString::number(trimmed.size());
        return looksLikeHtml(trimmed) ? QStringLiteral("<HTML响应；长度=") + length + QLatin1Char('>')
                                      : QStringLiteral("<文本响应；长度=") + length + QLatin1Char('>');
    }
    if (value->is_object()) {
        QStringList common;
        for (const char* key : {"code", "status", "success", "message", "msg", "data", "result", "items", "rows"})
            if (value->contains(key))
                common << QString::fromLatin1(key);
        return QStringLiteral("<JSON对象；字段数=") + QString::number(value->size()) + QStringLiteral("；常见字段=") +
               (common.isEmpty() ? QStringLiteral("无") : common.join(QLatin1Char(','))) + QLatin1Char('>');
    }
    if (value->is_array())
        return QStringLiteral("<JSON数组；条目数=") + QString::number(value->size()) + QLatin1Char('>');
    if (value->is_string())
        return QStringLiteral("<JSON字符串；长度=") + QString::number(toQString(value->get<std::string>()).size()) +
               QLatin1Char('>');
    return QStringLiteral("<JSON标量；类型=") + jsonTypeName(*value) + QLatin1Char('>');
}

// A plain substring search over lower-cased text, so it works on HTML, JSON and a Location value
// alike. New phrases must be written in lower case, or they can never match.
bool bodyIndicatesAuthenticationFailure(const QString& text)
{
    const QString lower = text.toLower();
    static const QStringList phrases{
        QStringLiteral("cas/login"), QStringLiteral("login_ssologin"), QStringLiteral("统一身份认证"),
        QStringLiteral("未登录"),    QStringLiteral("请先登录"),        QStringLiteral("登录已失效"),
        QStringLiteral("认证失败"),  QStringLiteral("unauthorized"),    QStringLiteral("authserver"),
    };
    for (const QString& phrase : phrases)
        if (lower.contains(phrase))
            return true;
    // Both field names are required: a page with just one of them is not taken for a login form.
    if (lower.contains(QStringLiteral("name=\"username\"")) && lower.contains(QStringLiteral("name=\"password\"")))
        return true;
    return lower.contains(QStringLiteral("\"kickout\":1")) || lower.contains(QStringLiteral("\"kickout\":\"1\"")) ||
           lower.contains(QStringLiteral("kickout=1"));
}

// Judges an already decoded object and looks at its fields instead of its text. validateResponse
// does not call it, so a caller that wants this check has to make it after decoding.
bool jsonIndicatesAuthenticationFailure(const Json& map)
{
    if (asInt(jsonfields::member(map, "kickout")) == 1)
        return true;
    std::optional<std::int64_t> code = asInt(jsonfields::member(map, "code"));
    // "status" is consulted only when "code" yields no integer; a present code wins even if the
    // two disagree.
    if (!code)
        code = asInt(jsonfields::member(map, "status"));
    const std::optional<bool> success = asBool(jsonfields::member(map, "success"));
    QStringList hints;
    for (const char* key : {"message", "msg", "error"})
        if (auto text = asString(jsonfields::member(map, key)))
            hints << *text;
    const QString hint = hints.join(QLatin1Char(' ')).toLower();
    bool worded = false;
    for (const char* word : {"token", "登录", "认证", "过期", "unauthorized", "kickout"})
        worded = worded || hint.contains(QString::fromUtf8(word));

    if (code == 401 || code == 403)
        return true;
    // Wording alone is not enough. {"code":200,"message":"登录成功"} contains a listed word but has
    // neither success=false nor another code, so it is no failure; {"code":500,"msg":"token
    // invalid"} is one. A missing success does not compare equal to false.
    if (worded && (success == false || (code && *code != 200)))
        return true;
    // The flag may also sit one level down; deeper nesting is not searched.
    for (const char* key : {"result", "data"}) {
        const Json nested = jsonfields::member(map, key);
        if (nested.is_object() && asInt(jsonfields::member(nested, "kickout")) == 1)
            return true;
    }
    return false;
}

bool locationIndicatesAuthenticationFailure(const std::optional<QString>& location)
{
    if (!location)
        return false;
    const QString lower = location->toLower();
    const QString identity = KvuHosts::identityHost().toLower();
    // The empty test is needed because every string contains the empty string: without a
    // configured host, each redirect would count as a lost login.
    return (!identity.isEmpty() && lower.contains(identity)) || lower.contains(QStringLiteral("cas/login")) ||
           lower.contains(QStringLiteral("auth/realms/kvu"));
}
