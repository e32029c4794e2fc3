#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every failure the program throws itself. Failures are judged by their text form
// (keyword tables look for "SocketException", "超时", …) and reported with a stable type name,
// so both are part of the interface rather than left to what() and typeid.
class DescribedError : public std::exception {
public:
    // The text form: what the user and the log see once it has been redacted.
    virtual QString textForm() const = 0;
    // A stable name of the kind, shown in diagnostic detail lines.
    virtual QString typeName() const = 0;

    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The text form of any thrown value: a DescribedError's own, a standard exception's what(),
// and a fixed text for anything else. Never throws.
QString errorTextForm(const std::exception_ptr& error);
QString errorTypeName(const std::exception_ptr& error);
