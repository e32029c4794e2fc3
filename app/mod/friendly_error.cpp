/*
 * Reduces a failure to one short sentence for the user. Each shortText overload first gets the
 * failure's text, passes it through clean, and lets friendly choose the answer. That goes from the
 * caller's fallback for an empty text, over the keyword table and the network failure kinds, to
 * the cleaned text itself, cut to length.
 */
#include "mod/friendly_error.h"

#include "http/kvuServices/exceptions.h"
#include "http/network_failure_text.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

namespace {

struct Sentence {
    QString text;
    QStringList keywords;
};

// Order matters, since the first sentence with a matching keyword wins: a text with both "ticket"
// and "timeout" is answered with the expired login, not the timeout. The table is built once, on
// the first call.
const QList<Sentence>& sentences()
{
    static const QList<Sentence> table{
        {QStringLiteral("账号或密码不对，请检查后重试"),
         {QStringLiteral("用户名或密码"), QStringLiteral("密码错误"), QStringLiteral("账号或密码"),
          QStringLiteral("incorrect"), QStringLiteral("unauthorized"), QStringLiteral("401"),
          QStringLiteral("身份认证凭据无效")}},
        {QStringLiteral("登录状态已失效，请重新登录"),
         {QStringLiteral("ticket"), QStringLiteral("登录态失效"), QStringLiteral("未获得 cas"),
          QStringLiteral("session"), QStringLiteral("未登录")}},
        {QStringLiteral("连不上学校服务器，请检查网络后重试"),
         {QStringLiteral("socketexception"), QStringLiteral("failed host lookup"), QStringLiteral("connection refused"),
          QStringLiteral("connection reset"), QStringLiteral("network is unreachable"), QStringLiteral("连不上"),
          QStringLiteral("无法连接")}},
        {QStringLiteral("网络超时，请稍后重试"),
         {QStringLiteral("timeout"), QStringLiteral("timed out"), QStringLiteral("超时")}},
        {QStringLiteral("学校服务器暂时不可用，请稍后再试"),
         {QStringLiteral("503"), QStringLiteral("502"), QStringLiteral("500"), QStringLiteral("bad gateway"),
          QStringLiteral("service unavailable"), QStringLiteral("服务器繁忙")}},
        {QStringLiteral("服务器返回的内容看不懂，可能是学校接口变了"),
         {QStringLiteral("formatexception"), QStringLiteral("json"), QStringLiteral("解析失败"),
          QStringLiteral("unexpected character")}},
    };
    return table;
}

QString friendly(const QString& cleaned, const QString& fallback)
{
    if (cleaned.isEmpty())
        return fallback;
    // Used for the keyword search only, which ignores case by lowering both sides; the later steps
    // get the text in its own case.
    const QString lower = cleaned.toLower();
    for (const Sentence& sentence : sentences())
        for (const QString& keyword : sentence.keywords)
            if (lower.contains(keyword.toLower()))
                return sentence.text;
    // A failure of the transport that no word of the table names (a line dropped before the
    // reply, a failed handshake) is told in the program's words, never in the transport's with
    // its address.
    if (const std::optional<NetworkFailureKind> kind = NetworkFailureText::kindOfText(cleaned))
        return NetworkFailureText::sentence(*kind);
    return FriendlyError::truncate(cleaned);
}

} // namespace

QString FriendlyError::clean(const FailureText& text)
{
    if (!text)
        return QString();
    // An absent text has already returned as empty, which makes friendly use the fallback. From
    // here the text is cut at the detail marker and at the first line feed, whichever comes
    // earlier, so keywords in the detail part cannot match.
    QString line = *text;
    const qsizetype detail = line.indexOf(kErrorDetailMarker);
    if (detail >= 0)
        line.truncate(detail);
    const qsizetype feed = line.indexOf(QLatin1Char('\n'));
    if (feed >= 0)
        line.truncate(feed);
    static const QRegularExpression typeLabel(QStringLiteral(R"(^(Exception|LoginException|ExceptionWithMessage):\s*)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression loginPrefix(QStringLiteral("^无法登录[^：:]*[：:]\\s*"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    // The type label must go first, because both patterns match only at the start.
    // "LoginException: 无法登录（x）：密码错误" loses its label, then its prefix, and leaves "密码错误".
    line.remove(typeLabel);
    line.remove(loginPrefix);
    return line.trimmed();
}

QString FriendlyError::truncate(const QString& text)
{
    // The size counts UTF-16 units. A text of 42 stays whole; one of 50 becomes 42 plus the
    // ellipsis.
    return text.size() > 42 ? text.left(42) + QStringLiteral("…") : text;
}

QString FriendlyError::shortText(const FailureText& error, const QString& fallback)
{
    return friendly(clean(error), fallback);
}

QString FriendlyError::shortText(const std::exception_ptr& error, const QString& fallback)
{
    // A null pointer holds no exception to read, so it counts as an empty text and gives the
    // fallback.
    return friendly(error ? clean(errorTextForm(error)) : QString(), fallback);
}

QString FriendlyError::shortText(const std::exception& error, const QString& fallback)
{
    return friendly(clean(failureTextForm(error)), fallback);
}
