#include "root_navigator_window.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "boot/ui_setup.h"

std::optional<QPoint> restingCentre(QQuickItem* item)
{
    QPoint at(-1, -1);
    QElapsedTimer still;
    const bool settled = QTest::qWaitFor([&] {
        if (!item->window() || item->width() <= 0 || !item->isVisible()) {
            return false;
        }
        const QPoint now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (now != at) {
            at = now;
            still.start();
            return false;
        }
        return still.elapsed() >= 60 && QRect(QPoint(0, 0), item->window()->size()).contains(now);
    });
    return settled ? std::optional<QPoint>(at) : std::nullopt;
}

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

QString showRootApp(QQmlEngine& engine, QSize size, std::unique_ptr<QQuickWindow>& window,
                    std::unique_ptr<QQuickItem>& app)
{
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    QQmlComponent component(&engine, UiSetup::rootUrl());
    app.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!app) {
        return component.errorString();
    }
    app->setSize(QSizeF(size));
    app->setParentItem(window->contentItem());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return QStringLiteral("the window was never exposed");
    }
    return {};
}
