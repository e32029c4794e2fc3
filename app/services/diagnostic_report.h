/*
 * Defines the nested value records of a report: a bundle holds refresh reports, and a refresh
 * report holds its modules, timeline and issues, with technical details inside an issue. An empty
 * optional means that the log gave no such value, which keeps it apart from zero or an empty text.
 * Equality is defaulted at each level, so comparing two bundles compares the whole tree. The
 * counts by state are worked out from the module list when asked for, so they cannot drift from
 * it.
 */
#pragma once

#include "utils/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The readable report of the diagnostic log: what DiagnosticReportParser builds from the log text
// and what the diagnostics page, the login panel and the export show. All records are plain
// immutable values; the order of each enumeration's values is part of its meaning.

enum class DiagnosticReportSeverity { success, degraded, failed, incomplete, coordinated };
enum class DiagnosticRefreshDisposition { executed, shared, backgroundYielded };
enum class DiagnosticModuleState { liveSuccess, cache, failed, notExecuted };
enum class DiagnosticIssueCategory {
    serverOrNetwork,
    session,
    cache,
    appParsing,
    coordination,
    expectedFallback,
    incompleteLog,
    refreshExecution,
};
enum class DiagnosticIssueSeverity { info, warning, error };

// "DiagnosticReportSeverity.failed" and so on; no report text depends on these.
QString toString(DiagnosticReportSeverity v);
QString toString(DiagnosticRefreshDisposition v);
QString toString(DiagnosticModuleState v);
QString toString(DiagnosticIssueCategory v);
QString toString(DiagnosticIssueSeverity v);

struct DiagnosticTechnicalDetails {
    QString refreshId{};
    DateTime time{};
    std::optional<int> statusCode{};
    QString module{};
    std::optional<QString> url{};
    std::optional<QString> exceptionType{};
    std::optional<QString> exception{};
    std::optional<QString> stack{};

    friend bool operator==(const DiagnosticTechnicalDetails&, const DiagnosticTechnicalDetails&) = default;
};

struct DiagnosticIssue {
    // The refresh id, a dash and a key naming the kind of issue, so the parser's ids repeat
    // neither within a refresh nor between two refreshes.
    QString id{};
    DiagnosticIssueCategory category = DiagnosticIssueCategory::serverOrNetwork;
    DiagnosticIssueSeverity severity = DiagnosticIssueSeverity::info;
    QString title{};
    QString description{};
    DiagnosticTechnicalDetails details;

    friend bool operator==(const DiagnosticIssue&, const DiagnosticIssue&) = default;
};

struct DiagnosticTimelineEvent {
    // Empty for events from lines that belong to no refresh.
    std::optional<QString> refreshId{};
    DateTime time{};
    QString title{};
    std::optional<QString> detail{};

    friend bool operator==(const DiagnosticTimelineEvent&, const DiagnosticTimelineEvent&) = default;
};

struct DiagnosticModuleReport {
    QString module{};
    DiagnosticModuleState state = DiagnosticModuleState::notExecuted;
    std::optional<std::int64_t> durationMs{};
    bool approximate = false;
    bool relogged = false;
    bool retried = false;
    std::optional<DateTime> cacheTime{};
    std::optional<QString> cacheTimeText{};
    QString reason{};
    std::optional<QString> detail{};

    friend bool operator==(const DiagnosticModuleReport&, const DiagnosticModuleReport&) = default;
};

struct DiagnosticRefreshReport {
    QString refreshId{};
    QString source{};
    DateTime startedAt{};
    // Time of the last finish entry; empty when none was logged.
    std::optional<DateTime> finishedAt{};
    // The duration logged with a finish entry if there is one, else the span from startedAt to
    // finishedAt; empty without a finish entry.
    std::optional<std::int64_t> durationMs{};
    DiagnosticReportSeverity severity = DiagnosticReportSeverity::success;
    DiagnosticRefreshDisposition disposition = DiagnosticRefreshDisposition::executed;
    // Id of the refresh whose result this one shared. It may name a refresh that is not in the
    // bundle.
    std::optional<QString> relatedRefreshId{};
    // One record for each known module, in a fixed order, when the disposition is executed; empty
    // for the other dispositions.
    std::vector<DiagnosticModuleReport> modules{};
    std::vector<DiagnosticTimelineEvent> timeline{};
    std::vector<DiagnosticIssue> issues{};
    bool relogged = false;
    bool retried = false;
    // True when an entry reported cache use or a module's outcome is the cache.
    bool cacheUsed = false;

    int successCount() const { return countState(DiagnosticModuleState::liveSuccess); }
    int degradedCount() const { return countState(DiagnosticModuleState::cache); }
    int failedCount() const { return countState(DiagnosticModuleState::failed); }
    // A new report with another severity (and, when given, another issue list).
    DiagnosticRefreshReport copyWith(DiagnosticReportSeverity newSeverity,
                                     std::optional<std::vector<DiagnosticIssue>> newIssues = std::nullopt) const;

    friend bool operator==(const DiagnosticRefreshReport&, const DiagnosticRefreshReport&) = default;

private:
    int countState(DiagnosticModuleState s) const;
};

struct DiagnosticReportBundle {
    std::vector<DiagnosticRefreshReport> reports;  // newest start first
    std::vector<DiagnosticTimelineEvent> timeline; // events of lines outside any refresh
    // Counts lines that look like log entries but could not be parsed; blank lines and other text
    // are left out.
    int unparsedLineCount = 0;

    // Relies on the newest report being first. The pointer leads into the vector, so it must not
    // outlive the bundle or a change of the list.
    const DiagnosticRefreshReport* latestReport() const { return reports.empty() ? nullptr : &reports.front(); }
    static const DiagnosticReportBundle& empty();

    friend bool operator==(const DiagnosticReportBundle&, const DiagnosticReportBundle&) = default;
};
