#pragma once

#include "utils/json_fwd.h"

#include <QString>

#include <optional>

// Text forms of loosely typed JSON values, as the sync and backup readers take names, ids,
// paths and messages from what a peer or a file sent. They never throw.

// Empty for null; a string as it stands; any other value as its compact JSON text (invalid
// UTF-8 in it replaced).
QString jsonValueText(const Json& value);
// jsonValueText of a map's member; empty when the member is missing or the value is not a map.
QString jsonMemberText(const Json& object, const char* key);
// The same, but none when the member is missing or null.
std::optional<QString> optionalJsonMemberText(const Json& object, const char* key);
