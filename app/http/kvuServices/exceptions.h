#pragma once

#include "http/described_error.h"
#include "http/platform_exceptions.h"
#include "model/failure_text.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

// The one vocabulary in which the university clients report failures.

// Marks a failure text whose module data is present but came from a cache or a fallback.
inline const QString kDegradedMarker = QStringLiteral("<<<VELKARO_DEGRADED>>>");
// Separates the short sentence of a failure text from its technical detail lines.
inline const QString kErrorDetailMarker = QStringLiteral("\n<<<VELKARO_ERROR_DETAIL>>>\n");

// The program's own failure: a short user-facing sentence ("教务网成绩接口：接口返回空响应"),
// optional detail lines for the diagnostics view, and the stack it was made from.
class ExceptionWithMessage : public DescribedError {
public:
    explicit ExceptionWithMessage(QString message, std::optional<QString> details = std::nullopt,
                                  std::optional<QString> stackTrace = std::nullopt);

    const QString& message() const { return m_message; }
    const std::optional<QString>& details() const { return m_details; }
    const std::optional<QString>& stackTrace() const { return m_stackTrace; }

    // Redacted message, then the detail marker and the redacted details when there are any.
    QString textForm() const override;
    QString typeName() const override { return QStringLiteral("ExceptionWithMessage"); }
    QString toString() const { return textForm(); }

private:
    QString m_message;
    std::optional<QString> m_details;
    std::optional<QString> m_stackTrace;
};

// The live request failed and cached data was served instead; its text is a degraded one.
class CachedDataException : public ExceptionWithMessage {
public:
    using ExceptionWithMessage::ExceptionWithMessage;
    QString textForm() const override;
    QString typeName() const override { return QStringLiteral("CachedDataException"); }
};

// The academic-calendar configuration of a semester is not published.
class CalendarConfigUnavailableException : public ExceptionWithMessage {
public:
    using ExceptionWithMessage::ExceptionWithMessage;
    QString typeName() const override { return QStringLiteral("CalendarConfigUnavailableException"); }
};

// A site rejected the login state; clients answer it with one re-login. Passes every
// conversion by exceptionFrom unchanged.
class AuthenticationExpiredException : public ExceptionWithMessage {
public:
    using ExceptionWithMessage::ExceptionWithMessage;
    QString typeName() const override { return QStringLiteral("AuthenticationExpiredException"); }
};

// The login state is gone: redirected to the sign-on, 401/403, or a re-login did not help.
class LoginExpiredException : public AuthenticationExpiredException {
public:
    using AuthenticationExpiredException::AuthenticationExpiredException;
    QString typeName() const override { return QStringLiteral("LoginExpiredException"); }
};

// The site's session expired; always worth one re-login and a retry.
class SessionExpiredException : public LoginExpiredException {
public:
    using LoginExpiredException::LoginExpiredException;
    QString typeName() const override { return QStringLiteral("SessionExpiredException"); }
};

// A failure inside the single sign-on exchange. Not a member of the family above: it never
// leaves the sign-on client unconverted, and exceptionFrom turns it into "请求失败".
class LoginException : public DescribedError {
public:
    explicit LoginException(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    QString textForm() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("LoginException"); }

private:
    QString m_message;
};

// Converts any failure caught at a client boundary into the family. Writes one "exception"
// diagnostic line first, then hands an AuthenticationExpiredException (or subclass) back as
// the very same object; anything else becomes a new ExceptionWithMessage with the label, a
// kind sentence and six detail lines (seven when the failure already had details).
// Never throws.
std::exception_ptr exceptionFrom(const std::exception_ptr& error, const QString& label,
                                 const std::optional<QString>& stackTrace = std::nullopt,
                                 const std::optional<QUrl>& requestUri = std::nullopt,
                                 bool relogged = false, bool retried = false);

// The short sentence of a failure or failure text ("未知错误" for none).
QString shortErrorText(const FailureText& text);
QString shortErrorText(const QString& text);
QString shortErrorText(const std::exception& error);
QString shortErrorText(const std::exception_ptr& error);

// The detail part of a failure or failure text, or its short sentence when it has none.
QString detailedErrorText(const FailureText& text);
QString detailedErrorText(const QString& text);
QString detailedErrorText(const std::exception& error);
QString detailedErrorText(const std::exception_ptr& error);

// Whether the text form begins with the degraded marker; false for none.
bool isDegradedRefreshText(const FailureText& text);
bool isDegradedRefreshText(const QString& text);
bool isDegradedRefreshText(const std::exception& error);
bool isDegradedRefreshText(const std::exception_ptr& error);

// A degraded failure text: the marker, the redacted message, and the redacted details after
// the detail marker when there are any.
QString degradedRefreshText(const QString& message, const std::optional<QString>& details = std::nullopt);

// Hides credentials, cookies, tickets and the query strings of addresses.
QString redactSensitive(const QString& text);

// Scheme, host, an explicitly named port and path; no user information, query or fragment.
QString sanitizedRequestUri(const std::optional<QUrl>& uri);

// The time-out failure of a network step, carrying the step's message and no duration.
TimeoutException requestTimeout(const QString& message = QStringLiteral("请求超时"));

// The text form of any failure: our own classes' textForm, else what().
QString failureTextForm(const std::exception& error);
