#pragma once

#include "utils/date_time.h"

#include <QString>

#include <optional>

// The small rules of fetching a term's timetable shared by the spiders and the academic-system
// client, among them the stamp that remembers on which day a term's timetable came back empty.
class TimetableFetchPolicy {
public:
    // "2024-2025-1" for the seasons "1|秋" and "1|冬", "2024-2025-2" for "2|春" and "2|夏".
    static QString semesterKeyForSeason(const QString& season, const QString& yearKey);
    // Skip asking again when the term was already empty today, unless the cache is preferred.
    static bool shouldSkipKnownEmptyTimetable(const std::optional<QString>& emptyStamp, bool preferCache,
                                              const QString& today);
    // The local calendar day as "2025-03-07".
    static QString localDayStamp(const DateTime& time);
    // "pmek_TimetableEmptyAt_2024-2025__1|秋": the cached-page key of the known-empty stamp.
    static QString emptyStampKey(const QString& xnm, const QString& xqm);
};
