#include "root_navigator_window.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QString showRootNavigator(QQmlEngine& engine, QSize size, std::unique_ptr<QQuickWindow>& window,
                          std::unique_ptr<QQuickItem>& root)
{
    static const char* const kRootQml = R"(
import QtQuick
import Miravet
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }
}
)";
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    QQmlComponent component(&engine);
    component.setData(kRootQml, QUrl(QStringLiteral("qrc:/root_navigator_window/Root.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        return component.errorString();
    }
    root->setSize(QSizeF(size));
    root->setParentItem(window->contentItem());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return QStringLiteral("the window was never exposed");
    }
    return {};
}
