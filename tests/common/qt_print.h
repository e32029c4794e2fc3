#pragma once

#include <QString>

#include <ostream>

// Readable QString values in GoogleTest failure messages: the one printer every test shares.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
