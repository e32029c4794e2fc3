#pragma once

#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_report.h"

#include <QString>

#include <optional>
#include <vector>

// Reads a diagnostic log text back into refresh reports: groups the entries by refresh id, decides
// each refresh's start, finish, origin, disposition, module outcomes, findings, key timeline and
// severity, then lets a refresh that only joined another take over that one's outcome. Stateless;
// reports are never stored, the callers parse the recent text whenever they need it.
class DiagnosticReportParser {
public:
    // Never fails on content: unreadable lines are dropped (and counted when they look like log
    // lines), missing keys take their defaults.
    static DiagnosticReportBundle parse(const QString& text);

    // The seven academic modules in the fixed order of every executed report.
    static const QStringList& moduleNames();
    // The module an entry belongs to by its module and message, or none.
    static std::optional<QString> canonicalModule(const QString& module, const QString& message);
    static bool isTopLevelFailureEntry(const DiagnosticLogEntry& entry);
    static bool isExpectedCalendarFallback(const DiagnosticLogEntry& entry, const std::vector<DiagnosticLogEntry>& entries);

    static DiagnosticRefreshReport buildReport(const QString& refreshId, const std::vector<DiagnosticLogEntry>& entries);
    static std::vector<DiagnosticTimelineEvent> buildTimeline(const std::vector<DiagnosticLogEntry>& entries,
                                                              const std::optional<QString>& refreshId);
    static std::vector<DiagnosticRefreshReport> resolveSharedOutcomes(const std::vector<DiagnosticRefreshReport>& reports);
};
