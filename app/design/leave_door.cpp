/*
 * Lets a page, popup or save button finish only after UnsavedInput has agreed. The invokable
 * methods hand a coroutine to runDetached, and for back and dismiss that coroutine awaits the
 * static method doing the work. Pages, popups and scopes are held by QPointer across the wait,
 * since they can be destroyed before the answer comes, and are checked again afterwards.
 */
#include "design/leave_door.h"

#include "design/navigator.h"
#include "design/unsaved_input.h"
#include "utils/run_detached.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

const QString kDoor = QStringLiteral("[Miravet] leave");

QCoro::Task<void> finishAfterAsking(QPointer<QObject> scope, QJSValue action)
{
    const bool mayGo = co_await UnsavedInput::mayFinish(scope);
    // A scope destroyed during the wait, or null from the start, means the action does not run.
    if (mayGo && scope && action.isCallable()) {
        action.call();
    }
}

QCoro::Task<void> backDetached()
{
    const bool went = co_await LeaveDoor::goBack();
    Q_UNUSED(went);
}

QCoro::Task<void> dismissDetached(QPointer<QObject> popup)
{
    const bool went = co_await LeaveDoor::dismissPopup(popup);
    Q_UNUSED(went);
}

}  // namespace

LeaveDoor* LeaveDoor::instance()
{
    static LeaveDoor* door = new LeaveDoor;
    return door;
}

LeaveDoor* LeaveDoor::create(QQmlEngine*, QJSEngine*)
{
    LeaveDoor* door = instance();
    // Without this the QML engine would own the static object and delete it when the engine goes.
    QJSEngine::setObjectOwnership(door, QJSEngine::CppOwnership);
    return door;
}

QCoro::Task<bool> LeaveDoor::goBack()
{
    Navigator* nav = Navigator::instance();
    QPointer<QQuickItem> page = nav->currentItem();
    if (!page || nav->depth() <= 1) {
        co_return false;
    }
    const bool mayGo = co_await UnsavedInput::mayLeave(page);
    if (!mayGo) {
        co_return false;
    }
    // If another page is on top by now, popping would remove the wrong one.
    if (!page || nav->currentItem() != page) {
        // It went by a way out of its own (the focus page, once the student chose).
        co_return true;
    }
    if (page->metaObject()->indexOfMethod("leave()") >= 0) {
        QMetaObject::invokeMethod(page, "leave");
        co_return true;
    }
    co_return nav->pop();
}

QCoro::Task<bool> LeaveDoor::dismissPopup(QObject* popup)
{
    QPointer<QObject> guard(popup);
    if (!guard || !guard->property("opened").toBool()) {
        co_return false;
    }
    const bool mayGo = co_await UnsavedInput::mayLeave(guard);
    // The popup can close or be destroyed during the question, so `opened` is read again before
    // asking it to close.
    if (!mayGo || !guard || !guard->property("opened").toBool()) {
        co_return false;
    }
    const QMetaObject* meta = guard->metaObject();
    if (meta->indexOfMethod("dismiss()") >= 0) {
        QMetaObject::invokeMethod(guard, "dismiss");
    } else if (guard->inherits("QQuickDialog")) {
        QMetaObject::invokeMethod(guard, "reject");
    } else {
        QMetaObject::invokeMethod(guard, "close");
    }
    co_return true;
}

void LeaveDoor::back()
{
    runDetached(&backDetached, kDoor);
}

void LeaveDoor::dismiss(QObject* popup)
{
    QPointer<QObject> guard(popup);
    runDetached([guard] { return dismissDetached(guard); }, kDoor);
}

void LeaveDoor::finish(QObject* scope, const QJSValue& action)
{
    QPointer<QObject> guard(scope);
    runDetached([guard, action] { return finishAfterAsking(guard, action); }, kDoor);
}
