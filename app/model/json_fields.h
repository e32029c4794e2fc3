#pragma once

#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

// Small shorthands for reading members of stored or fetched maps through the tolerant
// converters. A missing member, or a value that is not a map, reads as null.
namespace jsonfields {

inline const Json& member(const Json& map, const char* key)
{
    static const Json kNull;
    if (!map.is_object()) {
        return kNull;
    }
    const auto it = map.find(key);
    return it == map.end() ? kNull : *it;
}

inline bool has(const Json& map, const char* key)
{
    return map.is_object() && map.find(key) != map.end();
}

inline std::optional<QString> text(const Json& map, const char* key)
{
    return asString(member(map, key));
}

inline QString textOr(const Json& map, const char* key, const QString& fallback)
{
    return text(map, key).value_or(fallback);
}

inline std::optional<double> real(const Json& map, const char* key)
{
    return asDouble(member(map, key));
}

inline std::optional<bool> boolean(const Json& map, const char* key)
{
    return asBool(member(map, key));
}

// Integers that do not fit an int (only damaged data holds them) are clamped.
inline int clampToInt(std::int64_t v)
{
    if (v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (v < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

inline std::optional<int> integer(const Json& map, const char* key)
{
    const auto v = asInt(member(map, key));
    if (!v) {
        return std::nullopt;
    }
    return clampToInt(*v);
}

// A string or null.
inline Json optionalText(const std::optional<QString>& v)
{
    return v ? Json(toStdString(*v)) : Json();
}

// A date-time as its ISO-8601 text (DateTime::toIso8601String), or null.
inline Json optionalTime(const std::optional<DateTime>& t)
{
    return t ? Json(isoTextUtf8(*t)) : Json();
}

// The stamp of a change as text with its zone's offset (isoTextWithOffsetUtf8), or null.
inline Json optionalStamp(const std::optional<DateTime>& t)
{
    return t ? Json(isoTextWithOffsetUtf8(*t)) : Json();
}

inline Json textValue(const QString& v)
{
    return Json(toStdString(v));
}

// Every ASCII "(" and ")" in full-width form, as the timetable and transcripts show names.
inline QString fullWidthParentheses(QString name)
{
    name.replace(QLatin1Char('('), QChar(0xFF08));
    name.replace(QLatin1Char(')'), QChar(0xFF09));
    return name;
}

}  // namespace jsonfields
