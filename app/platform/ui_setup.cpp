#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QQuickStyle>

// Generated with the QML module. Its object file also holds the module's registration, which
// runs when "Miravet" is first imported; referring to it keeps that object in every binary that
// links the screens statically.
void qml_register_types_Miravet();

namespace UiSetup {

void applyStyle()
{
    if (QQuickStyle::name() != QLatin1String("Basic")) {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }
}

void registerTypes()
{
    static void (*volatile keep)() = &qml_register_types_Miravet;
    Q_UNUSED(keep);
}

void prepare(QQmlEngine& engine)
{
    applyStyle();
    registerTypes();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QUrl rootUrl()
{
    return moduleUrl(QStringLiteral("page/VelkaroApp.qml"));
}

QUrl moduleUrl(const QString& relativePath)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Miravet/") + relativePath);
}

}  // namespace UiSetup
