/*
 * Pins down how failures become text: what is hidden in a string, how the short, detailed and
 * degraded forms are cut from one text, and how exceptionFrom turns a caught exception into a
 * labelled one. The first tests feed literal strings to the text functions. The later ones wrap
 * exceptions in an exception_ptr, convert them and read message and details. Where a
 * DiagnosticCapture is held, it shows that a conversion writes one record.
 */
#include "qt_print.h"
#include "diagnostic_capture.h"

#include "http/kvuServices/exceptions.h"
#include "http/platform_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Separates the short sentence from the details, and stands on a line of its own.
const QString kDetail = QStringLiteral("\n<<<VELKARO_ERROR_DETAIL>>>\n");
// Counts as a mark only at the very start of a text.
const QString kDegraded = QStringLiteral("<<<VELKARO_DEGRADED>>>");

// Lets an exception of another class pass through, which fails the calling test. The pointer must
// not be null, as rethrowing a null one is undefined. The result is a copy of the
// ExceptionWithMessage part, so a derived class is lost.
ExceptionWithMessage converted(const std::exception_ptr& result)
{
    try {
        std::rethrow_exception(result);
    } catch (const ExceptionWithMessage& e) {
        return e;
    }
}

} // namespace

TEST(RedactSensitive, HidesSecretsAndQueries)
{
    struct Row {
        const char* input;
        const char* expected;
    };
    // Whichever separator was written, ":" or " = ", the result has "=". An address is taken apart
    // and written anew, so port 80 goes from http while 8443 stays, and 中 becomes %E4%B8%AD. One
    // that cannot be parsed, like the unclosed bracket, is hidden whole.
    const Row rows[] = {
        // A header rule takes the whole rest of the line and keeps the name as written.
        {"Set-Cookie: JSESSIONID=abc; Path=/", "Set-Cookie=<已隐藏>"},
        {"Authorization: Bearer abc.def\nnext line", "Authorization=<已隐藏>\nnext line"},
        {"proxy-authorization = Basic xyz", "proxy-authorization=<已隐藏>"},
        {"cookie=a=1; b=2\r\nok", "cookie=<已隐藏>\r\nok"},
        // A value rule ends at ";", "," or white space.
        {"token=abc,x", "token=<已隐藏>,x"},
        {"PASSWORD: hunter2 and more", "PASSWORD=<已隐藏> and more"},
        {"ticket=ST-1-abc;jsessionid=9", "ticket=<已隐藏>;jsessionid=<已隐藏>"},
        {"iPlanetDirectoryPro=AQIC5; synjones-auth:bearer", "iPlanetDirectoryPro=<已隐藏>; synjones-auth=<已隐藏>"},
        // Addresses lose user information, query and fragment; the scheme's own port goes too.
        {"GET https://user:pw@jw.kvu.test:8443/a/b?ticket=ST-1#frag done", "GET https://jw.kvu.test:8443/a/b done"},
        {"see http://x.test:80/p?q=1", "see http://x.test/p"},
        {"bad http://[::1 here", "bad <已隐藏 URL> here"},
        // Full-width punctuation of a failure text ends a value and an address; what follows stays.
        {"教务网登录态失效；HTTP 302；Location https://jw.kvu.test/jwglxt/x.html?ticket=ST-9-abc；响应摘要：<空响应>",
         "教务网登录态失效；HTTP 302；Location https://jw.kvu.test/jwglxt/x.html；响应摘要：<空响应>"},
        {"地址（https://x.test/p?token=t1）。下一句", "地址（https://x.test/p）。下一句"},
        {"Location http://x.test/中文路径?q=1，其后", "Location http://x.test/%E4%B8%AD%E6%96%87%E8%B7%AF%E5%BE%84，其后"},
        {"no secrets here", "no secrets here"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(redactSensitive(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected)) << row.input;
}

TEST(SanitizedRequestUri, KeepsSchemeHostExplicitPortAndPath)
{
    EXPECT_EQ(sanitizedRequestUri(std::nullopt), QStringLiteral("<未知 URI>"));
    EXPECT_EQ(sanitizedRequestUri(QUrl(QStringLiteral("https://a:b@host.test/x/y?ticket=1#f"))),
              QStringLiteral("https://host.test/x/y"));
    // Without a path nothing is added, not even a slash.
    EXPECT_EQ(sanitizedRequestUri(QUrl(QStringLiteral("http://host.test:8080"))), QStringLiteral("http://host.test:8080"));
    // An address without scheme and host is reduced to its path.
    EXPECT_EQ(sanitizedRequestUri(QUrl(QStringLiteral("/cas/login?service=x"))), QStringLiteral("/cas/login"));
}

TEST(FailureTexts, ShortDetailedAndDegradedForms)
{
    // An absent text and a null exception pointer both give the fallback sentence, so callers need
    // no test of their own.
    EXPECT_EQ(shortErrorText(FailureText()), QStringLiteral("未知错误"));
    EXPECT_EQ(shortErrorText(std::exception_ptr()), QStringLiteral("未知错误"));
    // The leading mark goes, the text is cut at the detail separator, and the rest is trimmed.
    EXPECT_EQ(shortErrorText(kDegraded + QStringLiteral("  作业：使用缓存 ") + kDetail + QStringLiteral("x")),
              QStringLiteral("作业：使用缓存"));
    EXPECT_EQ(detailedErrorText(QStringLiteral("A") + kDetail + QStringLiteral("  B  ")), QStringLiteral("B"));
    // Without a separator the detailed form falls back to the whole text, trimmed.
    EXPECT_EQ(detailedErrorText(QStringLiteral("  只有短句 ")), QStringLiteral("只有短句"));
    EXPECT_EQ(detailedErrorText(FailureText()), QStringLiteral("未知错误"));

    EXPECT_TRUE(isDegradedRefreshText(kDegraded + QStringLiteral("x")));
    EXPECT_FALSE(isDegradedRefreshText(QStringLiteral("x") + kDegraded));
    EXPECT_FALSE(isDegradedRefreshText(FailureText()));

    EXPECT_EQ(degradedRefreshText(QStringLiteral("作业：使用缓存，3 条")), kDegraded + QStringLiteral("作业：使用缓存，3 条"));
    // Empty details count as none, so no separator is left dangling.
    EXPECT_EQ(degradedRefreshText(QStringLiteral("作业：使用缓存，3 条"), QString()),
              kDegraded + QStringLiteral("作业：使用缓存，3 条"));
    // Both parts are redacted, and the separator appears only because there are details.
    EXPECT_EQ(degradedRefreshText(QStringLiteral("m token=abc"), QStringLiteral("cookie: x")),
              kDegraded + QStringLiteral("m token=<已隐藏>") + kDetail + QStringLiteral("cookie=<已隐藏>"));
}

TEST(FailureTexts, TextFormOfTheFamily)
{
    EXPECT_EQ(ExceptionWithMessage(QStringLiteral("甲：乙 password=1"), QString()).textForm(),
              QStringLiteral("甲：乙 password=<已隐藏>"));
    EXPECT_EQ(ExceptionWithMessage(QStringLiteral("甲"), QStringLiteral("d")).textForm(), QStringLiteral("甲") + kDetail + QStringLiteral("d"));
    // The class puts the degraded mark in front of its text by itself, and the short form takes it
    // off again.
    const CachedDataException cached(QStringLiteral("成绩：实时请求失败，已使用缓存"), QStringLiteral("d"));
    EXPECT_TRUE(isDegradedRefreshText(cached));
    EXPECT_EQ(shortErrorText(cached), QStringLiteral("成绩：实时请求失败，已使用缓存"));
    EXPECT_EQ(LoginException(QStringLiteral("密码错误")).textForm(), QStringLiteral("密码错误"));
    EXPECT_EQ(requestTimeout().textForm(), QStringLiteral("TimeoutException: 请求超时"));
}

TEST(ExceptionFrom, AuthenticationExpiredPassesUnchangedButIsLogged)
{
    DiagnosticCapture log;
    const auto original = std::make_exception_ptr(LoginExpiredException(QStringLiteral("教务网：登录态已失效")));
    const auto result = exceptionFrom(original, QStringLiteral("教务网成绩接口"), std::nullopt,
                                      QUrl(QStringLiteral("https://jw.kvu.test/cjcx?ticket=ST-9")));
    // Equal exception pointers refer to the same exception object, so it was neither copied nor
    // wrapped and can still be caught by its own class.
    EXPECT_EQ(result, original);
    ASSERT_EQ(log.withOperation(QStringLiteral("exception")).size(), 1);
    const DiagnosticLogEvent line = log.records.first();
    EXPECT_EQ(line.module, QStringLiteral("教务网成绩接口"));
    EXPECT_EQ(line.level, VelkaroLogLevel::error);
}

TEST(ExceptionFrom, NestsMessagesAndKeepsInnerDetailsLast)
{
    DiagnosticCapture log;
    const auto inner = std::make_exception_ptr(
        ExceptionWithMessage(QStringLiteral("教务网成绩接口：接口返回空响应"), QStringLiteral("接口：教务网成绩接口\nHTTP 状态码：200")));
    // The two flags at the end say whether a new login and a retry took place, and become the 是
    // and 否 lines of the details.
    const ExceptionWithMessage e = converted(exceptionFrom(inner, QStringLiteral("教务网成绩接口"), QStringLiteral("#0 stack"),
                                                           QUrl(QStringLiteral("https://jw.kvu.test/cj?x=1")), true, false));
    // The label is put in front even when the inner message already starts with it, hence the
    // doubled text.
    EXPECT_EQ(e.message(), QStringLiteral("教务网成绩接口：教务网成绩接口：接口返回空响应"));
    // The inner details occur twice: once inside the original message, which is the full text form
    // with its separator, and once more at the end. The query of the address is gone.
    EXPECT_EQ(*e.details(), QStringLiteral("接口：教务网成绩接口\n"
                                           "请求：https://jw.kvu.test/cj\n"
                                           "原始异常类型：ExceptionWithMessage\n"
                                           "原始异常消息：教务网成绩接口：接口返回空响应\n"
                                           "<<<VELKARO_ERROR_DETAIL>>>\n"
                                           "接口：教务网成绩接口\nHTTP 状态码：200\n"
                                           "执行过重新登录：是\n"
                                           "执行过重试：否\n"
                                           "接口：教务网成绩接口\nHTTP 状态码：200"));
    EXPECT_EQ(e.stackTrace(), QStringLiteral("#0 stack"));
    EXPECT_EQ(log.records.size(), 1);
}

TEST(ExceptionFrom, KindSentenceByClass)
{
    struct Row {
        std::exception_ptr error;
        const char* message;
        const char* typeName;
    };
    const QString label = QStringLiteral("教务网考试接口（请求类型 考试）");
    // An exception of no known class is named Exception, and a thrown value that is no exception
    // at all, such as 42, is named Object. A LoginException is converted like the others, unlike
    // an expired login, which passes unchanged.
    const Row rows[] = {
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection refused"))), "网络连接失败", "SocketException"},
        {std::make_exception_ptr(requestTimeout(QStringLiteral("x：读取响应内容超时"))), "请求超时", "TimeoutException"},
        {std::make_exception_ptr(StateError(QStringLiteral("body read twice"))), "请求状态异常", "StateError"},
        {std::make_exception_ptr(FormatException(QStringLiteral("Unexpected character"))), "返回数据格式异常", "FormatException"},
        {std::make_exception_ptr(HttpException(QStringLiteral("Connection closed"))), "请求失败", "HttpException"},
        {std::make_exception_ptr(LoginException(QStringLiteral("用户名或密码错误"))), "请求失败", "LoginException"},
        {std::make_exception_ptr(std::runtime_error("boom")), "请求失败", "Exception"},
        {std::make_exception_ptr(42), "请求失败", "Object"},
    };
    DiagnosticCapture log;
    for (const Row& row : rows) {
        const ExceptionWithMessage e = converted(exceptionFrom(row.error, label));
        EXPECT_EQ(e.message(), label + QStringLiteral("：") + QString::fromUtf8(row.message)) << row.typeName;
        const QStringList lines = e.details()->split(QLatin1Char('\n'));
        // The six lines are label, request, type, message and the two flags; inner details would
        // add more.
        ASSERT_EQ(lines.size(), 6) << row.typeName;
        EXPECT_EQ(lines[1], QStringLiteral("请求：<未知 URI>"));
        EXPECT_EQ(lines[2], QStringLiteral("原始异常类型：") + QString::fromUtf8(row.typeName));
        // Flags that are not passed count as no.
        EXPECT_EQ(lines[4], QStringLiteral("执行过重新登录：否"));
    }
    // One record for each conversion, whatever the kind of error.
    EXPECT_EQ(log.records.size(), std::size(rows));
}

TEST(ExceptionFrom, SignOnFailureConvertedTwiceNestsLabels)
{
    // The first conversion replaces the message with a general sentence, so the original wording
    // survives only in the details.
    const auto once = exceptionFrom(std::make_exception_ptr(LoginException(QStringLiteral("密码错误 password=abc"))),
                                    QStringLiteral("统一身份认证"));
    const ExceptionWithMessage twice = converted(exceptionFrom(once, QStringLiteral("无法登录统一身份认证")));
    EXPECT_EQ(twice.message(), QStringLiteral("无法登录统一身份认证：统一身份认证：请求失败"));
    // The details of the first conversion close those of the second, so the original cause is
    // found at the end.
    EXPECT_TRUE(twice.details()->endsWith(QStringLiteral("原始异常消息：密码错误 password=<已隐藏>\n执行过重新登录：否\n执行过重试：否")));
    // Searches message and details together, since the password would be in the details if it had
    // slipped through.
    EXPECT_FALSE(twice.textForm().contains(QStringLiteral("abc")));
}
