#pragma once

#include "utils/json_fwd.h"

#include <QString>

// Where the official practice-credit totals came from, best first. Written in JSON by name.
enum class PracticeSummarySource { networkMyInfo, cachedMyInfo, calculatedFromSqjl, legacyPersisted, unavailable };

QString practiceSummarySourceName(PracticeSummarySource source);
// The name read back; no text or an unknown name gives unavailable.
PracticeSummarySource practiceSummarySourceFromJson(const Json& value);
// How the practice pages and the refresh log name the source to the student.
QString practiceSummarySourceLabel(PracticeSummarySource source);
