/*
 * Supplies the time and the timers behind two replaceable globals, one for the clock and one for
 * the timer source. Callers go through the static functions, which use the installed object or
 * else the system one. The manual timer source keeps its timers in a shared table and fires them
 * only while advance() moves its clock, so time runs under the caller's control. Both kinds of
 * timer are cancelled by dropping their handle, and DelayAwaiter relies on that.
 */
#include "utils/clock.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

SystemClock g_systemClock;
// Null means the system clock. The pointer is not owned: an installed clock must outlive its use,
// and installing null brings the system clock back. g_timers follows the same rule.
Clock* g_clock = nullptr;

QtTimerSource g_qtTimers;
TimerSource* g_timers = nullptr;

// The QTimer is released with deleteLater, so a handle may be dropped from inside its own
// callback (as DelayAwaiter does when the coroutine resumes).
class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeat);
        // Qt's default coarse timers may be off by about 5 percent of the interval.
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [fn = std::move(fn)] { fn(); });
        m_timer->start(interval);
    }
    ~QtTimerHandle() override
    {
        // The timer object lives on until the event loop deletes it, so it is stopped and
        // disconnected now; otherwise the callback could still run after its handle is gone.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

}  // namespace

DateTime Clock::now()
{
    return instance().current().toLocal();
}

void Clock::install(Clock* clock)
{
    g_clock = clock;
}

std::chrono::microseconds Clock::elapsed()
{
    return instance().sinceBoot();
}

QString Clock::boot()
{
    return instance().bootId();
}

Clock& Clock::instance()
{
    return g_clock ? *g_clock : g_systemClock;
}

DateTime SystemClock::current() const
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return DateTime::fromMicrosecondsSinceEpoch(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

std::chrono::microseconds SystemClock::sinceBoot() const
{
#ifdef CLOCK_BOOTTIME
    // CLOCK_BOOTTIME goes on counting while the device sleeps, and setting the wall clock does not
    // move it. Nanoseconds are cut to whole microseconds: 5 s and 250000999 ns give 5250000.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) {
        return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(ts.tv_nsec));
    }
#endif
    // Used where that clock is not defined or the call fails; steady_clock never runs backwards,
    // but whether it counts sleep depends on the platform.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

TimerSource& TimerSource::instance()
{
    return g_timers ? *g_timers : g_qtTimers;
}

void TimerSource::install(TimerSource* source)
{
    g_timers = source;
}

std::unique_ptr<TimerHandle> QtTimerSource::singleShot(std::chrono::milliseconds delay, std::function<void()> fn)
{
    return std::make_unique<QtTimerHandle>(delay, false, std::move(fn));
}

std::unique_ptr<TimerHandle> QtTimerSource::repeating(std::chrono::milliseconds interval, std::function<void()> fn)
{
    return std::make_unique<QtTimerHandle>(interval, true, std::move(fn));
}

// Due times are on the clock's time since boot, as real timers are: a change of the wall clock
// (ManualClock::set) neither fires nor holds back a timer.
struct ManualTimerSource::Entry {
    std::chrono::microseconds due;
    std::chrono::milliseconds interval;
    bool repeat;
    std::function<void()> fn;
};

// Refers to its timer by id through a weak pointer, so it neither keeps the table alive nor breaks
// when the source goes first: stop() then does nothing and isActive() is false. Stopping erases
// the entry, so it is final and may be repeated.
class ManualTimerHandle final : public TimerHandle {
public:
    ManualTimerHandle(std::weak_ptr<ManualTimerSource::Timers> timers, std::uint64_t id)
        : m_timers(std::move(timers)), m_id(id)
    {
    }
    ~ManualTimerHandle() override { stop(); }
    void stop() override
    {
        if (const auto timers = m_timers.lock()) {
            timers->erase(m_id);
        }
    }
    bool isActive() const override
    {
        const auto timers = m_timers.lock();
        return timers && timers->count(m_id) > 0;
    }

private:
    std::weak_ptr<ManualTimerSource::Timers> m_timers;
    std::uint64_t m_id;
};

ManualTimerSource::~ManualTimerSource() = default;

std::unique_ptr<TimerHandle> ManualTimerSource::add(std::chrono::milliseconds interval, bool repeat,
                                                    std::function<void()> fn)
{
    // Ids are handed out in rising order, and the tie rule in advance() rests on that.
    const std::uint64_t id = m_nextId++;
    (*m_timers)[id] = std::make_shared<Entry>(Entry{m_clock.sinceBoot() + interval, interval, repeat, std::move(fn)});
    return std::make_unique<ManualTimerHandle>(m_timers, id);
}

std::unique_ptr<TimerHandle> ManualTimerSource::singleShot(std::chrono::milliseconds delay, std::function<void()> fn)
{
    return add(delay, false, std::move(fn));
}

std::unique_ptr<TimerHandle> ManualTimerSource::repeating(std::chrono::milliseconds interval, std::function<void()> fn)
{
    return add(interval, true, std::move(fn));
}

std::optional<std::chrono::microseconds> ManualTimerSource::nextDue() const
{
    std::optional<std::chrono::microseconds> earliest;
    for (const auto& [id, entry] : *m_timers) {
        if (!earliest || entry->due < *earliest) {
            earliest = entry->due;
        }
    }
    return earliest;
}

// Fires every timer due within the span in order of due time, with the clock standing at each
// one's moment. From 0, advance(250) with a repeating 100 ms timer fires at 100 and 200, leaves
// the clock at 250 and the next due time at 300.
void ManualTimerSource::advance(std::chrono::milliseconds d)
{
    const std::chrono::microseconds end = m_clock.sinceBoot() + d;
    for (;;) {
        // The earliest due timer at or before the end; ties go to the older timer.
        Timers& timers = *m_timers;
        // Searched afresh in each round, because a callback may add or stop timers and make any
        // kept iterator invalid.
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->second->due <= end && (next == timers.end() || it->second->due < next->second->due)) {
                next = it;
            }
        }
        if (next == timers.end()) {
            break;
        }
        const std::uint64_t id = next->first;
        // This second owner keeps the entry and its function alive during the call, even when the
        // callback drops its own handle or the entry is erased below.
        std::shared_ptr<Entry> entry = next->second;
        // If a callback has already moved the clock past this due time, the timer fires late and
        // the clock is not turned back.
        if (entry->due > m_clock.sinceBoot()) {
            m_clock.advance(entry->due - m_clock.sinceBoot());
        }
        if (entry->repeat) {
            // Counted from the due time and not from now, so repeats do not drift. The minimum of
            // 1 ms lets the loop end: an interval of 0 would stay due at the same moment forever.
            // Done before the call, so a callback that stops its timer has the last word.
            entry->due = entry->due + std::max(entry->interval, std::chrono::milliseconds(1));
        } else {
            timers.erase(id);
        }
        entry->fn();
    }
    // Covers the rest of the span after the last timer, unless a callback has already taken the
    // clock further.
    if (end > m_clock.sinceBoot()) {
        m_clock.advance(end - m_clock.sinceBoot());
    }
}

void DelayAwaiter::await_suspend(std::coroutine_handle<> h)
{
    // Keeping the handle in the awaiter ties the timer to the waiting coroutine: if its frame is
    // destroyed during the wait, the timer is cancelled and h is not resumed.
    m_handle = TimerSource::instance().singleShot(m_delay, [h] { h.resume(); });
}

QString SystemClock::bootId() const
{
    // Read once per process, as the id changes only with a restart of the system. An empty result,
    // where the file cannot be opened, is kept just the same.
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    }();
    return id;
}
