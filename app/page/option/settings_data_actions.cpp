/*
 * Carries out the settings page's backup export, backup import and iCalendar import as detached
 * coroutines that show their own alerts. Control comes in through the lambdas that install() puts
 * into OptionHooks: each wraps the tapped row in a QPointer and starts its coroutine. An import
 * then picks a file, parses it, shows a preview through ask(), and changes the live TaskList only
 * after the answer 1. The preview is a trial run whose result is dropped, because the list can
 * change while a dialog is open. Exceptions from the work are caught and become one failure alert,
 * worded by failureSentence.
 */
#include "page/option/settings_data_actions.h"

#include "database/database_helper.h"
#include "design/desktop_share_sheet.h"
#include "design/modal_kit.h"
#include "mod/backup/backup_files.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/held_files.h"
#include "mod/backup/merge_queue.h"
#include "mod/database_mod_ext.h"
#include "mod/friendly_error.h"
#include "mod/sync/ical_importer.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "page/option/data_file_picker.h"
#include "page/option/option_hooks.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"
#include "utils/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QSet>

#include <exception>

namespace {

// The label given to runDetached with each coroutine started here.
const QString kDataActionsConsole = QStringLiteral("[Miravet] settings data");

using SettingsDataActions::Paragraph;

// A snapshot by value: the export and the preview merge work on it, so changes to the live list
// during a suspension do not reach them, and their work does not touch the live list.
QList<Task> copyOf(const TaskList& list)
{
    const std::vector<Task>& items = list.items();
    return QList<Task>(items.cbegin(), items.cend());
}

// What IcalImporter::plan compares the events against. The iCalendar import takes this set twice,
// once for the preview and once in its queue turn, because the first one may be out of date by
// then.
QSet<QString> uidsOf(const TaskList& list)
{
    QSet<QString> uids;
    for (const Task& t : list.items()) {
        uids.insert(t.uid);
    }
    return uids;
}

// The upkeep after the list changed: statuses, order, reminders, then the observers.
void runUpkeep(TaskList& list, bool store)
{
    TaskController& controller = TaskController::ensureRegistered();
    controller.updateDeadlineList();
    // The iCalendar import passes true, having only pushed tasks into the list in memory. The
    // backup import passes false, since DataBackup::importBundle was given the database itself.
    if (store) {
        controller.updateDeadlineListTime();
    }
    list.refresh();
}

// The strings are taken by value because the coroutine outlives the call that starts it: by-value
// parameters live in its frame, while references could dangle once modAlert has returned.
QCoro::Task<void> showNotice(QString title, QString message)
{
    const QList<Paragraph> paragraphs{Paragraph{message, 14}};
    const QStringList actions{QStringLiteral("好")};
    const std::optional<int> answer = co_await SettingsDataActions::ask(title, paragraphs, actions, 0);
    // With a single button, pressing it and dismissing the alert mean the same, so the answer is
    // dropped.
    Q_UNUSED(answer);
}

// The alert's sentence for a failure: a disk that refused a write is told whole, in the
// program's words; anything else in its short form.
QString failureSentence(const std::exception_ptr& failure, const QString& fallback)
{
    // An exception_ptr can only be examined by throwing it again. The named types return their own
    // message; any other type falls out of the empty handler to the short form below, which gets
    // the caller's fallback sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const DataBackupError& e) {
        return QString::fromUtf8(e.what());
    } catch (const FileWriteError& e) {
        return QString::fromUtf8(e.what());
    } catch (const DatabaseWriteKept& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return FriendlyError::shortText(failure, fallback);
}

// The whole content, or none when the file cannot be opened or read. An empty file is not a
// failure: it gives an empty array, and the caller's decoding decides about it.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() has no error result of its own and may return only part of the data, so the
    // device's error state is what tells a broken read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// ---- alerts ----

QCoro::Task<std::optional<int>> SettingsDataActions::ask(QString title, QList<Paragraph> paragraphs,
                                                         QStringList actions, int defaultAction)
{
    // The paragraphs cross into QML as a list of maps, so the keys written here are the names
    // under which the alert's QML can reach each field.
    QVariantList rows;
    for (const Paragraph& p : paragraphs) {
        rows.append(QVariantMap{{QStringLiteral("text"), p.text},
                                {QStringLiteral("size"), p.pointSize},
                                {QStringLiteral("leading"), p.leading},
                                {QStringLiteral("secondary"), p.secondary}});
    }
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("paragraphs"), rows},
                                 {QStringLiteral("actions"), actions},
                                 {QStringLiteral("defaultAction"), defaultAction},
                                 {QStringLiteral("dismissable"), true}};
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/option/SettingsDataAlert.qml"), properties, true);
    const QVariant answer = co_await *request;
    bool ok = false;
    const int index = answer.toInt(&ok);
    // Anything that is not a valid index counts as dismissed: the "nothing" answer, a value that
    // is no number, or a number out of range. With two actions 0 and 1 pass, while -1 and 2 give
    // none, so callers may use the result as an index without another check.
    if (ModalRequest::isNothing(answer) || !ok || index < 0 || index >= actions.size()) {
        co_return std::nullopt;
    }
    co_return index;
}

// The QPointer turns null when the row is destroyed, which makes this usable after any suspension.
// A context that is not a QQuickItem counts as shown for as long as it lives.
bool SettingsDataActions::isShown(const QPointer<QObject>& context)
{
    if (!context) {
        return false;
    }
    if (const auto* item = qobject_cast<const QQuickItem*>(context.data())) {
        // isVisible() is the effective visibility, so a row inside a hidden parent counts as not
        // shown even though it was never hidden itself.
        return item->window() && item->isVisible();
    }
    return true;
}

void modAlert(QPointer<QObject> context, const QString& title, const QString& message)
{
    if (!SettingsDataActions::isShown(context)) {
        return;
    }
    // The context is checked once, before the start; the alert then stays open even if the row
    // goes away. The lambda holds copies of both strings, since it may not refer to this call's
    // arguments after the return.
    runDetached([title, message] { return showNotice(title, message); }, kDataActionsConsole);
}

QList<Paragraph> SettingsDataActions::icalPreview(const QString& summary, const QStringList& titles)
{
    QList<Paragraph> out;
    out.append(Paragraph{summary, 14});
    QStringList lines;
    // At most five titles are listed and the rest are counted. Seven titles give five bullet lines
    // and "…… 还有 2 条"; exactly five give no closing line, and none at all leaves the whole
    // paragraph out.
    for (qsizetype i = 0; i < titles.size() && i < 5; ++i) {
        lines.append(QStringLiteral("· ") + titles[i]);
    }
    if (titles.size() > 5) {
        lines.append(QStringLiteral("…… 还有 %1 条").arg(titles.size() - 5));
    }
    if (!lines.isEmpty()) {
        out.append(Paragraph{lines.join(u'\n'), 13, true});
    }
    out.append(Paragraph{QStringLiteral("有起止的会导入成活动，只有一个时刻的按提醒或截止，都没有的按备忘。重复导入同一个文件不会产生重复待办。"),
                         12, false, true});
    return out;
}

QString SettingsDataActions::icalDoneMessage(int added, int skipped)
{
    // For 3 added and 0 skipped the text is "新增 3 条待办。"; for 3 and 2 it is "新增 3 条待办，跳过 2 条已存在的。".
    QString text = QStringLiteral("新增 %1 条待办").arg(added);
    if (skipped != 0) {
        text += QStringLiteral("，跳过 %1 条已存在的").arg(skipped);
    }
    return text + QStringLiteral("。");
}

QString SettingsDataActions::backupPreview(const QString& exportedAt, int tasks, int tags, const QString& mergeSummary,
                                           const QList<FileNotTaken>& missing, const QString& noRoom)
{
    // Both arg() calls bind to the literal with the two counts, before the pieces are joined. A
    // "%1" inside the merge summary is therefore left as it is.
    QString text = QStringLiteral("备份导出时间：") + exportedAt + u'\n' +
                   QStringLiteral("包含 %1 条待办、%2 个标签").arg(tasks).arg(tags) + QStringLiteral("\n\n") + mergeSummary;
    if (!missing.isEmpty()) {
        text += QStringLiteral("\n\n这些附件的文件不在备份里，导入后打开会显示“附件文件已不存在”：\n") +
                BackupFiles::lines(missing);
    }
    // The sentence goes on directly after noRoom, so that text has to come without its own full
    // stop. Lack of room is a warning here and does not block the import button.
    if (!noRoom.isEmpty()) {
        text += QStringLiteral("\n\n") + noRoom + QStringLiteral("。不腾出空间的话，导入照常进行，但备份里的附件文件一个也不会放回。");
    }
    return text + QStringLiteral("\n\n导入前会自动在本地留一份备份。");
}

QString SettingsDataActions::backupDoneMessage(const QString& mergeSummary, const QList<FileNotTaken>& notRestored)
{
    if (notRestored.isEmpty()) {
        return mergeSummary;
    }
    return mergeSummary + QStringLiteral("\n\n这些附件的文件没能放回，打开时会显示“附件文件已不存在”：\n") +
           BackupFiles::lines(notRestored);
}

QString SettingsDataActions::exportedMessage(const QString& path, const QString& archive,
                                             const QList<FileNotTaken>& notTaken)
{
    QString text = QStringLiteral("备份已保存在：") + path;
    // Only the archive's file name is given, because the sentence places it in the same folder as
    // the path above. An empty archive path means there is no second file to mention.
    if (!archive.isEmpty()) {
        text += QStringLiteral("\n附件的文件在同一文件夹的 %1 里，拷贝或搬动备份时请把这两个文件放在一起。")
                    .arg(QFileInfo(archive).fileName());
    }
    if (!notTaken.isEmpty()) {
        text += QStringLiteral("\n\n这些附件没能放进备份：\n") + BackupFiles::lines(notTaken);
    }
    return text;
}

// ---- export ----

QCoro::Task<void> modExportData(QPointer<QObject> context)
{
    // Filled by the handler at the end and turned into an alert after it, so a throw from any step
    // of the export ends in the same place.
    std::exception_ptr failure;
    try {
        DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
        const TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
        QCoro::Task<DataBackup::Exported> writing = DataBackup::writeExport(db, copyOf(list));
        const DataBackup::Exported exported = co_await std::move(writing);
        if (!SettingsDataActions::isShown(context)) {
            co_return;  // the files stay in the backup folder
        }
        QStringList paths{exported.path};
        // The archive is a separate file beside the backup and is offered along with it; without
        // one the backup goes alone.
        if (!exported.files.archive.isEmpty()) {
            paths.append(exported.files.archive);
        }
        const QString subject = QStringLiteral("Miravet 备份");
        QCoro::Task<bool> offering = DesktopShareSheet::instance()->offerFiles(paths, subject);
        const bool shown = co_await std::move(offering);
        if (!shown || !exported.files.notTaken.isEmpty()) {
            // No file manager showed it, or a file was left out: the export still worked, and the
            // student learns where the backup went and what it lacks.
            modAlert(context, QStringLiteral("已导出"),
                     SettingsDataActions::exportedMessage(exported.path, exported.files.archive, exported.files.notTaken));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        modAlert(context, QStringLiteral("导出失败"), failureSentence(failure, QStringLiteral("导出没成功，请稍后重试")));
    }
}

// ---- import of a backup ----

QCoro::Task<void> modImportData(QPointer<QObject> context)
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);

    const QStringList extensions{QStringLiteral("json")};
    // This import passes false and works from the path, which BackupFiles::look and
    // BackupFiles::restore need again later. The iCalendar import passes true and works from
    // picked->bytes.
    QCoro::Task<std::optional<PickedDataFile>> picking = DataFilePicker::instance().pickFile(extensions, false);
    const std::optional<PickedDataFile> picked = co_await std::move(picking);
    if (!picked || picked->path.isEmpty() || !SettingsDataActions::isShown(context)) {
        co_return;
    }
    const std::optional<QByteArray> bytes = readWhole(picked->path);
    // A file that cannot be read and one that does not decode both leave the bundle empty, and so
    // share the alert below.
    std::optional<DataBundle> bundle = bytes ? DataBundle::decode(*bytes) : std::nullopt;
    if (!bundle) {
        modAlert(context, QStringLiteral("无法导入"), QStringLiteral("这个文件不是 Miravet 导出的备份，或者内容已损坏。"));
        co_return;
    }

    // A file this computer holds keeps its copy here: neither named as missing nor put back again.
    HeldFiles::keepLocalPaths(*bundle, list.items(), db);
    // The preview; the settings and secrets of the bundle will be applied.
    const MergeResult preview =
        DataMerge::merge(*bundle, copyOf(list), db.getFocusSessions(), DatabaseModExt::getTombstones(db));
    const BackupFiles::Found files = BackupFiles::look(*bundle, picked->path);
    // Of the trial merge only the summary is used. It ran on a copy of the list, so leaving the
    // dialog discards it.
    const QString message = SettingsDataActions::backupPreview(
        TimeHelper::chineseDateTime(bundle->exportedAt), static_cast<int>(bundle->tasks.size()),
        static_cast<int>(bundle->tags.size()), preview.summary(), files.missing, files.noRoom);
    const QList<Paragraph> paragraphs{Paragraph{message, 14}};
    const QStringList actions{QStringLiteral("取消"), QStringLiteral("导入")};
    const QString title = QStringLiteral("导入备份");
    QCoro::Task<std::optional<int>> asking = SettingsDataActions::ask(title, paragraphs, actions, 1);
    const std::optional<int> answer = co_await std::move(asking);
    // An empty optional also differs from 1, so this one test covers both the cancel button (index
    // 0) and a dismissed alert.
    if (answer != 1) {
        co_return;
    }

    // Applied in the merge queue, on the data as they are once the turn comes: the backup holds
    // what this import replaces, and the merge is made again so nothing that arrived while the
    // dialog was open is overwritten.
    std::exception_ptr failure;
    MergeResult applied;
    BackupFiles::Restored restored;
    // Both steps share one try block on purpose: when putting the files back throws, the merge is
    // not started.
    try {
        // The backup's files go back first, and its records are pointed at them before the merge.
        QCoro::Task<BackupFiles::Restored> restoring = BackupFiles::restore(*bundle, picked->path);
        restored = co_await std::move(restoring);
        QCoro::Task<MergeResult> importing = DataBackup::importBundle(db, list, *bundle);
        applied = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after a failure too, because the import may have changed part of the list before it
    // threw. A second exception from the upkeep does not replace the first, which is nearer to the
    // cause.
    try {
        runUpkeep(list, false);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // What was stored before the failure stays.
        modAlert(context, QStringLiteral("导入失败"), failureSentence(failure, QStringLiteral("导入没成功，请稍后重试")));
        co_return;
    }
    // The summary comes from the merge that was applied, so its numbers can differ from those in
    // the preview.
    modAlert(context, QStringLiteral("导入完成"), SettingsDataActions::backupDoneMessage(applied.summary(), restored.notRestored));
}

// ---- import of an iCalendar file ----

QCoro::Task<void> modImportIcal(QPointer<QObject> context)
{
    std::exception_ptr failure;
    try {
        TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
        const QStringList anyType;
        QCoro::Task<std::optional<PickedDataFile>> picking = DataFilePicker::instance().pickFile(anyType, true);
        const std::optional<PickedDataFile> picked = co_await std::move(picking);
        if (!picked || !SettingsDataActions::isShown(context)) {
            co_return;
        }
        if (!picked->bytes) {
            modAlert(context, QStringLiteral("读取失败"), QStringLiteral("拿不到文件内容，请换一个文件试试。"));
            co_return;
        }
        QString text = QString::fromUtf8(*picked->bytes);
        // A leading byte order mark is dropped, so that the parser's first line begins with the
        // calendar text itself.
        if (text.startsWith(QChar(0xFEFF))) {
            text.remove(0, 1);
        }
        const QList<IcalEvent> events = IcalImporter::parseIcal(text);
        // Locals of a coroutine live on through its suspensions. Only the parsed events are needed
        // from here on, so the text is released before the dialog waits.
        text.clear();
        if (events.isEmpty()) {
            modAlert(context, QStringLiteral("没找到日程"), QStringLiteral("这个文件里没有可识别的日程（VEVENT）。"));
            co_return;
        }
        const IcalImportPlan preview = IcalImporter::plan(events, uidsOf(list));
        // Events were found but none of them would become a new task, so there is nothing to
        // confirm.
        if (preview.isEmpty()) {
            modAlert(context, QStringLiteral("都导入过了"), preview.summary() + QStringLiteral("。"));
            co_return;
        }
        QStringList titles;
        for (const Task& t : preview.newTasks) {
            titles.append(t.summary);
        }
        const QList<Paragraph> paragraphs = SettingsDataActions::icalPreview(preview.summary(), titles);
        const QStringList actions{QStringLiteral("取消"), QStringLiteral("导入")};
        const QString title = QStringLiteral("导入 iCal 日程");
        QCoro::Task<std::optional<int>> asking = SettingsDataActions::ask(title, paragraphs, actions, 1);
        const std::optional<int> answer = co_await std::move(asking);
        if (answer != 1) {
            co_return;
        }

        // Planned again on the list as it is once the turn comes, so that a task a sync brought
        // in while the dialog was open is not added a second time.
        IcalImportPlan plan;
        {
            // The turn lasts until the closing brace, and nothing in between suspends: planning,
            // adding and upkeep happen in one go, and the alert comes after the turn has ended.
            MergeQueue::Turn turn = co_await MergeQueue::next();
            plan = IcalImporter::plan(events, uidsOf(list));
            // The tasks are moved out, but the elements stay in newTasks, so its size still gives
            // the right count for the final alert.
            for (Task& t : plan.newTasks) {
                list.items().push_back(std::move(t));
            }
            runUpkeep(list, true);
        }
        modAlert(context, QStringLiteral("导入完成"),
                 SettingsDataActions::icalDoneMessage(static_cast<int>(plan.newTasks.size()),
                                                      static_cast<int>(plan.skipped.size())));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        modAlert(context, QStringLiteral("导入失败"),
                 failureSentence(failure, QStringLiteral("这个 iCal 文件读不出来，请确认格式")));
    }
}

// ---- hooks ----

void SettingsDataActions::install()
{
    // Both imports ask DataFilePicker::instance() for their file, so the picker is set in the same
    // call that makes them reachable.
    DataFilePicker::install(&DesktopDataFilePicker::instance());
    OptionHooks* hooks = OptionHooks::instance();
    hooks->exportData = [](QObject* context) {
        // The hook gets a raw pointer, so the guard is made at once, before anything can suspend.
        // Lambda and coroutine each hold their own copy of it.
        QPointer<QObject> guard(context);
        runDetached([guard] { return modExportData(guard); }, kDataActionsConsole);
    };
    hooks->importData = [](QObject* context) {
        QPointer<QObject> guard(context);
        runDetached([guard] { return modImportData(guard); }, kDataActionsConsole);
    };
    hooks->importIcal = [](QObject* context) {
        QPointer<QObject> guard(context);
        runDetached([guard] { return modImportIcal(guard); }, kDataActionsConsole);
    };
}
