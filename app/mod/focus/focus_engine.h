#pragma once

#include "utils/date_time.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

enum class FocusPhase { idle, working, resting, paused };

// The clock of one focus run: alternating work and rest segments of fixed lengths. It holds no
// timer and reads no clock; every operation that moves time takes the current time from its
// caller. The caller clamps the lengths (work at least 1 minute, rest at least 0).
class FocusEngine {
public:
    using Duration = std::chrono::microseconds;

    FocusEngine(std::int64_t workMinutes, std::int64_t restMinutes);

    void start(const DateTime& now);
    // Always leaves the engine paused; the caller resumes it when it should run on.
    void restore(Duration focusedTime, const DateTime& now, Duration remainingTime, Duration restTime,
                 std::int64_t rounds, bool wasResting);
    // Advances the clock by the time since the last tick, finishing as many segments as that
    // covers (at most 1000 segment steps; the rest of a longer gap is dropped).
    void tick(const DateTime& now);
    void pause();
    void resume(const DateTime& now);
    void skipRest();
    void stop();

    // How far the current segment (the interrupted one while paused) has run, 0 … 1.
    double progress() const;

    std::int64_t workMinutes() const { return m_workMinutes; }
    std::int64_t restMinutes() const { return m_restMinutes; }
    FocusPhase phase() const { return m_phase; }
    FocusPhase pausedPhase() const { return m_pausedPhase; }
    Duration remaining() const { return m_remaining; }
    Duration focused() const { return m_focused; }
    Duration rested() const { return m_rested; }
    std::int64_t rounds() const { return m_rounds; }
    std::optional<DateTime> lastTick() const { return m_lastTick; }

    static constexpr int kMaxCatchUpSteps = 1000;

private:
    void run(Duration elapsed);
    Duration totalOf(FocusPhase phase) const;
    void enterWork();
    void enterRest();

    std::int64_t m_workMinutes;
    std::int64_t m_restMinutes;
    FocusPhase m_phase = FocusPhase::idle;
    FocusPhase m_pausedPhase = FocusPhase::working;
    Duration m_remaining{0};
    Duration m_focused{0};
    Duration m_rested{0};
    std::int64_t m_rounds = 0;
    std::optional<DateTime> m_lastTick;
};

// "59 秒", "1 分", "1 小时", "1 小时 1 分"; a negative duration counts by its size.
QString focusHuman(std::chrono::microseconds d);
// "mm:ss", or "h:mm:ss" when there are hours or forceHours is set; rounded up to whole seconds
// from whole milliseconds.
QString focusClock(std::chrono::microseconds d, bool forceHours = false);
