#pragma once

#include <QCoroTask>
#include <QString>

class CalendarToSystemManager;

// The settings page's system-calendar sheets: "同步日历选项" (the current semester again, or the
// semester choice) and "选择学期" (one semester or all), and the three flows, each ending in its
// alert with "确定" (through CalendarExport's alert, which tests can catch). The manager is the
// settings controller's, which outlives every sheet.
class CalendarSyncSheets {
public:
    CalendarSyncSheets() = delete;

    // Makes these the manager's sheets.
    static void install();

    static void showCalendarSyncDialog(CalendarToSystemManager& manager);
    static QCoro::Task<void> runCalendarSyncSheet(CalendarToSystemManager* manager);
    static QCoro::Task<void> _showSemesterSelectionDialog(CalendarToSystemManager* manager);

    static QCoro::Task<void> resyncCalendarEvents(CalendarToSystemManager* manager);
    static QCoro::Task<void> syncSpecificSemester(CalendarToSystemManager* manager, QString name);
    static QCoro::Task<void> syncAllSemesters(CalendarToSystemManager* manager);

    static QCoro::Task<void> _showAlert(QString title, QString message);
};
