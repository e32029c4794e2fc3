/*
 * Pins the exact text that comes out of the diagnostic sanitizer. Most tests hand a table of input
 * and expected output to expectTable, which runs each row through the complete
 * sanitizeDiagnosticText, so several rules can act on one row. Locations and URIs also have entry
 * points of their own, which are called directly. The last test repeats the masking on very long
 * inputs under a time limit.
 */
#include "utils/diagnostic_sanitizer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <vector>

namespace {

struct Case {
    const char* input;
    const char* expected;
};

// The whole result is compared, so a row also fails when text around the mask changes. A failing
// row does not stop the rows after it.
void expectTable(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeDiagnosticText(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

}  // namespace

TEST(DiagnosticSanitizerTest, PersonalJsonMembers)
{
    // Numbers, null and booleans get a quoted mask, so 95.5 turns into a string. An escaped quote
    // does not end a value: a\"b is masked as one. The key has to match as a whole, ignoring case:
    // "Name" is masked, "username" is not.
    expectTable({
        {R"({"xm": "张三", "age": 20})", R"({"xm": "<已隐藏>", "age": 20})"},
        {R"({"score":95.5})", R"({"score":"<已隐藏>"})"},
        {R"({"Name" : "Li"})", R"({"Name" : "<已隐藏>"})"},
        {R"({"grade":-3,"x":1})", R"({"grade":"<已隐藏>","x":1})"},
        {R"({"balance":1e5})", R"({"balance":"<已隐藏>"e5})"},
        {R"({"account":null,"studentName":TRUE})", R"({"account":"<已隐藏>","studentName":"<已隐藏>"})"},
        {R"({"xm":"a\"b","k":1})", R"({"xm":"<已隐藏>","k":1})"},
        // No unescaped closing quote: the value runs to the last (escaped) quote of the text.
        {R"({"xm":"a\"b\"c)", R"({"xm":"<已隐藏>"c)"},
        // No quote at all after the value's opening quote: nothing matches here.
        {R"({"xm":"abc)", R"({"xm":"abc)"},
        {R"({"xm":[1]})", R"({"xm":[1]})"},
        {R"({"username":"u"})", R"({"username":"u"})"},
    });
}

TEST(DiagnosticSanitizerTest, LabelledFields)
{
    // The label, the separator and the blanks before the value stay as written. The value runs to
    // a terminator such as a comma, semicolon, bar or closing bracket, and blanks before that
    // terminator belong to it: "abc | next" becomes the mask followed directly by "| next".
    expectTable({
        {"成绩：92", "成绩：<已隐藏>"},
        {"score=88, credit=3", "score=<已隐藏>, credit=3"},
        {"姓名: 张三；学号=2021", "姓名: <已隐藏>；学号=<已隐藏>"},
        {"校园卡账号 = abc | next", "校园卡账号 = <已隐藏>| next"},
        {"课程名称:高等数学}", "课程名称:<已隐藏>}"},
        {"courseName=x]y", "courseName=<已隐藏>]y"},
        // A blank after the separator and then a terminator: the blank itself is the masked value.
        {"成绩: ,x", "成绩:<已隐藏>,x"},
        {"成绩\u3000：\u3000优", "成绩\u3000：\u3000<已隐藏>"},
    });
}

TEST(DiagnosticSanitizerTest, HeadersAndSecretParameters)
{
    // Here the separator is rewritten to a plain "=" whatever stood there. A Cookie or
    // Authorization value may contain blanks and semicolons, so it runs on to the bar or line
    // break, whereas a parameter such as password or TOKEN ends at the first blank, comma or
    // semicolon. An "&" does not end it, so "&service=x" vanishes together with the ticket.
    expectTable({
        {"Cookie: JSESSIONID=abc; route=1 | status=200", "Cookie=<已隐藏>| status=200"},
        {"set-cookie=a=b", "set-cookie=<已隐藏>"},
        {"Authorization: Bearer xyz\nnext", "Authorization=<已隐藏>\\nnext"},
        {"Proxy-Authorization:Basic Zm9v", "Proxy-Authorization=<已隐藏>"},
        {"errorCode: 5", "errorCode=<已隐藏>"},
        {"ticket=ST-123-abc&service=x, next", "ticket=<已隐藏>, next"},
        {"password = hunter2 ok", "password=<已隐藏> ok"},
        {"TOKEN:abc;x", "TOKEN=<已隐藏>;x"},
        {"synjones-auth=bearer", "synjones-auth=<已隐藏>"},
        {"iPlanetDirectoryPro=AQIC", "iPlanetDirectoryPro=<已隐藏>"},
        {"jsessionid:9F", "jsessionid=<已隐藏>"},
        {"session", "session"},
    });
}

TEST(DiagnosticSanitizerTest, Addresses)
{
    // User info, query and fragment are dropped, the host is lowercased, a port that is the
    // scheme's default disappears and an empty path becomes "/". An address whose port is not a
    // number is replaced as a whole.
    expectTable({
        {"GET https://user:pw@Example.COM:8443/a/b?q=1#frag done", "GET https://example.com:8443/a/b done"},
        {"https://example.com", "https://example.com/"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"http://example.com:80/x http://example.com:8080/x", "http://example.com/x http://example.com:8080/x"},
        {"http://h/x|y", "http://h/x|y"},
        {"https://h/login?ticket=ST-1&a=b c", "https://h/login c"},
        {"see http://host:abc/x now", "see <已隐藏 URL> now"},
        {"http://[::1]:8080/p", "http://[::1]:8080/p"},
        {"HTTP://example.com/x", "HTTP://example.com/x"},
    });
    // With neither scheme nor host, the two slashes of the empty authority precede the path
    // "/a/b", hence three.
    EXPECT_EQ(sanitizeDiagnosticLocation(QStringLiteral("/a/b?x=1")), QStringLiteral("///a/b"));
    EXPECT_EQ(sanitizeDiagnosticLocation(QStringLiteral("http://[")), QStringLiteral("<无效 Location>"));
    EXPECT_EQ(sanitizeDiagnosticLocation(QStringLiteral("https://A.b/c?d#e")), QStringLiteral("https://a.b/c"));
    EXPECT_EQ(sanitizeDiagnosticUri(QUrl(QStringLiteral("https://x.org:443"))), QStringLiteral("https://x.org/"));
}

TEST(DiagnosticSanitizerTest, AccountNumbersAndLineBreaks)
{
    // The length of the complete digit run decides: 8 and 12 digits are masked, 7 and 13 are not,
    // so a timestamp in milliseconds survives while a compact date does not. A carriage return
    // becomes a blank and a line feed the two characters "\n".
    expectTable({
        {"date 20261213 end", "date <账号已隐藏> end"},
        {"id 202112345678", "id <账号已隐藏>"},
        {"ts 1772414130123", "ts 1772414130123"},
        {"n 1234567", "n 1234567"},
        {"a12345678b", "a<账号已隐藏>b"},
        {"１２３４５６７８９", "１２３４５６７８９"},
        {"line1\r\nline2\nline3", "line1 \\nline2\\nline3"},
        {"", ""},
    });
}

// Long hostile input must be masked exactly as a short one is, and quickly: a rule that gives up
// at the engine's backtracking limit would leave the secret in.
TEST(DiagnosticSanitizerTest, LongInputStillMaskedQuickly)
{
    const QString backslashes(10000, u'\\');
    const QString quotes(10000, u'"');
    const QString digits(10000, u'7');
    struct LongCase {
        QString input;
        QString expected;
    };
    // The backslashes pair up, so the quote after 10000 of them is a real closing quote and the
    // value is masked; without that quote the text must come back unchanged. Of the 10000 quotes
    // the first two form an empty string, leaving 9998 behind the mask. Of the 10000 blanks the
    // last one counts as the value, leaving 9999 in front.
    const std::vector<LongCase> cases = {
        {QStringLiteral("{\"xm\":\"") + backslashes, QStringLiteral("{\"xm\":\"") + backslashes},
        {QStringLiteral("{\"xm\":\"") + backslashes + QStringLiteral("\" password=1"),
         QStringLiteral("{\"xm\":\"<已隐藏>\" password=<已隐藏>")},
        {QStringLiteral("{\"xm\":") + quotes, QStringLiteral("{\"xm\":\"<已隐藏>\"") + QString(9998, u'"')},
        {QStringLiteral("token=") + backslashes + QStringLiteral(" 12345678"),
         QStringLiteral("token=<已隐藏> <账号已隐藏>")},
        {digits + QStringLiteral(" 20240305"), digits + QStringLiteral(" <账号已隐藏>")},
        {QStringLiteral("成绩:") + QString(10000, u' ') + QStringLiteral(","),
         QStringLiteral("成绩:") + QString(9999, u' ') + QStringLiteral("<已隐藏>,")},
        {QStringLiteral("cookie:") + QString(10000, u'\n'), QStringLiteral("cookie:") + QString(10000, u'\n').replace(
                                                                 QStringLiteral("\n"), QStringLiteral("\\n"))},
    };
    QElapsedTimer timer;
    timer.start();
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeDiagnosticText(c.input), c.expected) << c.input.left(40).toStdString();
    }
    // Generous bound: only a runaway (exponential or quadratic) rule could come near it.
    EXPECT_LT(timer.elapsed(), 2000);
}
