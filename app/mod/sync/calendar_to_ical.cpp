#include "mod/sync/calendar_to_ical.h"

namespace {

CalendarToIcal::Exporter& exporter()
{
    static CalendarToIcal::Exporter fn;
    return fn;
}

CalendarToIcal::ExportDialog& exportDialog()
{
    static CalendarToIcal::ExportDialog fn;
    return fn;
}

}  // namespace

QCoro::Task<std::optional<QString>> CalendarToIcal::exportIcsToDisk(const Scholar& scholar)
{
    // A copy: the installed function may be replaced while the export runs.
    const Exporter fn = exporter();
    if (!fn) {
        co_return std::nullopt;
    }
    std::optional<QString> path = co_await fn(scholar);
    co_return path;
}

void CalendarToIcal::showExportDialog(const Scholar& scholar)
{
    if (const ExportDialog fn = exportDialog()) {
        fn(scholar);
    }
}

void CalendarToIcal::setExporter(Exporter fn)
{
    exporter() = std::move(fn);
}

void CalendarToIcal::setExportDialog(ExportDialog fn)
{
    exportDialog() = std::move(fn);
}

bool CalendarToIcal::hasExporter()
{
    return bool(exporter());
}

bool CalendarToIcal::hasExportDialog()
{
    return bool(exportDialog());
}
