/*
 * Turns the time between start() and stop() into milliseconds and logs a warning when it reaches
 * the threshold.
 */
#include "services/slow_watch.h"

#include "services/diagnostic_log_service.h"
#include "utils/clock.h"

void SlowWatch::start()
{
    m_started = Clock::elapsed();
}

std::int64_t SlowWatch::stop(const QString& detail)
{
    // The cast truncates: 99.9 ms counts as 99 and stays below a threshold of 100. Without a
    // start() the time is 0.
    const std::int64_t elapsed =
        m_started ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::elapsed() - *m_started).count() : 0;
    // Cleared so that a second stop() does not measure the old pass again.
    m_started.reset();
    return report(elapsed, detail);
}

std::int64_t SlowWatch::report(std::int64_t elapsedMs, const QString& detail) const
{
    if (elapsedMs >= m_thresholdMs) {
        QString message = QStringLiteral("%1 耗时 %2ms（阈值 %3ms）").arg(m_label).arg(elapsedMs).arg(m_thresholdMs);
        if (!detail.isEmpty()) {
            message += QStringLiteral("：") + detail;
        }
        DiagnosticLogService::instance().record({.module = QStringLiteral("性能"),
                                                 .operation = QStringLiteral("每秒 tick"),
                                                 .level = VelkaroLogLevel::warning,
                                                 .message = message});
    }
    return elapsedMs;
}
