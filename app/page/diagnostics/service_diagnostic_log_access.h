#pragma once

#include "diagnostic_log_access.h"

// The diagnostic log of the program: every call goes to DiagnosticLogService's one instance.
class ServiceDiagnosticLogAccess final : public DiagnosticLogAccess {
    Q_OBJECT

public:
    using DiagnosticLogAccess::DiagnosticLogAccess;

    QCoro::Task<QString> recentText() override;
    QCoro::Task<void> clear() override;
    QCoro::Task<QString> exportAndShare(QString appVersion) override;
    void recordExportFailure(const QString& errorType, const QString& errorText) override;
};
