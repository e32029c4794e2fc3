/*
 * Puts the program's own log service behind the DiagnosticLogAccess interface, so a caller that
 * asks for service() needs nothing of how the log is kept.
 */
#include "service_diagnostic_log_access.h"

#include "services/diagnostic_log_service.h"

DiagnosticLogAccess* DiagnosticLogAccess::service()
{
    // Built on the first call and never deleted, so the pointer handed out stays valid until the
    // program ends; callers do not own it.
    static ServiceDiagnosticLogAccess* access = new ServiceDiagnosticLogAccess();
    return access;
}

QCoro::Task<QString> ServiceDiagnosticLogAccess::recentText()
{
    co_return co_await DiagnosticLogService::instance().recentText();
}

QCoro::Task<void> ServiceDiagnosticLogAccess::clear()
{
    co_await DiagnosticLogService::instance().clear();
}

QCoro::Task<QString> ServiceDiagnosticLogAccess::exportAndShare(QString appVersion)
{
    co_return co_await DiagnosticLogService::instance().exportAndShare(appVersion);
}

void ServiceDiagnosticLogAccess::recordExportFailure(const QString& errorType, const QString& errorText)
{
    // The failed export becomes an error entry in the same log, under the operation "export".
    DiagnosticLogService::instance().record({.module = QStringLiteral("诊断日志"),
                                             .operation = QStringLiteral("export"),
                                             .level = VelkaroLogLevel::error,
                                             .error = DiagnosticError{errorType, errorText}});
}
