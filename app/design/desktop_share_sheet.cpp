#include "design/share_sheet.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>
#include <QUrl>

namespace {

ShareSheet::Handler& handler()
{
    static ShareSheet::Handler h;
    return h;
}

void showInFileManager(const QStringList& paths, const QString&)
{
    if (paths.isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

}  // namespace

ShareSheet* ShareSheet::instance()
{
    static ShareSheet* sheet = new ShareSheet;
    return sheet;
}

ShareSheet* ShareSheet::create(QQmlEngine*, QJSEngine*)
{
    ShareSheet* sheet = instance();
    QJSEngine::setObjectOwnership(sheet, QJSEngine::CppOwnership);
    return sheet;
}

void ShareSheet::setHandler(Handler h)
{
    handler() = std::move(h);
}

void ShareSheet::shareFile(const QString& path, const QString& subject)
{
    shareFiles({path}, subject);
}

void ShareSheet::shareFiles(const QStringList& paths, const QString& subject)
{
    emit shared(paths, subject);
    if (handler()) {
        handler()(paths, subject);
    } else {
        showInFileManager(paths, subject);
    }
}
