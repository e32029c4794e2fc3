#pragma once

#include <QByteArray>
#include <QString>

#include "utils/json_fwd.h"

#include <nlohmann/json.hpp>

#include <string>

// The program's one JSON type, complete, for the sources that build or read JSON: keeps member
// order, accepts a bare scalar or null at the top and tells the integer 3 from the real 3.0.
// Headers that only name it include utils/json_fwd.h.

inline QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string toStdString(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
