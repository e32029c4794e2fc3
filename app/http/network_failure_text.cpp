/*
 * Turns an exception into a sentence for the user. `describe` prefers a step's own wording for
 * time-outs and unreadable replies, then the sentence for the failure's kind, then the error's own
 * text, and last the caller's fallback. The kind comes from the exception type or, for socket and
 * HTTP errors, from keywords in the message. `report` does the same and also writes the failure to
 * the diagnostic log.
 */
#include "http/network_failure_text.h"

#include "http/diagnostic_recorder.h"
#include "http/platform_exceptions.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace {

// Keywords of the transport's wording (see transportFailure in http_client.cpp and the reading
// of bodies in http_response.cpp), lower case, in the order they are tried: a proxy's failure
// names the refusal or the time-out too, and a TLS failure may mention the connection.
const QList<QPair<NetworkFailureKind, QStringList>>& keywordTable()
{
    // Keywords must be lower case, because `kindOfText` lowers the text before it compares.
    // `other` has to stay last: "SocketException: Connection refused" contains its keyword too and
    // would otherwise never be read as `refused`.
    static const QList<QPair<NetworkFailureKind, QStringList>> table{
        {NetworkFailureKind::proxy, {QStringLiteral("proxy")}},
        {NetworkFailureKind::tls,
         {QStringLiteral("handshakeexception"), QStringLiteral("handshake"), QStringLiteral("certificate"),
          QStringLiteral("ssl"), QStringLiteral("tls")}},
        {NetworkFailureKind::hostNotFound,
         {QStringLiteral("failed host lookup"), QStringLiteral("host not found"), QStringLiteral("name or service not known")}},
        {NetworkFailureKind::refused, {QStringLiteral("connection refused"), QStringLiteral("errno = 61")}},
        {NetworkFailureKind::closedBeforeHeader, {QStringLiteral("closed before full header")}},
        {NetworkFailureKind::closedDuringBody, {QStringLiteral("closed while receiving data")}},
        {NetworkFailureKind::reset,
         {QStringLiteral("connection reset"), QStringLiteral("reset by peer"), QStringLiteral("remote host closed")}},
        {NetworkFailureKind::timedOut,
         {QStringLiteral("timeoutexception"), QStringLiteral("timed out"), QStringLiteral("timeout")}},
        {NetworkFailureKind::unreachable,
         {QStringLiteral("network is unreachable"), QStringLiteral("network unreachable"), QStringLiteral("no route to host")}},
        {NetworkFailureKind::other, {QStringLiteral("socketexception"), QStringLiteral("httpexception")}},
    };
    return table;
}

bool isLatinLetter(QChar c)
{
    // Plain ASCII ranges, because `QChar::isLetter` is true for Chinese characters as well and
    // would reject the sentences this test should let through.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

std::optional<NetworkFailureKind> NetworkFailureText::kindOfText(const QString& text)
{
    const QString lower = text.toLower();
    // Table order decides, not the position in the text: "timed out after connection reset" gives
    // `reset`, since that row comes before `timedOut`.
    for (const auto& [kind, keywords] : keywordTable()) {
        for (const QString& keyword : keywords) {
            if (lower.contains(keyword)) {
                return kind;
            }
        }
    }
    return std::nullopt;
}

std::optional<NetworkFailureKind> NetworkFailureText::kindOf(const std::exception_ptr& failure)
{
    if (!failure) {
        return std::nullopt;
    }
    // Rethrown to read its type. Time-outs and TLS failures are settled by type alone; socket and
    // HTTP errors are read by keyword and become `other` when none matches. Any other type has no
    // network kind.
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException&) {
        return NetworkFailureKind::timedOut;
    } catch (const HandshakeException&) {
        return NetworkFailureKind::tls;
    } catch (const SocketException& e) {
        return kindOfText(e.message()).value_or(NetworkFailureKind::other);
    } catch (const HttpException& e) {
        return kindOfText(e.message()).value_or(NetworkFailureKind::other);
    } catch (...) {
        return std::nullopt;
    }
}

QString NetworkFailureText::sentence(NetworkFailureKind kind)
{
    // With no `default`, compilers can warn when a new kind lacks a sentence. `other` leaves the
    // switch for the general sentence at the end.
    switch (kind) {
    case NetworkFailureKind::refused:
        return QStringLiteral("对方拒绝了连接，服务可能没开或端口不对");
    case NetworkFailureKind::hostNotFound:
        return QStringLiteral("找不到这个服务器，检查一下地址");
    case NetworkFailureKind::timedOut:
        return QStringLiteral("等了很久没有回应，检查网络后再试");
    case NetworkFailureKind::closedBeforeHeader:
        return QStringLiteral("连接在对方回应前断开了，请稍后再试");
    case NetworkFailureKind::closedDuringBody:
        return QStringLiteral("数据传到一半连接断开了，请稍后再试");
    case NetworkFailureKind::reset:
        return QStringLiteral("连接被对方中途切断了，请稍后再试");
    case NetworkFailureKind::tls:
        return QStringLiteral("加密连接没能建立，检查地址或证书是否有效");
    case NetworkFailureKind::proxy:
        return QStringLiteral("代理服务器连不上或拒绝了请求，检查代理设置");
    case NetworkFailureKind::unreachable:
        return QStringLiteral("网络不通，检查一下网络连接");
    case NetworkFailureKind::other:
        break;
    }
    return QStringLiteral("网络连接出了问题，请稍后再试");
}

QString NetworkFailureText::unreadableReplySentence()
{
    return QStringLiteral("收到的内容格式不对，没能读懂");
}

QString NetworkFailureText::tooLargeReplySentence()
{
    return QStringLiteral("收到的内容太大，没有读取");
}

QString NetworkFailureText::unexpectedSentence()
{
    return QStringLiteral("出了意外的问题，详情已记在诊断日志里");
}

bool NetworkFailureText::isOwnSentence(const QString& text)
{
    // Blank text is refused first, because the loop would find no letter in it and accept it.
    // Digits and punctuation pass: "等待 30 秒" is accepted, "HTTP 错误" is not.
    if (text.trimmed().isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (isLatinLetter(c)) {
            return false;
        }
    }
    return true;
}

QString NetworkFailureText::describe(const std::exception_ptr& failure, const QString& fallback)
{
    if (!failure) {
        return fallback;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException& e) {
        // Every step is given a time-out text of its own ("网盘响应超时", "等待对方回应超时").
        return isOwnSentence(e.message()) ? e.message() : sentence(NetworkFailureKind::timedOut);
    } catch (const FormatException& e) {
        // A message with Latin letters is not shown; it merely helps to choose between the two
        // fixed sentences.
        if (isOwnSentence(e.message())) {
            return e.message();
        }
        // The reader stops a body at its limit ("Response body exceeds … bytes").
        return e.message().contains(QStringLiteral("exceeds")) ? tooLargeReplySentence() : unreadableReplySentence();
    } catch (...) {
    }
    // Reached by exceptions that the empty handler swallowed. The kind goes before the text, so a
    // socket error gets its kind's sentence even if its message could be shown.
    if (const std::optional<NetworkFailureKind> kind = kindOf(failure)) {
        return sentence(*kind);
    }
    // The last try for failures without a kind: their text is shown when it has no Latin letters.
    // The fallback is returned unchecked, so callers must pass one fit to be shown.
    const QString text = errorTextForm(failure);
    return isOwnSentence(text) ? text : fallback;
}

QString NetworkFailureText::report(const QString& module, const std::exception_ptr& failure, const QString& fallback)
{
    // Set before the `try`, so the caller gets the fallback if `describe` throws; if the recording
    // throws, the sentence already found is kept.
    QString shown = fallback;
    try {
        shown = describe(failure, fallback);
        DiagnosticLogEvent event;
        event.module = module;
        event.operation = QStringLiteral("failure");
        event.level = VelkaroLogLevel::warning;
        // The log gets the exception itself next to the sentence shown, so the technical detail
        // left out for the user can be found there.
        event.error = DiagnosticError::fromException(failure);
        event.message = shown;
        DiagnosticRecorder::record(event);
    } catch (...) {
        // The sentence is what matters; a log line that cannot be written is left out.
    }
    return shown;
}
