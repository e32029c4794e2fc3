#pragma once

#include "utils/date_time.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <optional>

// Weight of a diagnostic event; written into the line by name.
enum class VelkaroLogLevel { debug, info, warning, error };
// Who started a refresh run; written into the line by name.
enum class RefreshOrigin { foreground, background };

QString diagnosticLevelName(VelkaroLogLevel level);
QString diagnosticOriginName(RefreshOrigin origin);

// The error object of an event: the name of its type and its text form.
struct DiagnosticError {
    QString type;
    QString text;

    // The exception currently being handled (call inside a catch block), or one held in a pointer:
    // its demangled class name and what() text.
    static DiagnosticError fromCurrentException();
    static DiagnosticError fromException(std::exception_ptr error);
};

// One diagnostic event as a caller hands it to DiagnosticLogService::record. Designated
// initialisers read like named arguments:
//     log.record({.module = u"课表"_s, .operation = u"result"_s, .message = text});
struct DiagnosticLogEvent {
    QString module{};
    QString operation{};
    VelkaroLogLevel level = VelkaroLogLevel::info;
    std::optional<RefreshOrigin> origin{};
    std::optional<QString> relatedRefreshId{};
    std::optional<QUrl> requestUri{};
    std::optional<int> statusCode{};
    std::optional<QString> contentType{};
    std::optional<QString> location{};
    std::optional<std::int64_t> durationMs{};
    bool relogged = false;
    bool retried = false;
    bool cacheUsed = false;
    std::optional<DiagnosticError> error{};
    std::optional<QString> stackTrace{};
    std::optional<QString> message{};
};

// The one line format of the diagnostic log:
//   <UTC time> | level=… | refreshId=… | relatedRefreshId=… | source=… | module=… | operation=…
//   | url=… | status=… | contentType=… | location=… | durationMs=… | relogged=… | retried=…
//   | cacheUsed=… | exceptionType=… | exception=… [| message=…] | stack=…
// Every field is always present and in this order; an absent value is "-", except message, which
// is left out when there is none. Free texts go through sanitizeDiagnosticText (which also folds
// line breaks), addresses through the URI sanitisers; nothing else is escaped and nothing is cut.
//
// `refreshId` is the id of the refresh context the event belongs to (none outside a refresh);
// `contextOrigin` is that context's origin. The source field is the event's own origin, else the
// context's, else "foreground".
QString formatDiagnosticLogLine(const DiagnosticLogEvent& event, const DateTime& time,
                                const std::optional<QString>& refreshId,
                                std::optional<RefreshOrigin> contextOrigin);

// The time of a line: UTC, milliseconds, microseconds only when not zero, "Z".
QString formatDiagnosticLineTime(const DateTime& time);
