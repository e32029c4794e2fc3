#pragma once

#include <nlohmann/json_fwd.hpp>

// The program's one JSON type by name only. Headers that merely declare conversions (a record's
// toJson/fromJson) include this; the full nlohmann header is heavy and only the sources that
// build or read JSON include utils/json.h.
using Json = nlohmann::ordered_json;
