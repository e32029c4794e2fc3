#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class Scholar;

// Timetable export as iCalendar files. The export itself and its dialog are installed by the
// side that draws them; until then the settings page's stand-ins answer.
//
//   exportIcsToDisk: writes the current semester's timetable to a new .ics file in Downloads
//                    and completes with its path, or nothing (it tells the user why itself).
//   showExportDialog: the sheet that offers the current semester, a chosen one or all.
class CalendarToIcal {
public:
    CalendarToIcal() = delete;

    using Exporter = std::function<QCoro::Task<std::optional<QString>>(const Scholar&)>;
    using ExportDialog = std::function<void(const Scholar&)>;

    // Nothing installed: completes with nothing.
    static QCoro::Task<std::optional<QString>> exportIcsToDisk(const Scholar& scholar);
    static void showExportDialog(const Scholar& scholar);

    // An empty function removes the installed one.
    static void setExporter(Exporter exporter);
    static void setExportDialog(ExportDialog dialog);
    static bool hasExporter();
    static bool hasExportDialog();
};
