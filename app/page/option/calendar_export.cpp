/*
 * Builds iCalendar text from a scholar's timetable, writes it to disk and tells the user how that
 * went. The sheets only choose a scope; the three sharing exports then describe their file in a
 * Job and leave generating, writing, sharing and reporting to runSharing. exportIcsToDisk goes its
 * own way: it prefers the downloads folder, shares nothing and returns the result to its caller.
 * Failures travel as exceptions up to these two functions, which turn them into an alert.
 * install() has to run before CalendarToIcal can reach any of this through its hooks.
 */
#include "page/option/calendar_export.h"

#include "design/desktop_share_sheet.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "mod/sync/calendar_to_ical.h"
#include "model/scholar.h"
#include "model/semester.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/run_detached.h"
#include "utils/whole_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <exception>
#include <stdexcept>

namespace {

// A function-local static is built on first use, so the handler can be set at any point of
// start-up. It is returned by reference because setAlertHandler assigns through it.
CalendarExport::AlertHandler& alertHandler()
{
    static CalendarExport::AlertHandler handler;
    return handler;
}

// toStdString() encodes as UTF-8 and failureText decodes what() as UTF-8, so Chinese text comes
// through unchanged.
struct ExportError : std::runtime_error {
    explicit ExportError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        throw ExportError(QStringLiteral("找不到文稿文件夹"));
    }
    // mkpath reports only true or false, so the reason is taken from errno; without the reset, a
    // value left by some earlier call could be explained as the cause.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        throw FileWriteError(folder, DiskTrouble::explain(folder, errno));
    }
    return folder;
}

// Downloads when the desktop names one that exists, else Documents.
QString downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    return documentsFolder();
}

QString writeFile(const QString& folder, const QString& name, const QString& text)
{
    const QString path = folder + u'/' + name;
    WholeFile::write(path, text.toUtf8());
    return path;
}

// Milliseconds since the epoch keep file names apart: at 1700000000000 the current semester goes
// to velkaro_schedule_1700000000000.ics, and an export one millisecond later gets another name.
QString stamp()
{
    return QString::number(Clock::now().millisecondsSinceEpoch());
}

// Rethrowing is the way to get at the stored exception's type. The pointer must not be null, which
// both callers check first.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// What one sharing export differs in. The scope is all plus semesterName: both left at their
// defaults for the current semester, a name for one semester, all = true for every semester.
struct Job {
    QString calendarName;
    bool all = false;
    std::optional<QString> semesterName;
    QString fileName;
    QString subject;
    // The share request's message.
    QString message;
    QString successMessage;
};

// Generates, writes to Documents and shares; then the success alert, or the failure's.
QCoro::Task<void> runSharing(const Scholar& scholar, Job job)
{
    // co_await is not allowed inside a catch handler, so the exception is kept here and the alert
    // is shown after the try block.
    std::exception_ptr failure;
    int undated = 0;
    try {
        // The text is complete before the folder is looked up, so a failure while generating
        // leaves no file behind. The generator reports the exams it left out through undated.
        const QString text =
            CalendarToIcal::generateIcalFromScholar(job.calendarName, scholar, job.all, job.semesterName, &undated);
        const QString path = writeFile(documentsFolder(), job.fileName, text);
        DesktopShareSheet::instance()->shareFile(path, job.subject, job.message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("导出失败: ") + failureText(failure);
        co_await CalendarExport::_showAlert(QStringLiteral("错误"), message);
        co_return;
    }
    QString message = job.successMessage;
    // With undated at 2 the success text gains a second line naming 2 exams; at 0 it stays a
    // single line.
    if (undated > 0) {
        message += u'\n' + CalendarExport::undatedExamsNote(undated);
    }
    co_await CalendarExport::_showAlert(QStringLiteral("成功"), message);
}

QCoro::Task<void> askSignIn()
{
    co_await CalendarExport::_showAlert(QStringLiteral("提示"), QStringLiteral("请先登录后再导出课程表"));
}

QCoro::Task<void> runExportSheet(const Scholar* scholar)
{
    const QList<BriselSheetOption> rows{
        {QStringLiteral("导出当前学期"), QString(), QColor(), 0},
        {QStringLiteral("选择学期导出"), QStringLiteral("可以指定某一学期，或把所有学期一起导出"), QColor(), 1},
    };
    const QString title = QStringLiteral("导出课程表");
    const QString subtitle = QStringLiteral("选择导出方式；导出的 .ics 可以导入系统日历或其它日历应用");
    const QVariant answer = co_await showBriselSheet(rows, title, QVariant(), subtitle);
    // This check must come before toInt(): an invalid QVariant converts to 0, so closing the sheet
    // would otherwise export the current semester.
    if (!answer.isValid()) {
        co_return;
    }
    if (answer.toInt() == 0) {
        co_await CalendarExport::exportIcsFile(*scholar);
    } else {
        co_await CalendarExport::_showSemesterSelectionDialog(*scholar);
    }
}

}  // namespace

void CalendarExport::install()
{
    CalendarToIcal::setExporter([](const Scholar& scholar) { return exportIcsToDisk(scholar); });
    CalendarToIcal::setExportDialog([](const Scholar& scholar) { showExportDialog(scholar); });
}

void CalendarExport::setAlertHandler(AlertHandler handler)
{
    alertHandler() = std::move(handler);
}

// The handler is copied before the call, so it may replace itself while running. With a handler
// set the coroutine finishes without waiting for an answer; otherwise it lasts until the alert is
// closed.
QCoro::Task<void> CalendarExport::_showAlert(QString title, QString message)
{
    if (const AlertHandler handler = alertHandler()) {
        handler(title, message);
        co_return;
    }
    const QStringList actions{QStringLiteral("确定")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

void CalendarExport::showExportDialog(const Scholar& scholar)
{
    // The scholar is the settings controller's current value, which outlives the sheet.
    const Scholar* student = &scholar;
    // The lambda is not a coroutine itself: the pointer is copied into runExportSheet's frame, so
    // nothing of the closure is needed once the call returns.
    runDetached([student] { return runExportSheet(student); }, QStringLiteral("[CalendarExport]"));
}

QCoro::Task<void> CalendarExport::_showSemesterSelectionDialog(const Scholar& scholar)
{
    const QStringList names = CalendarToIcal::getAvailableSemesters(scholar);
    if (names.isEmpty()) {
        co_await _showAlert(QStringLiteral("提示"), QStringLiteral("没有可导出的课程表数据"));
        co_return;
    }
    QList<BriselSheetOption> rows;
    // Each row answers with its index in names, and the extra last row with -1: three semesters
    // give 0, 1, 2 and -1. The order of names must therefore stay as it is until the answer is
    // used.
    for (qsizetype i = 0; i < names.size(); ++i) {
        rows.append({names[i], QString(), QColor(), int(i)});
    }
    rows.append({QStringLiteral("导出所有学期"), QString(), QColor(), -1});
    const QString title = QStringLiteral("选择学期");
    const QString subtitle = QStringLiteral("选一个学期单独导出，或把所有学期一起导出");
    const Scholar* student = &scholar;
    const QVariant answer = co_await showBriselSheet(rows, title, QVariant(), subtitle);
    // As in runExportSheet, a closed sheet has to be caught before toInt(), or it would count as
    // index 0, the first semester.
    if (!answer.isValid()) {
        co_return;
    }
    const int index = answer.toInt();
    if (index < 0) {
        co_await exportAllSemesters(*student);
    } else {
        co_await exportSpecificSemester(*student, names[index]);
    }
}

QCoro::Task<void> CalendarExport::exportIcsFile(const Scholar& scholar)
{
    if (!scholar.isLoggedIn) {
        co_await askSignIn();
        co_return;
    }
    Job job;
    job.calendarName = QStringLiteral("岚大课程表-") + scholar.thisSemester().name;
    job.fileName = QStringLiteral("velkaro_schedule_") + stamp() + QStringLiteral(".ics");
    job.subject = QStringLiteral("岚大课程表");
    job.message = QStringLiteral("从 Miravet 导出的课程表文件，可导入到其他日历应用中使用。");
    job.successMessage = QStringLiteral("课程表已导出，请选择保存位置或分享");
    co_await runSharing(scholar, std::move(job));
}

QCoro::Task<void> CalendarExport::exportSpecificSemester(const Scholar& scholar, QString semesterName)
{
    Job job;
    job.calendarName = QStringLiteral("岚大课程表-") + semesterName;
    job.semesterName = semesterName;
    // replace() changes the string in place, so it works on a copy; the unchanged name is still
    // needed to select the semester and for the texts. "A B" becomes velkaro_A_B_ followed by the
    // stamp.
    job.fileName = QStringLiteral("velkaro_") + QString(semesterName).replace(u' ', u'_') + u'_' + stamp()
                   + QStringLiteral(".ics");
    job.subject = QStringLiteral("岚大课程表-") + semesterName;
    job.message = QStringLiteral("从 Miravet 导出的 ") + semesterName + QStringLiteral(" 课程表文件。");
    job.successMessage = semesterName + QStringLiteral(" 课程表已导出");
    co_await runSharing(scholar, std::move(job));
}

QCoro::Task<void> CalendarExport::exportAllSemesters(const Scholar& scholar)
{
    Job job;
    job.calendarName = QStringLiteral("课程表-完整版");
    job.all = true;
    job.fileName = QStringLiteral("velkaro_all_semesters_") + stamp() + QStringLiteral(".ics");
    job.subject = QStringLiteral("岚大课程表-完整版");
    job.message = QStringLiteral("从 Miravet 导出的完整课程表文件，包含所有学期。");
    job.successMessage = QStringLiteral("完整课程表已导出");
    co_await runSharing(scholar, std::move(job));
}

QString CalendarExport::undatedExamsNote(int undatedExams)
{
    if (undatedExams <= 0) {
        return {};
    }
    return QStringLiteral("另有 ") + QString::number(undatedExams) + QStringLiteral(" 场考试还没有具体日期，未导出");
}

// Success is not announced here: the caller gets the path and the number of undated exams and can
// report them itself. An empty result means that an alert has already been shown.
QCoro::Task<std::optional<IcsFileExport>> CalendarExport::exportIcsToDisk(const Scholar& scholar)
{
    if (!scholar.isLoggedIn) {
        co_await askSignIn();
        co_return std::nullopt;
    }
    std::optional<IcsFileExport> written;
    std::exception_ptr failure;
    try {
        IcsFileExport file;
        const QString text = CalendarToIcal::generateIcalFromScholar(
            QStringLiteral("岚大课程表-") + scholar.thisSemester().name, scholar, false, std::nullopt, &file.undatedExams);
        file.path = writeFile(downloadsFolder(), QStringLiteral("miravet_schedule_") + stamp() + QStringLiteral(".ics"), text);
        // Set only once the file is written, so a failure at any earlier step leaves the result
        // empty.
        written = file;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("导出失败: ") + failureText(failure);
        co_await _showAlert(QStringLiteral("错误"), message);
        co_return std::nullopt;
    }
    co_return written;
}
