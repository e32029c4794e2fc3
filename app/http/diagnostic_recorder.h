#pragma once

#include "services/diagnostic_log_line.h"

#include <functional>

// Where the web-access code writes its diagnostic events. By default they go to the program's
// diagnostic log service; a test may install a sink of its own to look at the events as they
// were recorded. record() never throws.
class DiagnosticRecorder {
public:
    using Sink = std::function<void(const DiagnosticLogEvent&)>;

    static void record(const DiagnosticLogEvent& event);
    // Replaces the destination for the whole process; an empty function restores the log service.
    static void install(Sink sink);
};
