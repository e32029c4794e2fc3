#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class Scholar;
struct IcsFileExport;

// The timetable's iCalendar files, as the settings page offers them: the sheet "导出课程表" (the
// current semester, or the sheet "选择学期" for one semester or all), and the entry that saves
// the current semester to Downloads. Files are written whole under a new name; the three
// sharing exports hand theirs to the desktop share helper, which shows it in the file manager
// (the desktop has no place for the share message, so only the subject goes along).
//
// Every failure after the sign-in check ends in the alert "错误" / "导出失败: " + its text.
// Exams without a date are left out of the file (CalendarToIcal); when there are any, the
// success message says how many on a line of its own (undatedExamsNote).
class CalendarExport {
public:
    CalendarExport() = delete;

    // Makes these the settings page's timetable export and its sheet.
    static void install();

    static void showExportDialog(const Scholar& scholar);
    static QCoro::Task<void> _showSemesterSelectionDialog(const Scholar& scholar);

    // The scholar is read before the first suspension only.
    static QCoro::Task<void> exportIcsFile(const Scholar& scholar);
    static QCoro::Task<void> exportSpecificSemester(const Scholar& scholar, QString semesterName);
    static QCoro::Task<void> exportAllSemesters(const Scholar& scholar);
    // The written file, or none (the user was told why).
    static QCoro::Task<std::optional<IcsFileExport>> exportIcsToDisk(const Scholar& scholar);

    // "另有 2 场考试还没有具体日期，未导出"; empty when no exam was left out.
    static QString undatedExamsNote(int undatedExams);

    // An alert with the title, the message and "确定".
    static QCoro::Task<void> _showAlert(QString title, QString message);

    // Tests see the alerts here instead of on screen; an empty function restores the kit's alert.
    using AlertHandler = std::function<void(const QString& title, const QString& message)>;
    static void setAlertHandler(AlertHandler handler);
};
