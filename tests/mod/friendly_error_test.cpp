/*
 * Checks which sentence FriendlyError::shortText shows for a failure. A table of raw texts runs
 * through one loop, each wrapped in a FailureText with the same fallback. A second test passes in
 * null failures, a thrown exception and a plain std::runtime_error.
 */
#include "common/qt_print.h"

#include "http/kvuServices/exceptions.h"
#include "mod/friendly_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
const QString kFallback = QStringLiteral("登录没成功，请稍后重试");
// The rows join a short part and its details with this mark, so a keyword behind it must not
// change the sentence.
const QString kDetailMark = QStringLiteral("\n<<<VELKARO_ERROR_DETAIL>>>\n");
} // namespace

TEST(FriendlyError, SentencesFirstHitWins)
{
    // A null expected stands for the shortened form, which the loop builds itself.
    struct Row {
        QString error;
        const char* expected;
    };
    // Where two keywords meet, the order of the checks decides: the row with both a timeout and
    // HTTP 401 expects the account sentence, not the timeout one.
    const Row rows[] = {
        {QStringLiteral("统一身份认证：用户名或密码错误"), "账号或密码不对，请检查后重试"},
        {QStringLiteral("请求超时，HTTP 401"), "账号或密码不对，请检查后重试"},
        {QStringLiteral("Exception: Invalid TICKET"), "登录状态已失效，请重新登录"},
        {QStringLiteral("SocketException: Connection refused, host: jw"), "连不上学校服务器，请检查网络后重试"},
        {QStringLiteral("Failed host lookup: 'jw.kvu.test'"), "连不上学校服务器，请检查网络后重试"},
        {QStringLiteral("TimeoutException: 教务网 响应超时"), "网络超时，请稍后重试"},
        {QStringLiteral("HTTP 503 Service Unavailable"), "学校服务器暂时不可用，请稍后再试"},
        {QStringLiteral("FormatException: Unexpected character"), "服务器返回的内容看不懂，可能是学校接口变了"},
        // Only the first line of the short part is read: keywords in the details do not count.
        {QStringLiteral("教务网：维护中") + kDetailMark + QStringLiteral("HTTP 状态码：401"), "教务网：维护中"},
        {QStringLiteral("第一行\n第二行 timeout"), "第一行"},
        // Nested sign-on labels: the login prefix goes, no keyword remains.
        {QStringLiteral("无法登录统一身份认证：统一身份认证：请求失败") + kDetailMark + QStringLiteral("原始异常类型：LoginException"),
         "统一身份认证：请求失败"},
        {QStringLiteral("ExceptionWithMessage: 无法登录教务网: 教务网：请求失败"), "教务网：请求失败"},
        {QString(50, QChar(u'字')), nullptr},
        {QStringLiteral("   "), "登录没成功，请稍后重试"},
    };
    for (const Row& row : rows) {
        // 50 characters go in and 42 plus one ellipsis come out.
        const QString expected = row.expected ? QString::fromUtf8(row.expected) : QString(42, QChar(u'字')) + QStringLiteral("…");
        EXPECT_EQ(FriendlyError::shortText(FailureText(row.error), kFallback), expected) << row.error.toStdString();
    }
}

TEST(FriendlyError, NullAndThrownFailures)
{
    EXPECT_EQ(FriendlyError::shortText(FailureText(), QStringLiteral("复制没成功，请稍后重试")), QStringLiteral("复制没成功，请稍后重试"));
    EXPECT_EQ(FriendlyError::shortText(std::exception_ptr(), kFallback), kFallback);
    EXPECT_EQ(FriendlyError::shortText(std::make_exception_ptr(requestTimeout()), kFallback), QStringLiteral("网络超时，请稍后重试"));
    // Text without a keyword is shown as it stands; the fallback is not used.
    EXPECT_EQ(FriendlyError::shortText(std::runtime_error("disk full"), kFallback), QStringLiteral("disk full"));
    // A degraded text keeps its marker at the front, which still carries no keyword.
    EXPECT_TRUE(FriendlyError::shortText(degradedRefreshText(QStringLiteral("作业：使用缓存")), kFallback)
                    .startsWith(QStringLiteral("<<<VELKARO_DEGRADED>>>")));
}
