#pragma once

#include "http/described_error.h"

#include <QString>

// The AI helper's one failure type. Its message is a finished Chinese sentence that every AI
// screen shows unchanged; other failures reach the screens through the friendly-error mapping.
class AiException : public DescribedError {
public:
    explicit AiException(QString message) : m_message(std::move(message)) {}

    const QString& message() const { return m_message; }
    QString textForm() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("AiException"); }

private:
    QString m_message;
};
