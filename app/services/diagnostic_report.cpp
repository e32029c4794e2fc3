/*
 * Supplies the operations of the report records that are not inline: enumeration names, a changed
 * copy, a count by state and one shared empty bundle. The name functions use the number of an
 * enumerator as an index into a literal table, so a table must list its names in the order the
 * header declares them.
 */
#include "services/diagnostic_report.h"

#include <algorithm>

namespace {

QString qualified(const char* type, const char* value)
{
    return QLatin1StringView(type) + u'.' + QLatin1StringView(value);
}

}  // namespace

QString toString(DiagnosticReportSeverity v)
{
    static const char* names[] = {"success", "degraded", "failed", "incomplete", "coordinated"};
    return qualified("DiagnosticReportSeverity", names[static_cast<int>(v)]);
}

QString toString(DiagnosticRefreshDisposition v)
{
    static const char* names[] = {"executed", "shared", "backgroundYielded"};
    return qualified("DiagnosticRefreshDisposition", names[static_cast<int>(v)]);
}

QString toString(DiagnosticModuleState v)
{
    static const char* names[] = {"liveSuccess", "cache", "failed", "notExecuted"};
    return qualified("DiagnosticModuleState", names[static_cast<int>(v)]);
}

QString toString(DiagnosticIssueCategory v)
{
    // Eight names for eight enumerators. One inserted in the middle of the enumeration alone would
    // shift the later names, and one added at the end would read past the table.
    static const char* names[] = {"serverOrNetwork", "session",       "cache",         "appParsing",
                                  "coordination",    "expectedFallback", "incompleteLog", "refreshExecution"};
    return qualified("DiagnosticIssueCategory", names[static_cast<int>(v)]);
}

QString toString(DiagnosticIssueSeverity v)
{
    static const char* names[] = {"info", "warning", "error"};
    return qualified("DiagnosticIssueSeverity", names[static_cast<int>(v)]);
}

DiagnosticRefreshReport DiagnosticRefreshReport::copyWith(DiagnosticReportSeverity newSeverity,
                                                          std::optional<std::vector<DiagnosticIssue>> newIssues) const
{
    DiagnosticRefreshReport copy = *this;
    copy.severity = newSeverity;
    // With no list given the copied issues stay, while a given empty list clears them.
    if (newIssues)
        copy.issues = std::move(*newIssues);
    return copy;
}

int DiagnosticRefreshReport::countState(DiagnosticModuleState s) const
{
    return static_cast<int>(std::count_if(modules.begin(), modules.end(), [s](const auto& m) { return m.state == s; }));
}

const DiagnosticReportBundle& DiagnosticReportBundle::empty()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const DiagnosticReportBundle bundle;
    return bundle;
}
