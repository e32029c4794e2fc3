#pragma once

#include <QString>

#include <string>

// A QString as UTF-8 bytes, so expectations compare against plain string literals.
inline std::string u8(const QString& s)
{
    return s.toStdString();
}
