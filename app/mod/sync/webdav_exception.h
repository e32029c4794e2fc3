#pragma once

#include "http/described_error.h"

#include <QString>

// A refusal by the WebDAV server, or a server that cannot be reached: the HTTP status (0 when no
// connection was made) and a finished Chinese sentence that callers show unchanged.
class WebDavException : public DescribedError {
public:
    WebDavException(int statusCode, QString message) : m_status(statusCode), m_message(std::move(message)) {}

    int statusCode() const { return m_status; }
    const QString& message() const { return m_message; }
    QString textForm() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("WebDavException"); }

private:
    int m_status;
    QString m_message;
};
