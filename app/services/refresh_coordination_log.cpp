/*
 * Copies a coordination event into a diagnostic log line of module "refresh" and records it,
 * catching every exception, since one leaving a noexcept function would end the program.
 */
#include "services/refresh_coordination_log.h"

#include "services/diagnostic_log_service.h"

void recordCoordinationEvent(const CoordinationEvent& event) noexcept
{
    try {
        DiagnosticLogEvent line;
        line.module = QStringLiteral("refresh");
        line.operation = event.operation;
        line.level = event.level;
        line.origin = event.origin;
        // Empty strings and a null exception pointer mean "not given", so those fields keep their
        // defaults.
        if (!event.relatedRefreshId.isEmpty()) {
            line.relatedRefreshId = event.relatedRefreshId;
        }
        if (event.error) {
            line.error = DiagnosticError::fromException(event.error);
        }
        if (!event.message.isEmpty()) {
            line.message = event.message;
        }
        DiagnosticLogService::instance().record(line);
    } catch (...) {
        // Logging never stops the refresh machinery.
    }
}
