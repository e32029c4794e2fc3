#pragma once

#include <QString>

#include <stdexcept>

// A record or row that does not have the shape the program needs. The message is the
// program's own (Chinese) text; the text form starts with the kind's name so that the
// diagnostic log and the failure keyword tables recognise it.
class FormatException : public std::runtime_error {
public:
    explicit FormatException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString& message() const { return m_message; }
    QString toString() const { return QStringLiteral("FormatException: ") + m_message; }

private:
    QString m_message;
};
