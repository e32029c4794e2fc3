#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

enum class DiagnosticLevel { debug, info, warning, error };

// One event for the diagnostic log, with the fields the log line knows. The web clients fill
// it; the log service sanitises and formats it.
struct DiagnosticRecord {
    QString module;
    QString operation;
    DiagnosticLevel level = DiagnosticLevel::info;
    std::optional<QUrl> requestUri;
    std::optional<int> statusCode;
    std::optional<QString> contentType;
    std::optional<QString> location;
    std::optional<std::int64_t> durationMs;
    bool cacheUsed = false;
    bool relogged = false;
    bool retried = false;
    std::optional<QString> message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

// The seam through which the web-access code writes diagnostic lines. The program installs a
// sink that forwards to the diagnostic log service; tests install one that keeps the records.
// With no sink installed a record goes nowhere. record() never throws.
class DiagnosticRecorder {
public:
    using Sink = std::function<void(const DiagnosticRecord&)>;

    static void record(const DiagnosticRecord& record);
    // Replaces the sink for the whole process; an empty function removes it.
    static void install(Sink sink);
};
