/*
 * Turns failures into texts with a fixed layout and reads parts back out of such texts. A failure
 * is first rendered as its message, then the detail marker and the details; the short, detailed
 * and degraded helpers only look for the two markers in that text, so their string and exception
 * overloads give the same results. exceptionFrom is the step at a client boundary: it logs the
 * failure, lets an expired login through and wraps the rest under the caller's label. Redaction
 * happens while a text is built, and addresses inside a text go through sanitizedRequestUri.
 */
#include "http/kvuServices/exceptions.h"

#include "http/diagnostic_recorder.h"

#include <QRegularExpression>

namespace {

// Holds neither marker, so the short and the detailed form of a missing failure are both this
// sentence.
QString nullText()
{
    return QStringLiteral("未知错误");
}

// Takes the degraded marker out first and only then looks for the detail marker, because the
// removal shifts positions. "<<<VELKARO_DEGRADED>>>请求超时", followed by the detail marker and
// "接口：x", gives "请求超时".
QString shortOf(QString text)
{
    const qsizetype marker = text.indexOf(kDegradedMarker);
    if (marker >= 0)
        text.remove(marker, kDegradedMarker.size());
    const qsizetype detail = text.indexOf(kErrorDetailMarker);
    if (detail >= 0)
        text.truncate(detail);
    return text.trimmed();
}

// With a marker present this is what follows it, even when that is empty; the short sentence steps
// in only when there is no marker at all.
QString detailedOf(const QString& text)
{
    const qsizetype detail = text.indexOf(kErrorDetailMarker);
    if (detail >= 0)
        return text.mid(detail + kErrorDetailMarker.size()).trimmed();
    return shortOf(text);
}

// Rethrows so that the handlers can pick by dynamic type. The pointer must not be null, since
// rethrowing a null one is undefined behaviour; exceptionFrom checks that before the call. A
// LoginException matches none of the named handlers and ends in the last one.
QString kindSentence(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SocketException&) {
        return QStringLiteral("网络连接失败");
    } catch (const TimeoutException&) {
        return QStringLiteral("请求超时");
    } catch (const StateError&) {
        return QStringLiteral("请求状态异常");
    } catch (const FormatException&) {
        return QStringLiteral("返回数据格式异常");
    } catch (const ExceptionWithMessage& e) {
        // Keeps the failure's own sentence without its details; exceptionFrom carries those over
        // separately.
        return shortErrorText(e);
    } catch (...) {
        return QStringLiteral("请求失败");
    }
}

} // namespace

ExceptionWithMessage::ExceptionWithMessage(QString message, std::optional<QString> details,
                                           std::optional<QString> stackTrace)
    : m_message(std::move(message)), m_details(std::move(details)), m_stackTrace(std::move(stackTrace))
{
}

// The members stay as they were given and are redacted at each rendering, so message() and
// details() still return the raw texts. Empty details add no marker, which lets detailedOf fall
// back to the short sentence.
QString ExceptionWithMessage::textForm() const
{
    QString text = redactSensitive(m_message);
    if (m_details) {
        const QString details = redactSensitive(*m_details);
        if (!details.isEmpty())
            text += kErrorDetailMarker + details;
    }
    return text;
}

// Starts the text with the degraded marker, which is what isDegradedRefreshText tests. The raw
// members can be passed on because degradedRefreshText redacts both.
QString CachedDataException::textForm() const
{
    return degradedRefreshText(message(), details());
}

// The pointer form of dynamic_cast gives null instead of throwing, so the checks fall through in
// order: our own classes, then FormatException, then what() as UTF-8 behind "Exception: ".
QString failureTextForm(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->textForm();
    if (const auto* format = dynamic_cast<const FormatException*>(&error))
        return format->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

std::exception_ptr exceptionFrom(const std::exception_ptr& error, const QString& label,
                                 const std::optional<QString>& stackTrace,
                                 const std::optional<QUrl>& requestUri, bool relogged, bool retried)
{
    // Logging and text building lie inside the same try as the conversion, so an exception from
    // either still ends in a failure object for the caller.
    try {
        DiagnosticLogEvent line;
        line.module = label;
        line.operation = QStringLiteral("exception");
        line.level = VelkaroLogLevel::error;
        line.requestUri = requestUri;
        line.relogged = relogged;
        line.retried = retried;
        line.error = DiagnosticError{errorTypeName(error), errorTextForm(error)};
        line.stackTrace = stackTrace;
        DiagnosticRecorder::record(line);

        std::optional<QString> innerDetails;
        // A null error is allowed: it skips the inspection, which could not rethrow it, and gets
        // the general sentence further down.
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const AuthenticationExpiredException&) {
                // Returns the given pointer, so the dynamic type survives and a caller can still
                // tell an expired login from other failures. This handler has to stand before the
                // one for ExceptionWithMessage, its base class, which would otherwise catch it.
                return error;
            } catch (const ExceptionWithMessage& e) {
                // Details from an earlier conversion are appended after the new lines, so the
                // first cause stays readable when a failure crosses several boundaries.
                if (e.details() && !e.details()->isEmpty())
                    innerDetails = e.details();
            } catch (...) {
            }
        }

        const QString yes = QStringLiteral("是");
        const QString no = QStringLiteral("否");
        QStringList details{
            QStringLiteral("接口：") + label,
            QStringLiteral("请求：") + sanitizedRequestUri(requestUri),
            QStringLiteral("原始异常类型：") + errorTypeName(error),
            QStringLiteral("原始异常消息：") + redactSensitive(errorTextForm(error)),
            QStringLiteral("执行过重新登录：") + (relogged ? yes : no),
            QStringLiteral("执行过重试：") + (retried ? yes : no),
        };
        if (innerDetails)
            details << *innerDetails;
        const QString message = label + QStringLiteral("：") + (error ? kindSentence(error) : QStringLiteral("请求失败"));
        return std::make_exception_ptr(ExceptionWithMessage(message, details.join(QLatin1Char('\n')), stackTrace));
    } catch (...) {
        // Needs nothing but the label, so it does not depend on the step that has just failed.
        return std::make_exception_ptr(ExceptionWithMessage(label + QStringLiteral("：请求失败")));
    }
}

// Only a missing text becomes the default sentence; an empty one stays empty.
QString shortErrorText(const FailureText& text)
{
    return text ? shortOf(*text) : shortOf(nullText());
}

QString shortErrorText(const QString& text)
{
    return shortOf(text);
}

QString shortErrorText(const std::exception& error)
{
    return shortOf(failureTextForm(error));
}

QString shortErrorText(const std::exception_ptr& error)
{
    return shortOf(error ? errorTextForm(error) : nullText());
}

QString detailedErrorText(const FailureText& text)
{
    return detailedOf(text ? *text : nullText());
}

QString detailedErrorText(const QString& text)
{
    return detailedOf(text);
}

QString detailedErrorText(const std::exception& error)
{
    return detailedOf(failureTextForm(error));
}

QString detailedErrorText(const std::exception_ptr& error)
{
    return detailedOf(error ? errorTextForm(error) : nullText());
}

// The marker counts only at the very start, whereas shortOf removes it wherever it stands first.
bool isDegradedRefreshText(const FailureText& text)
{
    return text && text->startsWith(kDegradedMarker);
}

bool isDegradedRefreshText(const QString& text)
{
    return text.startsWith(kDegradedMarker);
}

// Decides by the rendered text and not by the class, so an ExceptionWithMessage whose message
// begins with the marker is degraded too.
bool isDegradedRefreshText(const std::exception& error)
{
    return failureTextForm(error).startsWith(kDegradedMarker);
}

bool isDegradedRefreshText(const std::exception_ptr& error)
{
    return error && errorTextForm(error).startsWith(kDegradedMarker);
}

QString degradedRefreshText(const QString& message, const std::optional<QString>& details)
{
    QString text = kDegradedMarker + redactSensitive(message);
    if (details && !details->isEmpty())
        text += kErrorDetailMarker + redactSensitive(*details);
    return text;
}

// Runs three passes, each on the result of the one before: whole header lines, single named
// values, then addresses. "token=abc；HTTP 401" becomes "token=<已隐藏>；HTTP 401", because the
// full-width semicolon ends the value. A header has no such stop and is hidden to the end of its
// line, as a cookie header holds several values.
QString redactSensitive(const QString& text)
{
    static const QRegularExpression headerRule(
        QStringLiteral(R"((authorization|proxy-authorization|cookie|set-cookie)\s*[:=]\s*[^\r\n]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Values and addresses end where our own texts go on: at white space, and at the full-width
    // punctuation that joins the parts of a Chinese failure text ("…；Location https://…；响应摘要：…"),
    // which never occurs unencoded in an address or a token.
    static const QString fullWidthStop =
        QStringLiteral(R"(\x{3000}-\x{303F}\x{FF01}-\x{FF0F}\x{FF1A}-\x{FF20}\x{FF3B}-\x{FF40}\x{FF5B}-\x{FF65}\x{2018}\x{2019}\x{201C}\x{201D})");
    // The character class stays open at the end of the first literal; the full-width stops are
    // inserted into it and "]+" closes it. The address rule is put together the same way.
    static const QRegularExpression valueRule(
        QStringLiteral(R"((password|passwd|token|ticket|synjones-auth|iplanetdirectorypro|jsessionid)\s*[:=]\s*[^;,\s)") +
            fullWidthStop + QStringLiteral("]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression urlRule(QStringLiteral(R"(https?://[^\s)") + fullWidthStop + QStringLiteral("]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);

    const QString hidden = QStringLiteral("=<已隐藏>");
    // Copies the text between matches and puts the replacement in place of each match. Matching
    // runs on the input, so a replacement is not scanned again within its own pass.
    auto replaceEach = [](const QString& input, const QRegularExpression& rule, auto&& replacement) {
        QString out;
        qsizetype last = 0;
        auto it = rule.globalMatch(input);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(input).mid(last, m.capturedStart() - last);
            out += replacement(m);
            last = m.capturedEnd();
        }
        out += QStringView(input).mid(last);
        return out;
    };

    QString out = replaceEach(text, headerRule, [&](const QRegularExpressionMatch& m) { return m.captured(1) + hidden; });
    out = replaceEach(out, valueRule, [&](const QRegularExpressionMatch& m) { return m.captured(1) + hidden; });
    // The placeholder left by the value pass contains neither white space nor a full-width stop,
    // so an address with a hidden ticket still matches as one piece and then loses its whole
    // query.
    out = replaceEach(out, urlRule, [](const QRegularExpressionMatch& m) {
        const QUrl url(m.captured(0), QUrl::TolerantMode);
        // An address that cannot be parsed is hidden entirely, since its parts cannot be told
        // apart.
        return url.isValid() ? sanitizedRequestUri(url) : QStringLiteral("<已隐藏 URL>");
    });
    return out;
}

// Builds the text from the wanted parts instead of deleting unwanted ones, so user information,
// query and fragment cannot slip in. An address without a scheme starts with "//", and one without
// a host as well is just its path.
QString sanitizedRequestUri(const std::optional<QUrl>& uri)
{
    if (!uri)
        return QStringLiteral("<未知 URI>");
    const QUrl& u = *uri;
    const QString scheme = u.scheme();
    const QString host = u.host();
    QString out;
    if (!scheme.isEmpty())
        out = scheme + QStringLiteral("://");
    else if (!host.isEmpty())
        out = QStringLiteral("//");
    out += host;
    // QUrl reports -1 when the address names no port, which is why 0 and above counts as named.
    const int port = u.port();
    // The scheme's own port is not worth showing; an address is the same without it.
    const bool defaultPort = (port == 80 && scheme == QLatin1String("http")) ||
                             (port == 443 && scheme == QLatin1String("https"));
    if (port >= 0 && !defaultPort)
        out += QLatin1Char(':') + QString::number(port);
    out += u.path(QUrl::FullyEncoded);
    return out;
}

// Returns the exception without throwing it; request code also uses it just to obtain the default
// time-out message.
TimeoutException requestTimeout(const QString& message)
{
    return TimeoutException(message);
}
