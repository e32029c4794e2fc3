/*
 * Passes share requests on to an installed handler or, without one, opens the files' folder.
 * shareFile() wraps its path in a list for shareFiles(), which starts offerFiles() detached and
 * drops the answer; a caller that needs the answer awaits offerFiles() itself. The handler is one
 * static slot for the whole process, so setHandler() affects requests made after it.
 */
#include "design/desktop_share_sheet.h"

#include "services/file_opener.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>

namespace {

DesktopShareSheet::Handler& handler()
{
    static DesktopShareSheet::Handler h;
    return h;
}

QCoro::Task<bool> showInFileManager(QStringList paths)
{
    // An empty list has no first path to take a folder from, so it counts as not shown.
    if (paths.isEmpty()) {
        co_return false;
    }
    // Only the first file's folder is opened: for /a/x.pdf and /b/y.pdf that is /a.
    const QString folder = QFileInfo(paths.first()).absolutePath();
    const bool shown = co_await FileOpener::instance().openFile(folder);
    co_return shown;
}

// For callers that do not wait: the folder not opening shows nothing there.
QCoro::Task<void> offerWithoutAnswer(DesktopShareSheet* sheet, QStringList paths, QString subject, QString text)
{
    QCoro::Task<bool> offering = sheet->offerFiles(paths, subject, text);
    const bool shown = co_await std::move(offering);
    Q_UNUSED(shown);
}

}  // namespace

DesktopShareSheet* DesktopShareSheet::instance()
{
    static DesktopShareSheet* sheet = new DesktopShareSheet;
    return sheet;
}

DesktopShareSheet* DesktopShareSheet::create(QQmlEngine*, QJSEngine*)
{
    DesktopShareSheet* sheet = instance();
    // The engine would otherwise own the object that create() returns and delete it, though C++
    // callers share it through instance().
    QJSEngine::setObjectOwnership(sheet, QJSEngine::CppOwnership);
    return sheet;
}

void DesktopShareSheet::setHandler(Handler h)
{
    handler() = std::move(h);
}

void DesktopShareSheet::shareFile(const QString& path, const QString& subject, const QString& text)
{
    shareFiles({path}, subject, text);
}

void DesktopShareSheet::shareFiles(const QStringList& paths, const QString& subject, const QString& text)
{
    // The lambda holds copies because the work can go on after this call returns, when the
    // references would be gone.
    runDetached([this, paths, subject, text] { return offerWithoutAnswer(this, paths, subject, text); }, kMiravetTag);
}

QCoro::Task<bool> DesktopShareSheet::offerFiles(QStringList paths, QString subject, QString text)
{
    // The signal goes out before the way is chosen, so listeners hear of each request, even one
    // whose folder then fails to open.
    emit shared(paths, subject, text);
    if (handler()) {
        handler()(paths, subject, text);
        co_return true;
    }
    const bool shown = co_await showInFileManager(paths);
    co_return shown;
}
