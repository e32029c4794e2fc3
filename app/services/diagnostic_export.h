#pragma once

#include "services/diagnostic_report.h"
#include "utils/date_time.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// The text helpers of the diagnostic report (titles, labels, durations, times) and the export
// document a student sends for support. All pure functions.

QString diagnosticReportTitle(const DiagnosticRefreshReport& report);
std::optional<QString> diagnosticReportDescription(const DiagnosticRefreshReport& report);
// "后台刷新" for "background", "前台刷新" for anything else.
QString diagnosticOriginLabel(const QString& source);
QString diagnosticModuleStateLabel(DiagnosticModuleState state);
QString diagnosticIssueCategoryLabel(DiagnosticIssueCategory category);

// "未知", "850ms", "1.0 秒", "61.2 秒".
QString formatDuration(std::optional<std::int64_t> ms);
// "耗时未知", "耗时850ms", "耗时约 1.5 秒".
QString formatModuleDuration(const DiagnosticModuleReport& module);
// "UTC+08:00", "UTC-00:30".
QString formatUtcOffset(std::chrono::seconds offset);
// "2024-05-01 18:30:05 UTC+08:00": the instant at the given offset, else at the local zone's
// offset at that instant.
QString formatLocalDiagnosticTime(const DateTime& time, std::optional<std::chrono::seconds> utcOffset = std::nullopt);
// "2024-05-01T10:30:05.000Z", microseconds only when not zero.
QString formatUtcDiagnosticTime(const DateTime& time);
// The local zone's offset from UTC at an instant.
std::chrono::seconds localUtcOffsetAt(const DateTime& time);

// The operating system's name in lower case ("linux", "windows", "macos").
QString diagnosticPlatformName();

// The whole export document: header, readable report, module results, key timeline, findings and
// the raw log. Every local time is written at the local offset of `exportTime`. The build number
// follows the version after "+".
QString formatDiagnosticExport(const DiagnosticReportBundle& bundle, const DateTime& exportTime,
                               const QString& rawText, const QString& appVersion,
                               const QString& buildNumber = QStringLiteral("1"));
