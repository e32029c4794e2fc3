#pragma once

#include "utils/date_time.h"

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Where "now" comes from. The program uses the system clock; tests install a ManualClock and
// step it. Everything in app/ asks Clock::now() rather than QDateTime::currentDateTime().
// Dates and labels come from the wall clock (now()); a duration measured while the program runs
// comes from elapsed(), which a change of the wall clock does not move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime current() const = 0;
    // Time since the machine started, the time it slept included; only ever moves forward. A
    // clock that knows no such time gives its wall-clock reading.
    virtual std::chrono::microseconds sinceBoot() const { return std::chrono::microseconds(current().microsecondsSinceEpoch()); }
    // Names this start of the machine: readings of sinceBoot() with the same name count from the
    // same moment, and only they may be subtracted. Empty when the clock cannot tell (a time
    // since boot that runs on across restarts then counts as one).
    virtual QString bootId() const { return {}; }

    // The installed clock's local time, and its UTC form.
    static DateTime now();
    static DateTime nowUtc() { return now().toUtc(); }
    // The installed clock's sinceBoot(): subtract two readings for a duration.
    static std::chrono::microseconds elapsed();
    // The installed clock's bootId().
    static QString boot();
    // Installs a clock for the whole process (nullptr restores the system clock). The caller
    // keeps ownership and must outlive its use.
    static void install(Clock* clock);
    static Clock& instance();
};

class SystemClock final : public Clock {
public:
    DateTime current() const override;
    // CLOCK_BOOTTIME: keeps counting while the machine sleeps.
    std::chrono::microseconds sinceBoot() const override;
    // The kernel's random id of this boot (/proc/sys/kernel/random/boot_id), read once.
    QString bootId() const override;
};

// A clock that stands still until told to move. advance() is time passing (the wall clock and the
// time since boot move together, also across a sleep); set() is the wall clock being changed
// (by the user or a time service), which leaves the time since boot where it was; restart() is
// the machine started again: a new boot id and a time since boot counted afresh (timers of a
// source on this clock must not wait across it, as no program's timers outlive a restart).
class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime::local(2024, 3, 4, 8, 0)) : m_now(start) {}
    DateTime current() const override { return m_now; }
    std::chrono::microseconds sinceBoot() const override { return m_boot; }
    QString bootId() const override { return QStringLiteral("boot-%1").arg(m_boots); }
    void set(DateTime t) { m_now = t; }
    void advance(std::chrono::microseconds d)
    {
        m_now = m_now + d;
        m_boot += std::max(d, std::chrono::microseconds(0));
    }
    // The machine starts again, its wall clock reading `reads`.
    void restart(DateTime reads)
    {
        ++m_boots;
        m_boot = std::chrono::seconds(20);
        m_now = reads;
    }

private:
    DateTime m_now;
    std::chrono::microseconds m_boot = std::chrono::hours(1);
    int m_boots = 1;
};

// A running timer; stops when destroyed.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Where timers come from, so that tests can step time instead of waiting. Callbacks run on the
// thread that owns the source (the UI thread in the program).
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                                    std::function<void()> fn) = 0;
    virtual std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval,
                                                   std::function<void()> fn) = 0;

    static TimerSource& instance();
    // nullptr restores the Qt timer source. The caller keeps ownership.
    static void install(TimerSource* source);
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fn) override;
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval, std::function<void()> fn) override;
};

// Timers driven by a ManualClock: advance() moves the clock and fires every timer that falls
// due on the way, in order of due time, each with the clock advanced to its due time. Timers
// count the clock's time since boot, so setting the wall clock does not make one due.
class ManualTimerSource final : public TimerSource {
public:
    explicit ManualTimerSource(ManualClock& clock) : m_clock(clock) {}
    ~ManualTimerSource() override;

    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fn) override;
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds d);
    int pendingCount() const { return static_cast<int>(m_timers->size()); }
    // When the earliest pending timer falls due, on the clock's time since boot; none without one.
    std::optional<std::chrono::microseconds> nextDue() const;

    struct Entry;
    using Timers = std::map<std::uint64_t, std::shared_ptr<Entry>>;

private:
    std::unique_ptr<TimerHandle> add(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn);

    ManualClock& m_clock;
    std::uint64_t m_nextId = 1;
    // Shared with the handles, which hold it weakly: a handle may outlive its source (work the
    // program still has running when the test that made the source ends), and then stops
    // nothing, rather than a freed source's timers or those of a new source in its place.
    std::shared_ptr<Timers> m_timers = std::make_shared<Timers>();
};

// co_await delay(500ms): resumes after the delay through the installed timer source.
class DelayAwaiter {
public:
    explicit DelayAwaiter(std::chrono::milliseconds d) : m_delay(d) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept { m_handle.reset(); }

private:
    std::chrono::milliseconds m_delay;
    std::unique_ptr<TimerHandle> m_handle;
};

inline DelayAwaiter delay(std::chrono::milliseconds d)
{
    return DelayAwaiter(d);
}
