#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DateTime;
class Period;
class Scholar;

// A timetable file written to disk.
struct IcsFileExport {
    QString path;
    // Exams left out of the file for want of a date.
    int undatedExams = 0;

    friend bool operator==(const IcsFileExport&, const IcsFileExport&) = default;
};

// The timetable as an iCalendar text, and its export as a file.
//
// The text: LF line ends (the last line included), no folding, a fixed Asia/Shanghai zone block
// and one event with a 15-minute alarm per period. Every text value is escaped (backslash, line
// break, comma, semicolon), so a course name can never start a property of its own. An event's
// UID is the SHA-1 of its raw texts and start, so the same class keeps its UID from one export to
// the next; CREATED, DTSTAMP and LAST-MODIFIED are the clock's instant in UTC, taken once per event.
//
// An exam the academic system lists by exam-week day ("第2天(08:00-10:00)", "待定") has no date
// yet: the model keeps it on a 1970 placeholder, which another calendar would file decades back.
// Such an exam is left out of the file and counted, so the export can say how many are missing.
// Classes always stand on the semester calendar's dates, and tasks never reach the file.
//
// The export itself and its dialog are installed by the side that draws them; until then the
// settings page's stand-ins answer.
//
//   exportIcsToDisk: writes the current semester's timetable to a new .ics file in Downloads
//                    and completes with what it wrote, or nothing (it tells the user why itself).
//   showExportDialog: the sheet that offers the current semester, a chosen one or all.
class CalendarToIcal {
public:
    CalendarToIcal() = delete;

    // The whole file for these periods, in list order, less the exams without a date; their
    // number goes to undatedExams when it is given.
    static QString generateIcal(const QString& calendarName, const QList<Period>& periods,
                                int* undatedExams = nullptr);
    // All semesters' periods with includeAllSemesters; else those of the first semester named
    // semesterName, else of the current semester. A semester builds its periods once and keeps them.
    static QString generateIcalFromScholar(const QString& calendarName, const Scholar& scholar,
                                           bool includeAllSemesters = false,
                                           const std::optional<QString>& semesterName = std::nullopt,
                                           int* undatedExams = nullptr);
    // An exam period on an exam-week placeholder instead of a calendar date.
    static bool _isUndatedExam(const Period& period);
    // Every semester's name, newest first.
    static QStringList getAvailableSemesters(const Scholar& scholar);

    // One event block, appended to out.
    static void _generateVEvent(QString& out, const Period& period);
    // The wall-clock fields as written: "20250303T080000".
    static QString _toISOString(const DateTime& time);
    // 40 lowercase hex digits of SHA-1 over description, summary, mapped location and start.
    static QString _generateHash(const QString& description, const QString& summary,
                                 const QString& location, const DateTime& start);
    // A TEXT value: "\" doubled, each line break as "\n", then "\," and "\;".
    static QString _escapeText(const QString& text);

    using Exporter = std::function<QCoro::Task<std::optional<IcsFileExport>>(const Scholar&)>;
    using ExportDialog = std::function<void(const Scholar&)>;

    // Nothing installed: completes with nothing.
    static QCoro::Task<std::optional<IcsFileExport>> exportIcsToDisk(const Scholar& scholar);
    static void showExportDialog(const Scholar& scholar);

    // An empty function removes the installed one.
    static void setExporter(Exporter exporter);
    static void setExportDialog(ExportDialog dialog);
    static bool hasExporter();
    static bool hasExportDialog();
};
