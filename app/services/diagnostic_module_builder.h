#pragma once

#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_report.h"

#include <optional>
#include <set>
#include <vector>

// Collects the log entries of one academic module within one refresh and decides the module's
// outcome: state, duration, reason sentence, cache time and detail. Lives only while one report
// is built; entries arrive in time order.
class DiagnosticModuleBuilder {
public:
    explicit DiagnosticModuleBuilder(QString module) : m_module(std::move(module)) {}

    // `expectedFallback`: the report builder judged the entry an expected calendar fallback, so a
    // 404 or an exception on it is no failure.
    void add(const DiagnosticLogEntry& entry, bool expectedFallback);
    DiagnosticModuleReport build() const;

    // The state a module without any entry has, with its sentence.
    static DiagnosticModuleReport notExecuted(const QString& module);

private:
    DiagnosticModuleState state() const;
    QString reason(DiagnosticModuleState state) const;
    void readCacheTime(const QString& message);

    QString m_module;
    std::vector<DiagnosticModuleState> m_stateVotes;
    std::optional<DateTime> m_firstAt;
    std::optional<DateTime> m_lastAt;
    std::optional<DateTime> m_startedAt;
    std::optional<DateTime> m_finishedAt;
    std::optional<std::int64_t> m_durationMs;
    bool m_relogged = false;
    bool m_retried = false;
    bool m_cacheSeen = false;
    bool m_liveHttpSeen = false;
    bool m_failureSeen = false;
    std::optional<DateTime> m_cacheTime;
    std::optional<QString> m_cacheTimeText;
    std::optional<QString> m_lastResult;
    std::set<int> m_statusCodes;
    bool m_nullFieldError = false;
};
