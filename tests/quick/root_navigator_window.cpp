#include "root_navigator_window.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "boot/ui_setup.h"
#include "common/test_time_scale.h"
#include "posted_work.h"
#include "design/navigator.h"

bool waitForState(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(done, int(timeout.count() * testTimeScale()));
}

bool runPostedAndAFrame(QQuickWindow* window)
{
    const int limit = int(kScreenStateWait.count()) * testTimeScale();
    if (!runPostedWork(limit)) {
        return false;
    }
    // A window not on screen (closed, or not made yet) draws no frame to wait for.
    if (!window || !window->isExposed()) {
        return true;
    }
    int drawn = 0;
    QObject counter;
    QObject::connect(window, &QQuickWindow::frameSwapped, &counter, [&drawn] { ++drawn; });
    window->update();
    return waitForState([&drawn] { return drawn > 0; }) && runPostedWork(limit);
}

namespace {

bool isPopup(const QObject* object)
{
    for (const QMetaObject* type = object ? object->metaObject() : nullptr; type; type = type->superClass()) {
        if (qstrcmp(type->className(), "QQuickPopup") == 0) {
            return true;
        }
    }
    return false;
}

// Whether every pop-up `item` lies on is fully open, and the root stack is not moving a page.
bool layersAtRest(QQuickItem* item)
{
    for (QQuickItem* layer = item; layer; layer = layer->parentItem()) {
        // A pop-up's own item is a child object of the pop-up.
        QObject* owner = layer->parent();
        if (isPopup(owner) && !owner->property("opened").toBool()) {
            return false;
        }
    }
    if (QQuickItem* stack = Navigator::instance()->stackView()) {
        if (stack->property("busy").toBool()) {
            return false;
        }
    }
    return true;
}

QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

bool waitUntilAtRest(QQuickItem* item)
{
    if (!item) {
        return false;
    }
    QPointer<QQuickItem> watched(item);
    QPointer<QQuickWindow> window(item->window());
    // Frames are counted as they are drawn; a frame is asked for after each look, so one comes
    // even when nothing changes (polishing, the layouts' work, happens before a frame is drawn).
    int drawn = 0;
    QObject counter;
    QMetaObject::Connection counting;
    int looked = -1;
    int still = 0;
    QRectF last;
    const bool rested = waitForState([&] {
        if (!watched || !watched->window()) {
            return false;
        }
        if (watched->window() != window || !counting) {
            window = watched->window();
            QObject::disconnect(counting);
            counting = QObject::connect(window, &QQuickWindow::frameSwapped, &counter, [&drawn] { ++drawn; });
            still = 0;
            looked = -1;
        }
        if (watched->width() <= 0 || watched->height() <= 0 || !watched->isVisible() || !layersAtRest(watched)) {
            still = 0;
            window->update();
            return false;
        }
        if (drawn == looked) {
            return false;
        }
        looked = drawn;
        const QRectF now = sceneRect(watched);
        if (now == last) {
            ++still;
        } else {
            last = now;
            still = 0;
        }
        if (still >= 2) {
            return true;
        }
        window->update();
        return false;
    });
    QObject::disconnect(counting);
    return rested;
}

std::optional<QPoint> restingCentre(QQuickItem* item)
{
    if (!waitUntilAtRest(item)) {
        return std::nullopt;
    }
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (!QRect(QPoint(0, 0), item->window()->size()).contains(centre)) {
        return std::nullopt;
    }
    return centre;
}

bool clickAtRest(QQuickItem* item, Qt::MouseButton button)
{
    const std::optional<QPoint> centre = restingCentre(item);
    if (!centre) {
        return false;
    }
    QTest::mouseClick(item->window(), button, {}, *centre);
    return true;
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
    if (!QTest::qWaitForWindowExposed(window.get(), stateWaitMs())) {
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
    if (!QTest::qWaitForWindowExposed(window.get(), stateWaitMs())) {
        return QStringLiteral("the window was never exposed");
    }
    return {};
}
