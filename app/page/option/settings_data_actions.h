#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "utils/file_not_taken.h"

#include <optional>

// The settings page's data actions: export the student's data to a bundle file and show it,
// import a bundle file with a preview of the merge, and import the events of an iCalendar file
// as tasks with a preview of the plan.
//
// Each takes the row that was tapped as its context and does the whole job with its own
// dialogs. A dialog is shown only while that row is still on screen (alive, in a window and
// visible, so the settings tab is the one shown); when it is not, the action stops at that point
// without a word, and an import whose confirmation was not shown changes nothing.
//
// Both imports apply their change in the process's merge queue, on the list as it is by then:
// a bundle is merged again (so a sync that landed while the preview was open is kept, and the
// final alert tells what was applied), and the iCalendar events are planned again (so a task
// that arrived meanwhile is not added twice).
QCoro::Task<void> modExportData(QPointer<QObject> context);
QCoro::Task<void> modImportData(QPointer<QObject> context);
QCoro::Task<void> modImportIcal(QPointer<QObject> context);

// An alert with the message in 14-point text and one "好"; does not wait for it to close.
// Shows nothing when the context is no longer shown.
void modAlert(QPointer<QObject> context, const QString& title, const QString& message);

namespace SettingsDataActions {

// One paragraph of the actions' alerts.
struct Paragraph {
    QString text;
    int pointSize = 14;
    // Left-aligned (a list) rather than centred.
    bool leading = false;
    bool secondary = false;
};

// Shows the actions' alert; the chosen action's index, or none when dismissed.
QCoro::Task<std::optional<int>> ask(QString title, QList<Paragraph> paragraphs, QStringList actions,
                                    int defaultAction);

// Whether a context is still shown: it exists and, when it is an item, it is in a window and
// visible.
bool isShown(const QPointer<QObject>& context);

// The iCalendar preview's paragraphs for a plan's summary and its new tasks' titles.
QList<Paragraph> icalPreview(const QString& summary, const QStringList& titles);
// The text of "导入完成" after an iCalendar import.
QString icalDoneMessage(int added, int skipped);
// The text of the backup preview; `missing` names the attachments whose files the import will
// not find (neither on this computer nor in the backup's archive), and `noRoom`, when not empty,
// says that the backup's files do not fit the disk (BackupFiles::Found).
QString backupPreview(const QString& exportedAt, int tasks, int tags, const QString& mergeSummary,
                      const QList<FileNotTaken>& missing = {}, const QString& noRoom = {});
// The text of "导入完成" after a backup import: the merge summary, and the attachments whose files
// are not here after all.
QString backupDoneMessage(const QString& mergeSummary, const QList<FileNotTaken>& notRestored);
// The text of "已导出": where the backup and the archive of its files are, and the attachments
// that could not be taken into it.
QString exportedMessage(const QString& path, const QString& archive, const QList<FileNotTaken>& notTaken);

// Fills the settings page's hooks (导出数据, 导入数据, 导入 iCal 文件) and installs the desktop's
// file dialog as the picker.
void install();

}  // namespace SettingsDataActions
