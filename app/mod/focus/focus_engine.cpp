/*
 * Turns the gaps between times given by the caller into work and rest, switching segments as they
 * run out. start() or restore() sets up the state; tick() then measures the time since the
 * previous tick and hands it to run(), which books it and moves between the phases. A restored run
 * stays paused until resume(). The free functions at the end turn durations into display text.
 */
#include "mod/focus/focus_engine.h"

#include <algorithm>

using namespace std::chrono;

FocusEngine::FocusEngine(std::int64_t workMinutes, std::int64_t restMinutes)
    : m_workMinutes(workMinutes), m_restMinutes(restMinutes)
{
}

FocusEngine::Duration FocusEngine::totalOf(FocusPhase phase) const
{
    return phase == FocusPhase::resting ? Duration(minutes(m_restMinutes)) : Duration(minutes(m_workMinutes));
}

void FocusEngine::enterWork()
{
    m_phase = FocusPhase::working;
    m_remaining = totalOf(FocusPhase::working);
}

void FocusEngine::enterRest()
{
    m_phase = FocusPhase::resting;
    m_remaining = totalOf(FocusPhase::resting);
}

void FocusEngine::start(const DateTime& now)
{
    m_phase = FocusPhase::working;
    m_pausedPhase = FocusPhase::working;
    m_remaining = totalOf(FocusPhase::working);
    m_focused = Duration(0);
    m_rested = Duration(0);
    m_rounds = 0;
    m_lastTick = now;
}

void FocusEngine::restore(Duration focusedTime, const DateTime& now, Duration remainingTime, Duration restTime,
                          std::int64_t rounds, bool wasResting)
{
    m_phase = FocusPhase::paused;
    m_pausedPhase = wasResting ? FocusPhase::resting : FocusPhase::working;
    m_focused = std::max(focusedTime, Duration(0));
    m_remaining = std::max(remainingTime, Duration(0));
    m_rested = std::max(restTime, Duration(0));
    m_rounds = std::max<std::int64_t>(rounds, 0);
    m_lastTick = now;
}

void FocusEngine::tick(const DateTime& now)
{
    const std::optional<DateTime> previous = m_lastTick;
    // Moved on even while idle or paused, so time passing then is not booked later. A clock set
    // back gives a negative gap, which run() ignores.
    m_lastTick = now;
    if (!previous || (m_phase != FocusPhase::working && m_phase != FocusPhase::resting)) {
        return;
    }
    run(now - *previous);
}

void FocusEngine::run(Duration elapsed)
{
    // With 25 minutes of work and 5 of rest, a gap of 32 minutes from a fresh start books 25 of
    // work and one round, 5 of rest, then 2 of work, leaving 23. The step limit also ends the loop
    // if zero-length segments use up no time.
    for (int step = 0; elapsed > Duration(0) && step < kMaxCatchUpSteps; ++step) {
        if (m_phase == FocusPhase::working) {
            const Duration s = std::min(elapsed, m_remaining);
            m_focused += s;
            m_remaining -= s;
            if (m_remaining < microseconds(1)) {
                ++m_rounds;
                if (m_restMinutes > 0) {
                    enterRest();
                } else {
                    enterWork();
                }
            }
            elapsed -= s;
        } else if (m_phase == FocusPhase::resting) {
            const Duration s = std::min(elapsed, m_remaining);
            m_rested += s;
            m_remaining -= s;
            if (m_remaining < microseconds(1)) {
                enterWork();
            }
            elapsed -= s;
        } else {
            break;
        }
    }
}

// Books nothing itself: the time since the last tick is dropped, because resume() sets a new
// starting point. Tick first to keep it.
void FocusEngine::pause()
{
    if (m_phase == FocusPhase::working || m_phase == FocusPhase::resting) {
        m_pausedPhase = m_phase;
        m_phase = FocusPhase::paused;
    }
}

void FocusEngine::resume(const DateTime& now)
{
    if (m_phase == FocusPhase::paused) {
        m_phase = m_pausedPhase;
        m_lastTick = now;
    }
}

void FocusEngine::skipRest()
{
    if (m_phase == FocusPhase::resting) {
        enterWork();
    }
}

// The work, rest and round totals stay readable until the next start() or restore().
void FocusEngine::stop()
{
    m_phase = FocusPhase::idle;
    m_remaining = Duration(0);
}

double FocusEngine::progress() const
{
    // totalOf() answers a paused phase with the work length, so a paused rest has to be measured
    // by the phase it interrupted.
    const FocusPhase of = m_phase == FocusPhase::paused ? m_pausedPhase : m_phase;
    const std::int64_t total = duration_cast<milliseconds>(totalOf(of)).count();
    if (total <= 0) {
        return 0.0;
    }
    const std::int64_t left = duration_cast<milliseconds>(m_remaining).count();
    // A restored remainder may exceed the segment length; the clamp then gives 0 instead of a
    // negative share.
    return std::clamp(double(total - left) / double(total), 0.0, 1.0);
}

QString focusHuman(microseconds d)
{
    // Units are cut, not rounded: 119 seconds read as 1 分.
    const std::int64_t totalSeconds = duration_cast<seconds>(d < microseconds(0) ? -d : d).count();
    const std::int64_t h = totalSeconds / 3600;
    const std::int64_t m = (totalSeconds % 3600) / 60;
    if (h == 0 && m == 0) {
        return QStringLiteral("%1 秒").arg(totalSeconds);
    }
    if (h == 0) {
        return QStringLiteral("%1 分").arg(m);
    }
    if (m == 0) {
        return QStringLiteral("%1 小时").arg(h);
    }
    return QStringLiteral("%1 小时 %2 分").arg(h).arg(m);
}

QString focusClock(microseconds d, bool forceHours)
{
    const std::int64_t ms = duration_cast<milliseconds>(d).count();
    // 1 ms left still shows 00:01, and 61001 ms round up to 62 s, shown as 01:02.
    const std::int64_t s = ms <= 0 ? 0 : (ms + 999) / 1000;
    const std::int64_t h = s / 3600;
    const QString mm = QStringLiteral("%1").arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    const QString ss = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (forceHours || h > 0) {
        return QStringLiteral("%1:%2:%3").arg(h).arg(mm, ss);
    }
    return QStringLiteral("%1:%2").arg(mm, ss);
}
