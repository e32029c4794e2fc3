/*
 * Turns a diagnostic event, or the exception behind one, into a single line of "key=value" fields
 * joined by " | ". A caller can build a DiagnosticError inside a catch block or from a held
 * exception and put it in the event; formatDiagnosticLogLine then writes it with the other fields.
 * Free text goes through the sanitisers, while the refresh id and exception type are only kept on
 * one line by oneLine.
 */
#include "services/diagnostic_log_line.h"

#include "utils/diagnostic_sanitizer.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

const QString kAbsent = QStringLiteral("-");

QString demangle(const char* name)
{
    // __cxa_demangle allocates its result with malloc, so it is released with std::free, not
    // delete. When it fails, the mangled name is returned instead.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

// Fields written as they are must still never break the line apart.
QString oneLine(QString s)
{
    // "a\r\nb" becomes "a", a space, a visible backslash and "n", then "b".
    if (s.contains(u'\r'))
        s.replace(u'\r', u' ');
    if (s.contains(u'\n'))
        s.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return s;
}

const char* flag(bool b)
{
    return b ? "true" : "false";
}

}  // namespace

QString diagnosticLevelName(VelkaroLogLevel level)
{
    switch (level) {
    case VelkaroLogLevel::debug:
        return QStringLiteral("debug");
    case VelkaroLogLevel::info:
        return QStringLiteral("info");
    case VelkaroLogLevel::warning:
        return QStringLiteral("warning");
    case VelkaroLogLevel::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("info");
}

QString diagnosticOriginName(RefreshOrigin origin)
{
    return origin == RefreshOrigin::background ? QStringLiteral("background") : QStringLiteral("foreground");
}

DiagnosticError DiagnosticError::fromCurrentException()
{
    DiagnosticError e;
    // The type is known even for a thrown int, which has no what(); the text then repeats the type
    // name.
    const std::type_info* type = abi::__cxa_current_exception_type();
    e.type = type ? demangle(type->name()) : QStringLiteral("unknown");
    try {
        // Rethrows to reach what(). With no exception being handled, a bare throw calls
        // std::terminate.
        throw;
    } catch (const std::exception& ex) {
        e.text = QString::fromUtf8(ex.what());
    } catch (...) {
        e.text = e.type;
    }
    return e;
}

DiagnosticError DiagnosticError::fromException(std::exception_ptr error)
{
    // std::rethrow_exception must not be given a null pointer.
    if (!error)
        return {QStringLiteral("unknown"), QStringLiteral("unknown")};
    try {
        // Throwing it makes it the exception being handled, which is what fromCurrentException
        // reads.
        std::rethrow_exception(error);
    } catch (...) {
        return fromCurrentException();
    }
}

QString formatDiagnosticLineTime(const DateTime& time)
{
    return time.toUtc().toIso8601String();
}

QString formatDiagnosticLogLine(const DiagnosticLogEvent& e, const DateTime& time,
                                const std::optional<QString>& refreshId,
                                std::optional<RefreshOrigin> contextOrigin)
{
    const std::optional<RefreshOrigin> origin = e.origin ? e.origin : contextOrigin;
    QString line;
    line.reserve(256 + (e.message ? e.message->size() : 0));
    // The separator goes before each field, so the time, appended without it, starts the line and
    // nothing trails.
    auto field = [&line](const char* key, const QString& value) {
        line += QLatin1StringView(" | ");
        line += QLatin1StringView(key);
        line += u'=';
        line += value;
    };
    line += formatDiagnosticLineTime(time);
    field("level", diagnosticLevelName(e.level));
    field("refreshId", refreshId ? oneLine(*refreshId) : kAbsent);
    field("relatedRefreshId", e.relatedRefreshId ? sanitizeDiagnosticText(*e.relatedRefreshId) : kAbsent);
    field("source", origin ? diagnosticOriginName(*origin) : QStringLiteral("foreground"));
    field("module", sanitizeDiagnosticText(e.module));
    field("operation", sanitizeDiagnosticText(e.operation));
    field("url", e.requestUri ? sanitizeDiagnosticUri(*e.requestUri) : kAbsent);
    field("status", e.statusCode ? QString::number(*e.statusCode) : kAbsent);
    field("contentType", e.contentType ? sanitizeDiagnosticText(*e.contentType) : kAbsent);
    field("location", e.location ? sanitizeDiagnosticLocation(*e.location) : kAbsent);
    field("durationMs", e.durationMs ? QString::number(*e.durationMs) : kAbsent);
    field("relogged", QLatin1StringView(flag(e.relogged)));
    field("retried", QLatin1StringView(flag(e.retried)));
    field("cacheUsed", QLatin1StringView(flag(e.cacheUsed)));
    field("exceptionType", e.error ? oneLine(e.error->type) : kAbsent);
    field("exception", e.error ? sanitizeDiagnosticText(e.error->text) : kAbsent);
    if (e.message)
        field("message", sanitizeDiagnosticText(*e.message));
    field("stack", e.stackTrace ? sanitizeDiagnosticText(*e.stackTrace) : kAbsent);
    return line;
}
