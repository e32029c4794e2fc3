/*
 * Passes a caught model error to the diagnostic log as a warning.
 */
#include "model/model_log.h"

#include "model/format_exception.h"
#include "services/diagnostic_log_service.h"

void recordModelWarning(const QString& module, const QString& operation, const std::exception& error)
{
    try {
        // Reads the exception being handled, which is why the call belongs inside a catch block. A
        // FormatException then replaces this description with its own kind name and bare message,
        // without the prefix that toString adds.
        DiagnosticError described = DiagnosticError::fromCurrentException();
        if (const auto* format = dynamic_cast<const FormatException*>(&error)) {
            described = {QStringLiteral("FormatException"), format->message()};
        }
        DiagnosticLogService::instance().record({.module = module,
                                                 .operation = operation,
                                                 .level = VelkaroLogLevel::warning,
                                                 .error = described});
    } catch (...) {
        // A log line must never take the reader down with it.
    }
}
