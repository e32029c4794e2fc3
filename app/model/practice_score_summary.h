#pragma once

#include "model/practice_score_item.h"
#include "model/practice_summary_source.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <optional>

// The official practice-credit totals of the three classrooms and the two pass verdicts
// (aesthetic and labour education), with where they came from.
class PracticeScoreSummary {
public:
    // The personal-info reply. Throws FormatException when none of the three totals is present
    // or a value cannot be read.
    static PracticeScoreSummary fromMyInfoJson(const Json& map, DateTime time);
    // The cached summary object. Throws FormatException unless all five keys are present.
    static PracticeScoreSummary fromCacheJson(const Json& map, DateTime time);
    Json toCacheJson() const;
    // Totals summed from the approved activity items; no verdicts.
    static PracticeScoreSummary calculatedFromSqjl(const QList<PracticeScoreItem>& items, bool stale, DateTime time);

    double dektJf = 0.0;
    double dsktJf = 0.0;
    double dsiktJf = 0.0;
    std::optional<bool> myPassed;
    std::optional<bool> lyPassed;
    PracticeSummarySource source = PracticeSummarySource::unavailable;
    std::optional<DateTime> updatedAt;
    bool stale = false;
};
