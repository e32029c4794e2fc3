/*
 * Checks stored indexes before they become enum values, and fills the reactive settings from plain
 * ones.
 */
#include "model/option.h"

#include <vector>

std::optional<GpaStrategy> gpaStrategyFromIndex(std::int64_t index)
{
    // The bounds repeat the enum's first and last positions, so a new member needs a wider check
    // here or its stored index reads as none.
    if (index < 0 || index > 1) {
        return std::nullopt;
    }
    return GpaStrategy(index);
}

std::optional<BrightnessMode> brightnessModeFromIndex(std::int64_t index)
{
    if (index < 0 || index > 2) {
        return std::nullopt;
    }
    return BrightnessMode(index);
}

Option::Option(GpaStrategy gpaStrategy, bool pushOnGradeChange, bool pushOnDdlReminder, BrightnessMode brightnessMode,
               QList<CourseIdMap> courseIdMappingList, bool hideHomeGpa, bool asyncRefresh)
    : gpaStrategy(gpaStrategy),
      pushOnGradeChange(pushOnGradeChange),
      pushOnDdlReminder(pushOnDdlReminder),
      brightnessMode(brightnessMode),
      hideHomeGpa(hideHomeGpa),
      asyncRefresh(asyncRefresh)
{
    // The parameter hides the member of the same name, hence this->; the list is handed over as a
    // std::vector.
    this->courseIdMappingList.assign(std::vector<CourseIdMap>(courseIdMappingList.begin(), courseIdMappingList.end()));
}

Option::Option() : Option(GpaStrategy::best, true, true, BrightnessMode::system, {}, false, false) {}
