#pragma once

#include <QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The one door every page and sheet is left through, so that none wires its own exits to the
// question about unsaved input (UnsavedInput):
// - back: the top page of the root navigator goes (Escape, every back arrow, the back key, a
//   press on the dimmed backdrop of a page shown as a sheet). A place on it with a way out of its
//   own runs that way (UnsavedInput::leaveOwnWays: the focus page asks about its run and leaves
//   by itself); a page holding unsaved input asks first; then it runs the page's own `leave()`
//   when it has one, else removes the page. The rail and the window's close go through the same
//   ways out (UnsavedInput::mayClose, QuitGuard).
// - dismiss: a sheet or alert closes without an answer (Escape, a press outside it, a button that
//   only closes it). Asks first while it holds unsaved input; then closes it as its backdrop would
//   (its `dismiss()`, a dialog's reject, else close).
// - finish: a save or done button ends a page or sheet. What the save does not carry by itself is
//   put into it where it can be (a typed comment goes with its task), else asked about first;
//   then the button's own action runs.
class LeaveDoor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static LeaveDoor* instance();
    static LeaveDoor* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void back();
    Q_INVOKABLE void dismiss(QObject* popup);
    Q_INVOKABLE void finish(QObject* scope, const QJSValue& action);

    // The same, awaited: whether the page or popup went (or the action ran).
    static QCoro::Task<bool> goBack();
    static QCoro::Task<bool> dismissPopup(QObject* popup);

private:
    explicit LeaveDoor(QObject* parent = nullptr) : QObject(parent) {}
};
