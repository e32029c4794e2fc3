#pragma once

#include "design/app_page_route.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The root navigator: the one StackView the root app puts inside the desktop frame, reachable
// from code that has no view of its own (start-up jobs, dialogs, the tab switch). Every push
// goes through appPageRoute, so pages appear and go without a transition.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickItem* stackView READ stackView WRITE setStackView NOTIFY stackViewChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    // The process-wide root navigator (the navigator key).
    static Navigator* instance();
    static Navigator* create(QQmlEngine*, QJSEngine*);

    QQuickItem* stackView() const { return m_stack; }
    // The root stack; it must be a RootStackView (which offers the immediate push and pop).
    void setStackView(QQuickItem* stack);
    bool hasStack() const { return !m_stack.isNull(); }

    int depth() const;

    // Pushes a page; returns the new page item, or nullptr when there is no stack or the page
    // could not be created.
    QQuickItem* push(const AppPageRoute& route);
    Q_INVOKABLE QQuickItem* push(const QVariant& page, const QVariantMap& properties = {},
                                 bool fullscreenDialog = false);
    // Removes the top page unless only the first is left; false when nothing was removed.
    Q_INVOKABLE bool pop();
    // Removes every page over the first one.
    Q_INVOKABLE void popUntilFirst();
    Q_INVOKABLE QQuickItem* currentItem() const;
    // Whether the page was pushed as a full-screen dialog.
    Q_INVOKABLE static bool isFullscreenDialog(QQuickItem* page);

signals:
    void stackViewChanged();
    void depthChanged();

private:
    explicit Navigator(QObject* parent = nullptr) : QObject(parent) {}
    QPointer<QQuickItem> m_stack;
};
