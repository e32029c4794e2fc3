#include "http/diagnostic_recorder.h"

#include "services/diagnostic_log_service.h"

namespace {
DiagnosticRecorder::Sink& sink()
{
    static DiagnosticRecorder::Sink s;
    return s;
}
} // namespace

void DiagnosticRecorder::record(const DiagnosticLogEvent& event)
{
    try {
        if (sink())
            sink()(event);
        else
            DiagnosticLogService::instance().record(event);
    } catch (...) {
        // A log that fails must never take the failing request down with it.
    }
}

void DiagnosticRecorder::install(Sink s)
{
    sink() = std::move(s);
}
