#pragma once

#include "utils/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// One log line read back: its UTC time and every key=value field in the order first seen. Values
// are trimmed and sanitised again on reading, so whatever wrote or edited the file, no secret
// reaches a report.
class DiagnosticLogEntry {
public:
    using Fields = std::vector<std::pair<QString, QString>>;

    DiagnosticLogEntry(DateTime time, Fields fields) : m_time(time), m_fields(std::move(fields)) {}

    // The entry of one line, or none when the line is not a readable log line: it needs a time
    // before the first " | " and the keys refreshId and operation. Never fails.
    static std::optional<DiagnosticLogEntry> tryParse(const QString& line);

    const DateTime& time() const { return m_time; }
    const Fields& fields() const { return m_fields; }
    // The value of a key, or none when the line has no such key.
    const QString* value(QStringView key) const;
    QString valueOr(QStringView key, const QString& fallback) const;

    QString level() const;        // "info" when missing
    QString source() const;       // "foreground" when missing
    QString operation() const;    // "unknown" when missing
    QString module() const;       // "未知模块" when missing
    QString refreshId() const;    // "-" when missing
    QString message() const;      // empty when missing
    std::optional<QString> relatedRefreshId() const;  // none when missing, "-" or empty
    std::optional<std::int64_t> durationMs() const;
    std::optional<int> statusCode() const;
    QString url() const;            // "-" when missing
    QString exceptionType() const;  // "-" when missing
    QString exception() const;      // "-" when missing
    QString stack() const;          // "-" when missing
    bool relogged() const;          // only the exact text "true"
    bool retried() const;
    bool cacheUsed() const;

private:
    DateTime m_time;
    Fields m_fields;
};
