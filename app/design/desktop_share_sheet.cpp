#include "design/desktop_share_sheet.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>
#include <QUrl>

namespace {

DesktopShareSheet::Handler& handler()
{
    static DesktopShareSheet::Handler h;
    return h;
}

void showInFileManager(const QStringList& paths, const QString&, const QString&)
{
    if (paths.isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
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
    emit shared(paths, subject, text);
    if (handler()) {
        handler()(paths, subject, text);
    } else {
        showInFileManager(paths, subject, text);
    }
}
