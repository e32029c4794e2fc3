#pragma once

#include "http/described_error.h"
// Malformed data (bad JSON, bytes that are not UTF-8) is the records' own FormatException, so
// that one kind covers a bad reply and a bad row alike.
#include "model/format_exception.h"

#include <QString>

// Failures of the transport and of decoding. Their text form begins with the name of their
// kind ("SocketException: …"), because the keyword rules that decide about retries and the
// sentence shown to the user recognise a failure by its text.
class PlatformException : public DescribedError {
public:
    explicit PlatformException(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    QString textForm() const override;

private:
    QString m_message;
};

// A connection that was not made or was lost; the message carries the operating system's
// wording of the cause.
class SocketException : public PlatformException {
public:
    using PlatformException::PlatformException;
    QString typeName() const override { return QStringLiteral("SocketException"); }
};

// A protocol failure, such as a connection closed before the full header arrived.
class HttpException : public PlatformException {
public:
    using PlatformException::PlatformException;
    QString typeName() const override { return QStringLiteral("HttpException"); }
};

// The TLS handshake failed (an untrusted or mismatching certificate among others).
class HandshakeException : public PlatformException {
public:
    using PlatformException::PlatformException;
    QString typeName() const override { return QStringLiteral("HandshakeException"); }
};

// A step did not finish in time. Carries the step's own message and no duration.
class TimeoutException : public PlatformException {
public:
    using PlatformException::PlatformException;
    QString typeName() const override { return QStringLiteral("TimeoutException"); }
};

// An object used in the wrong state (a request sent twice, a body read twice).
class StateError : public PlatformException {
public:
    using PlatformException::PlatformException;
    QString typeName() const override { return QStringLiteral("StateError"); }
    QString textForm() const override { return QStringLiteral("Bad state: ") + message(); }
};

// A value that was required but missing. Its text, lower-cased, contains "type 'null'", which
// the retry rules treat as a sign of a half-answered request.
class MissingValueError : public DescribedError {
public:
    explicit MissingValueError(QString expectedType) : m_expected(std::move(expectedType)) {}
    QString typeName() const override { return QStringLiteral("TypeError"); }
    QString textForm() const override;

private:
    QString m_expected;
};
