#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// One recorded focus run: what it was for (a task, a free label, a course), when it started and
// was settled, how much work and rest it held with which lengths, and whether the user ended it.
// A session without endedAt is still open (running, suspended or left behind by a crash).
class FocusSession {
public:
    // A new session with a fresh random uid.
    FocusSession();
    FocusSession(QString uid, std::optional<QString> taskUid, QString label, DateTime startedAt,
                 std::int64_t workMinutes, std::int64_t restMinutes, std::optional<QString> courseId);

    // The label trimmed; "专注" when that leaves nothing.
    QString displayName() const;

    // Keys in this order: uid, taskUid, label, startedAt, endedAt, focusedSeconds, restSeconds,
    // rounds, workMinutes, restMinutes, completed, courseId; nulls are written, never left out.
    Json toJson() const;
    // Tolerant: a well-formed object always gives a session (see the field notes in the source).
    static FocusSession fromJson(const Json& map);

    QString uid;
    std::optional<QString> taskUid;
    QString label;
    DateTime startedAt;
    std::optional<DateTime> endedAt;
    std::chrono::microseconds focusedTime{0};
    std::chrono::microseconds restTime{0};
    std::int64_t rounds = 0;
    std::int64_t workMinutes = 60;
    std::int64_t restMinutes = 15;
    bool completed = false;
    std::optional<QString> courseId;

    friend bool operator==(const FocusSession&, const FocusSession&) = default;
};
