#pragma once

#include "services/diagnostic_log_service.h"

#include <QStringList>
#include <QTemporaryDir>

// The program's diagnostic log, emptied and writing its buffer file into a folder of its own
// while this lives. Lines are read as the log formats them, so a test sees what a report would
// hold: every field redacted as the log redacts it.
class DiagnosticLogScope {
public:
    DiagnosticLogScope()
    {
        DiagnosticLogService& log = DiagnosticLogService::instance();
        log.setFoldersForTesting(m_folder.path(), m_folder.path());
        log.resetForTesting();
    }
    ~DiagnosticLogScope()
    {
        DiagnosticLogService& log = DiagnosticLogService::instance();
        log.flush();
        log.resetForTesting();
        log.setFoldersForTesting(QString(), QString());
    }
    DiagnosticLogScope(const DiagnosticLogScope&) = delete;
    DiagnosticLogScope& operator=(const DiagnosticLogScope&) = delete;

    // The lines of one module ("module=LAN").
    QStringList linesOf(const QString& module) const
    {
        const QString field = QStringLiteral(" | module=") + module + QStringLiteral(" | ");
        QStringList out;
        for (const QString& line : DiagnosticLogService::instance().currentText().split(QLatin1Char('\n'))) {
            if (line.contains(field)) {
                out << line;
            }
        }
        return out;
    }

private:
    QTemporaryDir m_folder;
};
