#pragma once

#include <QString>
#include <QUrl>

// The program's own QML module, "Miravet", as the screens load its files.
namespace QmlModule {

// A QML file of the module by its path inside app/ (e.g. "page/desktop/DesktopFrame.qml").
QUrl url(const QString& relativePath);

}  // namespace QmlModule
