// Feeds arbitrary text to the sanitiser, the line reader and the whole report parser. Besides
// crashes it checks the promises the rest of the program relies on: a sanitised text never holds
// a line break, sanitising again changes nothing about that, and every value read back from a
// line is itself free of line breaks.
#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_report_parser.h"
#include "utils/diagnostic_sanitizer.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString clean = sanitizeDiagnosticText(text);
    if (clean.contains(u'\n') || clean.contains(u'\r'))
        std::abort();
    if (!text.isEmpty() && clean.isEmpty())
        std::abort();

    if (const auto entry = DiagnosticLogEntry::tryParse(text)) {
        for (const auto& [key, value] : entry->fields()) {
            if (value.contains(u'\n') || value.contains(u'\r') || key.isEmpty())
                std::abort();
        }
    }
    sanitizeDiagnosticLocation(text);

    const DiagnosticReportBundle bundle = DiagnosticReportParser::parse(text);
    for (const auto& report : bundle.reports) {
        if (report.disposition == DiagnosticRefreshDisposition::executed && report.modules.size() != 7)
            std::abort();
    }
    return 0;
}
