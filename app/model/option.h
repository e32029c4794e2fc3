#pragma once

#include "model/course_id_map.h"
#include "utils/holder.h"
#include "utils/reactive_list.h"

#include <QList>

#include <cstdint>
#include <optional>

// Which grade of a course the GPA shown on the academic screens counts. Stored by index.
enum class GpaStrategy {
    best = 0,   // the best grade of every course ("取最高"): the scholar's aboardGpa
    first = 1,  // the first grade of every course ("取首次"): the scholar's gpa
};

// The window's brightness. Stored by index.
enum class BrightnessMode { system = 0, light = 1, dark = 2 };

// The member at a stored index; none for an index outside the enumeration.
std::optional<GpaStrategy> gpaStrategyFromIndex(std::int64_t index);
std::optional<BrightnessMode> brightnessModeFromIndex(std::int64_t index);

using CourseIdMapList = ReactiveList<CourseIdMap>;

// The settings record the screens observe: seven reactive values, loaded once from the options
// box at start and registered as "option". Setting a value changes only the memory; the
// settings screens write the new value through the store themselves.
class Option {
public:
    Option(GpaStrategy gpaStrategy, bool pushOnGradeChange, bool pushOnDdlReminder, BrightnessMode brightnessMode,
           QList<CourseIdMap> courseIdMappingList, bool hideHomeGpa, bool asyncRefresh);
    // Every value at its first-run default.
    Option();

    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;

    Holder<GpaStrategy> gpaStrategy;
    Holder<bool> pushOnGradeChange;
    Holder<bool> pushOnDdlReminder;
    Holder<BrightnessMode> brightnessMode;
    CourseIdMapList courseIdMappingList;
    Holder<bool> hideHomeGpa;
    Holder<bool> asyncRefresh;
};
