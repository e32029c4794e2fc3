#pragma once

#include "utils/date_time.h"
#include "utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

// Tolerant readers of one loosely typed JSON value. They never throw and never change their
// input; a value of another form gives std::nullopt and the caller keeps its default.
std::optional<QString> asString(const Json& value);
std::optional<std::int64_t> asInt(const Json& value);
std::optional<double> asDouble(const Json& value);
std::optional<bool> asBool(const Json& value);
std::optional<DateTime> asDateTime(const Json& value);
// asDateTime as local time: the stamps of changes, which carry their offset (an older copy wrote
// them as local wall-clock text without one, read as this device's local time).
std::optional<DateTime> asLocalDateTime(const Json& value);
// A copy of a map (JSON object) with the same members in the same order.
std::optional<Json> asStringMap(const Json& value);
// A copy of a list (JSON array).
std::optional<Json> asDynamicList(const Json& value);

// The ISO-8601 forms asDateTime reads: with a zone a UTC value, without one local wall-clock.
std::optional<DateTime> parseIso8601(const QString& text);
