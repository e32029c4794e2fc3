#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the diagnostics screens need of the diagnostic log: its recent text, clearing it,
// exporting it and writing the line of a failed export. The screens use the program's log
// service (DiagnosticLogService) unless they are given another access, which screen tests and
// the screen renders do.
class DiagnosticLogAccess : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An access to the diagnostic log; use ScriptedDiagnosticLog in screen tests")

public:
    using QObject::QObject;

    // The recent log text; throws when it cannot be read.
    virtual QCoro::Task<QString> recentText() = 0;
    // Empties the log; throws on failure.
    virtual QCoro::Task<void> clear() = 0;
    // Writes the export file, offers it for sharing and returns its name; throws on failure.
    virtual QCoro::Task<QString> exportAndShare(QString appVersion) = 0;
    // The log line of an export that failed (module "诊断日志", operation "export", level error).
    virtual void recordExportFailure(const QString& errorType, const QString& errorText) = 0;

    // The program's log service.
    static DiagnosticLogAccess* service();
};
