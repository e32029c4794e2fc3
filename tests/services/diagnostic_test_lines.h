/*
 * Events are turned into log lines stamped by a clock that belongs to the script. start, finish,
 * status and result each fill in an event and pass it to line, which formats it and appends the
 * result. Only after moves the clock, so it must come before the line that should be later; lines
 * added without it share one time. text or lines then hands over the script so far.
 */
#pragma once

#include "services/diagnostic_log_line.h"

#include <QStringList>

// Builds log text for report tests the way the log service writes it.
class LogScript {
public:
    explicit LogScript(DateTime start = DateTime::utc(2026, 3, 2, 1, 0, 0)) : m_now(start) {}

    // Moves the clock on before the next line.
    LogScript& after(std::int64_t ms)
    {
        m_now = m_now.addMilliseconds(ms);
        return *this;
    }
    LogScript& line(const QString& refreshId, DiagnosticLogEvent e, std::optional<RefreshOrigin> origin = std::nullopt)
    {
        // An id of "-" stands for a line outside any refresh and is passed on as no id at all.
        m_lines << formatDiagnosticLogLine(e, m_now,
                                           refreshId == QLatin1StringView("-") ? std::nullopt : std::optional<QString>(refreshId),
                                           origin);
        return *this;
    }
    LogScript& start(const QString& id, RefreshOrigin origin = RefreshOrigin::foreground)
    {
        // Only the start line carries the origin; the finish, status and result helpers leave it
        // unset.
        return line(id, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"),
                         .message = QStringLiteral("完整刷新开始")}, origin);
    }
    LogScript& finish(const QString& id, std::int64_t durationMs, bool failed = false)
    {
        // The duration is taken as given, not measured from the clock, so callers keep it in step
        // with their after calls.
        DiagnosticLogEvent e{.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"),
                             .level = failed ? VelkaroLogLevel::error : VelkaroLogLevel::info,
                             .durationMs = durationMs,
                             .message = failed ? QStringLiteral("完整刷新异常结束") : QStringLiteral("完整刷新结束")};
        if (failed)
            e.error = DiagnosticError{QStringLiteral("StateError"), QStringLiteral("boom")};
        return line(id, e);
    }
    LogScript& status(const QString& id, const QString& module, int code, const QString& operation = QStringLiteral("fetch"),
                      const QString& message = QString())
    {
        DiagnosticLogEvent e{.module = module, .operation = operation, .statusCode = code};
        // An empty text leaves the message unset instead of setting it to an empty string.
        if (!message.isEmpty())
            e.message = message;
        return line(id, e);
    }
    LogScript& result(const QString& id, const QString& module, const QString& text)
    {
        return line(id, {.module = module, .operation = QStringLiteral("result"), .message = text});
    }

    QString text() const { return m_lines.join(u'\n'); }
    QStringList lines() const { return m_lines; }
    DateTime now() const { return m_now; }

private:
    DateTime m_now;
    QStringList m_lines;
};
