#pragma once

#include <QString>

#include <optional>
#include <ostream>

// Readable failure messages for the texts these tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
