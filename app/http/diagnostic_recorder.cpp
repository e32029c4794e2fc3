#include "http/diagnostic_recorder.h"

namespace {
DiagnosticRecorder::Sink& sink()
{
    static DiagnosticRecorder::Sink s;
    return s;
}
} // namespace

void DiagnosticRecorder::record(const DiagnosticRecord& record)
{
    try {
        if (sink())
            sink()(record);
    } catch (...) {
        // A log that fails must never take the failing request down with it.
    }
}

void DiagnosticRecorder::install(Sink s)
{
    sink() = std::move(s);
}
