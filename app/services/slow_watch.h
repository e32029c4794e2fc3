#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// Times one pass of a periodic job and reports it in the diagnostic log when it was slow: a
// warning (module "性能", operation "每秒 tick") once the pass took `thresholdMs` or more. The
// pass is timed on the installed clock's time since boot (Clock::elapsed()).
class SlowWatch {
public:
    SlowWatch(QString label, std::int64_t thresholdMs) : m_label(std::move(label)), m_thresholdMs(thresholdMs) {}

    void start();
    // Whole milliseconds since start(); `detail` follows the message after "：" when not empty.
    std::int64_t stop(const QString& detail = {});
    // The same judgement for a pass that was timed elsewhere.
    std::int64_t report(std::int64_t elapsedMs, const QString& detail = {}) const;

    const QString& label() const { return m_label; }
    std::int64_t thresholdMs() const { return m_thresholdMs; }

private:
    QString m_label;
    std::int64_t m_thresholdMs;
    std::optional<std::chrono::microseconds> m_started;
};
