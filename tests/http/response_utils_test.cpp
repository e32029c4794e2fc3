/*
 * These tests pin down how HTTP responses are sorted into accepted, plain failure or expired
 * login, together with the exact Chinese text each failure carries. Small helpers build a response
 * from a status and optional headers, run the validator on it and turn a thrown exception into a
 * comparable value. Table-driven cases then cover validation, body summaries and login detection
 * in JSON, while single checks cover redirect targets, log output and JSON decoding. The identity
 * host is process-wide state, so the test that changes it has to put it back.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"

#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"

#include <gtest/gtest.h>

namespace {

// Tells apart a normal return and the two exception types, because callers must see an expired
// login as something other than an ordinary failure.
enum class ResponseOutcome { accepted, plain, expired };

// An absent optional leaves its header out entirely instead of adding a blank one, which lets the
// tests reach the missing Content-Type and missing Location cases.
HttpResponse response(int status, std::optional<QByteArray> contentType, std::optional<QByteArray> location = std::nullopt)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (contentType)
        headers.append({"Content-Type", *contentType});
    if (location)
        headers.append({"Location", *location});
    return HttpResponse(nullptr, status, headers);
}

// The defaults describe acceptance, so an empty Verdict means that nothing was thrown.
struct Verdict {
    ResponseOutcome outcome = ResponseOutcome::accepted;
    QString message;
    QString details;
};

// Uses one fixed label and request URL for each call. The label becomes the start of the expected
// messages, and the ticket query is there so that the details test can check it is dropped.
Verdict judge(const QString& body, const HttpResponse& r)
{
    // Handlers are tried from top to bottom, so the login case has to stay first; a handler for a
    // base class placed above it would swallow the expiry and report it as plain.
    try {
        validateResponse(body, QStringLiteral("教务网成绩接口"), QUrl(QStringLiteral("https://jw.kvu.test/cj?ticket=ST-1")), r);
        return {};
    } catch (const LoginExpiredException& e) {
        return {ResponseOutcome::expired, e.message(), e.details().value_or(QString())};
    } catch (const ExceptionWithMessage& e) {
        return {ResponseOutcome::plain, e.message(), e.details().value_or(QString())};
    }
}

} // namespace

TEST(ValidateResponse, EveryRowFirstMatchWins)
{
    // The sentence field holds only the text after the label, and {} for an optional means that
    // the header is absent.
    struct Row {
        const char* name;
        int status;
        std::optional<QByteArray> contentType;
        std::optional<QByteArray> location;
        const char* body;
        ResponseOutcome outcome;
        const char* sentence;
    };
    const QByteArray json = "application/json;charset=UTF-8";
    // Several rows satisfy more than one rule and so fix the order of the checks. A 200 with a
    // JSON content type and 用户未登录 in its body is expired, though the content type alone would have
    // it accepted, as the "ok" row shows. Login words do not count for every status: the 404 row
    // contains 未登录 and stays plain, and 304 stays plain even with a sign-on Location. 901 is
    // expired like 401, but with its own sentence.
    const Row rows[] = {
        {"2xx empty body", 200, json, {}, "  \n ", ResponseOutcome::plain, "：接口返回空响应"},
        {"2xx empty beats everything", 204, json, {}, "", ResponseOutcome::plain, "：接口返回空响应"},
        {"2xx login words before the JSON test", 200, json, {}, R"({"msg":"用户未登录"})", ResponseOutcome::expired, "：登录态已失效"},
        {"2xx kickout flag", 200, json, {}, R"({"kickout":1})", ResponseOutcome::expired, "：登录态已失效"},
        {"2xx login form", 200, QByteArray("text/html"), {}, R"(<form><input name="username"><input name="password"></form>)", ResponseOutcome::expired, "：登录态已失效"},
        {"2xx HTML page", 200, json, {}, "<!DOCTYPE html><p>维护中</p>", ResponseOutcome::plain, "：接口返回了 HTML，无法解析业务数据"},
        {"2xx JSON content type", 200, json, {}, "ok", ResponseOutcome::accepted, ""},
        {"2xx object after blanks with HTML type", 200, QByteArray("text/html"), {}, "  \n{\"a\":1}", ResponseOutcome::accepted, ""},
        {"2xx array without content type", 200, {}, {}, "[1]", ResponseOutcome::accepted, ""},
        {"2xx bare null", 200, QByteArray("text/plain"), {}, " null ", ResponseOutcome::accepted, ""},
        {"2xx anything else", 200, QByteArray("text/plain"), {}, "ok", ResponseOutcome::plain, "：接口返回格式异常"},
        {"302 to the sign-on path", 302, {}, QByteArray("https://sso.test/cas/login?service=x"), "", ResponseOutcome::expired, "：登录态已失效"},
        {"301 to the identity host", 301, {}, QByteArray("https://authserver.kvu.example/other"), "", ResponseOutcome::expired, "：登录态已失效"},
        {"307 to the realm", 307, {}, QByteArray("/auth/realms/kvu/x"), "", ResponseOutcome::expired, "：登录态已失效"},
        {"303 location with login words", 303, {}, QByteArray("/index?reason=未登录"), "", ResponseOutcome::expired, "：登录态已失效"},
        {"308 body with login words", 308, {}, QByteArray("/a"), "请先登录", ResponseOutcome::expired, "：登录态已失效"},
        {"302 to an ordinary page", 302, {}, QByteArray("https://jw.kvu.test/home"), "", ResponseOutcome::plain, "：接口发生未预期跳转"},
        {"302 without a location", 302, {}, {}, "", ResponseOutcome::plain, "：接口发生未预期跳转"},
        {"401", 401, json, {}, "{}", ResponseOutcome::expired, "：登录态已失效"},
        {"403", 403, {}, {}, "", ResponseOutcome::expired, "：登录态已失效"},
        {"901", 901, json, {}, "{}", ResponseOutcome::expired, "：服务端拒绝了当前会话"},
        {"500", 500, json, {}, "{}", ResponseOutcome::plain, "：请求失败"},
        {"304 is not a redirect", 304, {}, QByteArray("https://sso.test/cas/login"), "", ResponseOutcome::plain, "：请求失败"},
        {"404", 404, {}, {}, "未登录", ResponseOutcome::plain, "：请求失败"},
        {"1xx", 101, {}, {}, "", ResponseOutcome::plain, "：请求失败"},
    };
    for (const Row& row : rows) {
        const Verdict v = judge(QString::fromUtf8(row.body), response(row.status, row.contentType, row.location));
        EXPECT_EQ(v.outcome, row.outcome) << row.name;
        // An accepted row has an empty message, so comparing it with the label plus an empty
        // sentence would fail.
        if (row.outcome != ResponseOutcome::accepted) {
            EXPECT_EQ(v.message, QStringLiteral("教务网成绩接口") + QString::fromUtf8(row.sentence)) << row.name;
        }
    }
}

TEST(ValidateResponse, DetailLinesAndLogLine)
{
    // Must exist before judge runs, or the line logged during validation would not be captured.
    DiagnosticCapture log;
    const Verdict v = judge(QStringLiteral("<html><body>维护</body></html>"),
                            response(302, std::nullopt, QByteArray("https://jw.kvu.test/home?ticket=ST-7")));
    // Comparing the whole text fixes the order of the lines as well as their wording. Both URLs
    // lose their query, and the absent Content-Type is shown as <缺失>. The length counts QString
    // units, not UTF-8 bytes: 12 for the opening tags, 2 for 维护 and 14 for the closing tags give
    // 28.
    EXPECT_EQ(v.details, QStringLiteral("接口：教务网成绩接口\n"
                                        "请求：https://jw.kvu.test/cj\n"
                                        "HTTP 状态码：302\n"
                                        "Content-Type：<缺失>\n"
                                        "Location：https://jw.kvu.test/home\n"
                                        "执行过重新登录：否\n"
                                        "执行过重试：否\n"
                                        "响应摘要：<HTML响应；长度=28>"));
    // ASSERT ends the test here if nothing was captured, since calling first() on an empty list is
    // invalid.
    ASSERT_EQ(log.records.size(), 1);
    const DiagnosticLogEvent& line = log.records.first();
    EXPECT_EQ(line.operation, QStringLiteral("httpResponse"));
    EXPECT_EQ(line.level, VelkaroLogLevel::warning);
    EXPECT_EQ(line.statusCode, 302);
    EXPECT_EQ(line.message, QStringLiteral("响应摘要：<HTML响应；长度=28>"));

    // A 2xx that is then rejected for its body is logged at info.
    judge(QStringLiteral("ok"), response(200, QByteArray("text/plain")));
    EXPECT_EQ(log.records.last().level, VelkaroLogLevel::info);
}

TEST(ResponseSummary, DescribesWithoutCopying)
{
    struct Row {
        const char* body;
        const char* summary;
    };
    // Lengths are taken after trimming, so the padded HTML row gives 14, and a JSON string is
    // counted without its quotes. Object fields are all counted, but only recognised names are
    // listed, in alphabetical order: rows, x and msg give a count of 3 and the list msg,rows.
    const Row rows[] = {
        {"", "<空响应>"},
        {"   ", "<空响应>"},
        {"[1, 2]", "<JSON数组；条目数=2>"},
        {R"({"data": 1, "code": 0})", "<JSON对象；字段数=2；常见字段=code,data>"},
        {R"({"rows":[],"x":1,"msg":"secret"})", "<JSON对象；字段数=3；常见字段=msg,rows>"},
        {R"({"a":1})", "<JSON对象；字段数=1；常见字段=无>"},
        {R"("密码")", "<JSON字符串；长度=2>"},
        {"3", "<JSON标量；类型=int>"},
        {"2.5", "<JSON标量；类型=double>"},
        {"true", "<JSON标量；类型=bool>"},
        {"null", "<JSON标量；类型=Null>"},
        {"  <html>x</html> ", "<HTML响应；长度=14>"},
        {"password=hunter2", "<文本响应；长度=16>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(responseSummary(QString::fromUtf8(row.body)), QString::fromUtf8(row.summary)) << row.body;
}

TEST(JsonAuthenticationFailure, CodesWordsAndNestedKickout)
{
    struct Row {
        const char* json;
        bool expected;
    };
    // The wording token 无效 counts only alongside a failure sign: with code 200 it needs success to
    // be false. A false success with unrelated wording is not enough either. A kickout flag is
    // found inside a data or result object but not inside an array, and it may be a string or a
    // fraction such as 1.7.
    const Row rows[] = {
        {R"({"code":200,"msg":"token 无效","success":false})", true},
        {R"({"code":200,"msg":"token 无效"})", false},
        {R"({"code":500,"message":"登录过期"})", true},
        {R"({"status":"401"})", true},
        {R"({"code":403})", true},
        {R"({"kickout":"1"})", true},
        {R"({"data":{"kickout":"1"}})", true},
        {R"({"result":{"kickout":1.7}})", true},
        {R"({"data":{"kickout":0}})", false},
        {R"({"data":[{"kickout":1}]})", false},
        {R"({"success":false,"msg":"参数错误"})", false},
        {R"({})", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(jsonIndicatesAuthenticationFailure(Json::parse(row.json)), row.expected) << row.json;
}

TEST(LocationAuthenticationFailure, UsesTheDeploymentIdentityHost)
{
    EXPECT_FALSE(locationIndicatesAuthenticationFailure(std::nullopt));
    // Saved so that later tests in the same process see the original host. The EXPECT checks below
    // carry on after a failure, so the restoring call is still reached; an ASSERT would return
    // before it.
    const QString before = KvuHosts::identityHost();
    KvuHosts::setIdentityHost(QStringLiteral("sso.example.test"));
    // The configured host is lower case and the URL has SSO in capitals, so the match must ignore
    // case.
    EXPECT_TRUE(locationIndicatesAuthenticationFailure(QStringLiteral("https://SSO.example.test/x")));
    EXPECT_FALSE(locationIndicatesAuthenticationFailure(QStringLiteral("https://jw.kvu.test/x")));
    KvuHosts::setIdentityHost(before);
}

TEST(DecodeJson, FailuresSayWhatCameBack)
{
    // Returns the message and details of whatever fn throws, with an expired: prefix marking the
    // login type. Two empty strings mean that nothing was thrown.
    auto failure = [](auto&& fn) -> std::pair<QString, QString> {
        try {
            fn();
        } catch (const LoginExpiredException& e) {
            return {QStringLiteral("expired:") + e.message(), e.details().value_or(QString())};
        } catch (const ExceptionWithMessage& e) {
            return {e.message(), e.details().value_or(QString())};
        }
        return {};
    };
    const QString label = QStringLiteral("作业接口");

    EXPECT_EQ(failure([&] { decodeJsonValue(QStringLiteral(" "), label); }).first, QStringLiteral("作业接口；无法解析 JSON：响应为空"));
    // Both HTML bodies fail to decode, but the one with sign-on wording is reported as an expired
    // login, while the maintenance page below is a plain failure.
    EXPECT_EQ(failure([&] { decodeJsonValue(QStringLiteral("<html>统一身份认证</html>"), label); }).first,
              QStringLiteral("expired:作业接口；登录态已失效，返回了 HTML 登录页"));
    const auto html = failure([&] { decodeJsonValue(QStringLiteral("<html>维护</html>"), label); });
    EXPECT_EQ(html.first, QStringLiteral("作业接口；无法解析 JSON：返回了 HTML"));
    EXPECT_EQ(html.second, QStringLiteral("响应摘要：<HTML响应；长度=15>"));

    // The closing brace is missing, so parsing fails. Only the start and end of the details are
    // compared, leaving the parser's own wording free to vary, and the last check makes sure that
    // the body's value does not leak through it.
    const auto bad = failure([&] { decodeJsonValue(QStringLiteral("{\"password\":\"hunter2\""), label); });
    EXPECT_EQ(bad.first, QStringLiteral("作业接口；JSON 格式错误"));
    EXPECT_TRUE(bad.second.startsWith(QStringLiteral("原始异常类型：FormatException\n原始异常消息：")));
    EXPECT_TRUE(bad.second.endsWith(QStringLiteral("\n响应摘要：<文本响应；长度=21>")));
    EXPECT_FALSE(bad.second.contains(QStringLiteral("hunter2")));

    const auto notMap = failure([&] { decodeJsonMap(QStringLiteral("[1]"), label); });
    EXPECT_EQ(notMap.first, QStringLiteral("作业接口；JSON 顶层应为对象"));
    EXPECT_EQ(notMap.second, QStringLiteral("实际类型：List\n响应摘要：<JSON数组；条目数=1>"));
    EXPECT_EQ(failure([&] { decodeJsonList(QStringLiteral("{}"), label); }).first, QStringLiteral("作业接口；JSON 顶层应为数组"));

    EXPECT_EQ(decodeJsonMap(QStringLiteral("{\"a\":1}"), label)["a"], 1);
    EXPECT_EQ(decodeJsonList(QStringLiteral("[1,2]"), label).size(), 2u);
    // A literal null is a valid decoded value, unlike the blank text above, which throws.
    EXPECT_TRUE(decodeJsonValue(QStringLiteral("null"), label).is_null());
}
