/*
 * Keeps a guarded pointer to the root QML stack and turns C++ calls into calls of that stack's
 * functions by name. setStackView() must supply a stack first; until then push() returns nullptr,
 * pop() returns false and depth() is 0. Depth is read from the stack each time rather than cached,
 * and its changes are forwarded as this object's own signal.
 */
#include "design/navigator.h"

#include "design/error_view.h"
#include "design/keyboard_navigation.h"

#include <QJSEngine>
#include <QQmlEngine>

Navigator* Navigator::instance()
{
    static Navigator* navigator = new Navigator;
    return navigator;
}

Navigator* Navigator::create(QQmlEngine*, QJSEngine*)
{
    Navigator* navigator = instance();
    // The singleton is shared by the whole process, so a QML engine must not delete it at its own
    // teardown.
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

void Navigator::setStackView(QQuickItem* stack)
{
    if (stack == m_stack) {
        return;
    }
    if (m_stack) {
        // Otherwise the old stack would go on reporting its depth changes as those of the new one.
        disconnect(m_stack, nullptr, this, nullptr);
    }
    m_stack = stack;
    if (m_stack) {
        // Connected by name because QQuickItem itself declares no depthChanged signal.
        connect(m_stack, SIGNAL(depthChanged()), this, SIGNAL(depthChanged()));
        // The QPointer is already null when destroyed is emitted, so handlers read a null stack
        // and depth 0.
        connect(m_stack, &QObject::destroyed, this, [this] {
            emit stackViewChanged();
            emit depthChanged();
        });
    }
    KeyboardNavigation::instance()->attach(m_stack);
    emit stackViewChanged();
    emit depthChanged();
}

int Navigator::depth() const
{
    return m_stack ? m_stack->property("depth").toInt() : 0;
}

QQuickItem* Navigator::push(const AppPageRoute& route)
{
    if (!m_stack) {
        return nullptr;
    }
    QVariant result;
    QMetaObject::invokeMethod(m_stack, "pushImmediate", Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, route.page), Q_ARG(QVariant, QVariant(route.properties)));
    auto* item = qobject_cast<QQuickItem*>(result.value<QObject*>());
    if (item) {
        // Becomes a dynamic property if the page declares none; isFullscreenDialog() reads it
        // back.
        item->setProperty("fullscreenDialog", route.fullscreenDialog);
    } else {
        // The page did not build: nothing is pushed and the failure goes to the error view.
        ErrorView::instance()->viewFailed(QStringLiteral("无法打开页面 ") + route.page.toString());
    }
    return item;
}

QQuickItem* Navigator::push(const QVariant& page, const QVariantMap& properties, bool fullscreenDialog)
{
    return push(appPageRoute(page, properties, fullscreenDialog));
}

bool Navigator::pop()
{
    if (!m_stack || depth() <= 1) {
        return false;
    }
    QVariant result;
    QMetaObject::invokeMethod(m_stack, "popImmediate", Q_RETURN_ARG(QVariant, result));
    return !result.isNull();
}

void Navigator::popUntilFirst()
{
    if (!m_stack || depth() <= 1) {
        return;
    }
    QMetaObject::invokeMethod(m_stack, "popToFirst");
}

QQuickItem* Navigator::currentItem() const
{
    return m_stack ? qobject_cast<QQuickItem*>(m_stack->property("currentItem").value<QObject*>()) : nullptr;
}

bool Navigator::isFullscreenDialog(QQuickItem* page)
{
    return page && page->property("fullscreenDialog").toBool();
}
