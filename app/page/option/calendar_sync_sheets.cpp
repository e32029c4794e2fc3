/*
 * Leads the user through syncing the timetable to the system calendar. install() registers the
 * first sheet as the manager's dialog; its answer goes straight to a resync or opens a second
 * sheet of semesters. The chosen flow awaits the manager and shows the alert it returns, while a
 * dismissed sheet ends the chain silently. The manager travels through the coroutines as a raw
 * pointer, so it must stay alive until its sync has finished.
 */
#include "page/option/calendar_sync_sheets.h"

#include "design/modal_kit.h"
#include "mod/sync/calendar_to_system_manager.h"
#include "page/option/calendar_export.h"
#include "utils/run_detached.h"

void CalendarSyncSheets::install()
{
    CalendarToSystemManager::setSyncDialog([](CalendarToSystemManager& manager) { showCalendarSyncDialog(manager); });
}

void CalendarSyncSheets::showCalendarSyncDialog(CalendarToSystemManager& manager)
{
    CalendarToSystemManager* target = &manager;
    // The pointer is copied into the lambda and then into the coroutine's own parameter, so
    // nothing refers to this function's frame after it returns.
    runDetached([target] { return runCalendarSyncSheet(target); }, QStringLiteral("[CalendarSync]"));
}

QCoro::Task<void> CalendarSyncSheets::runCalendarSyncSheet(CalendarToSystemManager* manager)
{
    const QList<BriselSheetOption> rows{
        {QStringLiteral("更新当前课表"), QStringLiteral("按当前学期重新写入，已同步的事件会更新"), QColor(), 0},
        {QStringLiteral("选择学期同步"), QStringLiteral("可以只同步某一学期，或所有学期一起"), QColor(), 1},
    };
    const QString title = QStringLiteral("同步日历选项");
    const QString subtitle = QStringLiteral("把课表写进系统日历，或指定学期同步");
    QCoro::Task<QVariant> sheet = showBriselSheet(rows, title, QVariant(), subtitle);
    const QVariant answer = co_await std::move(sheet);
    // This test must come before toInt(): an invalid QVariant converts to 0, the value of the
    // first row, so dismissing the sheet would start a resync.
    if (!answer.isValid()) {
        co_return;
    }
    if (answer.toInt() == 0) {
        co_await resyncCalendarEvents(manager);
    } else {
        co_await _showSemesterSelectionDialog(manager);
    }
}

QCoro::Task<void> CalendarSyncSheets::_showSemesterSelectionDialog(CalendarToSystemManager* manager)
{
    // The row values are indexes into this copy, so names[index] still matches what was shown even
    // if the manager's list changes while the sheet is open.
    const QStringList names = manager->getAvailableSemesters();
    if (names.isEmpty()) {
        co_await _showAlert(QStringLiteral("提示"), QStringLiteral("没有可同步的学期数据，请先登录"));
        co_return;
    }
    QList<BriselSheetOption> rows;
    for (qsizetype i = 0; i < names.size(); ++i) {
        rows.append({names[i], QString(), QColor(), int(i)});
    }
    // Indexes start at 0, so -1 cannot clash with a semester: two semesters give the values 0, 1
    // and -1.
    rows.append({QStringLiteral("同步所有学期"), QString(), QColor(), -1});
    const QString title = QStringLiteral("选择学期");
    const QString subtitle = QStringLiteral("选一个学期单独同步，或把所有学期一起同步");
    QCoro::Task<QVariant> sheet = showBriselSheet(rows, title, QVariant(), subtitle);
    const QVariant answer = co_await std::move(sheet);
    // Here too an invalid answer would read as 0 and sync the first semester.
    if (!answer.isValid()) {
        co_return;
    }
    const int index = answer.toInt();
    if (index < 0) {
        co_await syncAllSemesters(manager);
    } else {
        co_await syncSpecificSemester(manager, names[index]);
    }
}

QCoro::Task<void> CalendarSyncSheets::resyncCalendarEvents(CalendarToSystemManager* manager)
{
    const CalendarSyncAlert alert = co_await manager->runResync();
    co_await _showAlert(alert.title, alert.message);
}

// The name is taken by value because the coroutine's copy has to last through its suspensions.
QCoro::Task<void> CalendarSyncSheets::syncSpecificSemester(CalendarToSystemManager* manager, QString name)
{
    const CalendarSyncAlert alert = co_await manager->runSpecificSemester(name);
    co_await _showAlert(alert.title, alert.message);
}

QCoro::Task<void> CalendarSyncSheets::syncAllSemesters(CalendarToSystemManager* manager)
{
    const CalendarSyncAlert alert = co_await manager->runAllSemesters();
    co_await _showAlert(alert.title, alert.message);
}

QCoro::Task<void> CalendarSyncSheets::_showAlert(QString title, QString message)
{
    co_await CalendarExport::_showAlert(title, message);
}
