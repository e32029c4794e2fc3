/*
 * Maps module-relative paths to qrc URLs; the prefix already ends in a slash.
 */
#include "design/qml_module.h"

namespace QmlModule {

QUrl url(const QString& relativePath)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Miravet/") + relativePath);
}

}  // namespace QmlModule
