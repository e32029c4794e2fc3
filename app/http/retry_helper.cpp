/*
 * Decides on a re-login by the failure's type first and by its text second. The exception overload
 * answers at once for an expired session and passes the text form of any other failure to the
 * string overload.
 */
#include "http/retry_helper.h"

#include "http/described_error.h"
#include "http/kvuServices/exceptions.h"

namespace {

// Phrases must be in lower case, as they are sought in lower-cased text: "SocketException:
// Connection refused" matches through "socketexception".
const QStringList& retryPhrases()
{
    static const QStringList phrases{
        QStringLiteral("connection closed"), QStringLiteral("httpexception"), QStringLiteral("网络错误"),
        QStringLiteral("未登录"),            QStringLiteral("超时"),          QStringLiteral("timeout"),
        QStringLiteral("type 'null'"),       QStringLiteral("socketexception"), QStringLiteral("无法获取session"),
        QStringLiteral("会话已过期"),
    };
    return phrases;
}

} // namespace

bool shouldRetryAfterLogin(const QString& errorText, const QStringList& extraPhrases)
{
    const QString lower = errorText.toLower();
    for (const QString& phrase : retryPhrases())
        if (lower.contains(phrase))
            return true;
    for (const QString& phrase : extraPhrases)
        if (lower.contains(phrase))
            return true;
    return false;
}

bool shouldRetryAfterLogin(const std::exception_ptr& error, const QStringList& extraPhrases)
{
    // Rethrowing a null exception_ptr is undefined, so null must leave here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const SessionExpiredException&) {
        return true;
    } catch (...) {
    }
    return shouldRetryAfterLogin(errorTextForm(error), extraPhrases);
}
