#pragma once

#include "utils/date_time.h"

#include <QString>

#include <optional>

// One sub-step the AI proposes for a task: a plain value, nothing is stored until a task page
// applies it. Lengths are in UTF-16 code units.
struct AiStepDraft {
    static constexpr int kTitleMax = 40;
    static constexpr int kNoteMax = 60;
    static constexpr int kLocationMax = 40;

    // 1 to 40 characters.
    QString title;
    // At most 60 characters, may be empty.
    QString note;
    // At most 40 characters, may be empty.
    QString location;
    // Local times.
    std::optional<DateTime> startTime;
    std::optional<DateTime> endTime;

    // The step's times for a list: "14:30-17:30" when both are there and the start comes first,
    // else the start or the end alone ("09:00"), else empty. The date is left out.
    QString timeLabel() const;

    friend bool operator==(const AiStepDraft&, const AiStepDraft&) = default;
};
