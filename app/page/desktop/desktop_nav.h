#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class Navigator;
class QJSEngine;
class QQmlEngine;

// The current tab of the desktop home (0 日程, 1 待办, 2 专注, 3 学业, 4 设置) and the one way to
// switch tabs.
class DesktopNav : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(int tabCount READ tabCount CONSTANT)

public:
    static constexpr int kTabCount = 5;

    static DesktopNav* instance();
    static DesktopNav* create(QQmlEngine*, QJSEngine*);

    int index() const { return m_index; }
    static int tabCount() { return kTabCount; }

    // Switches to tab i after closing every page opened over the home. An index outside 0..4
    // does nothing. Without a navigator the root navigator is used; when there is none, the
    // index is still set. Never fails.
    static void goAndPop(int i, Navigator* navigator = nullptr);
    // goAndPop once the pages it would close may go: when one of them holds unsaved input the
    // student is asked first (UnsavedInput), and keeping it leaves everything as it is. Whether
    // the tab was switched.
    static QCoro::Task<bool> leaveAndGo(int i);
    // The rail's entries: leaveAndGo, not awaited.
    Q_INVOKABLE void switchTo(int i);

signals:
    void indexChanged();

private:
    explicit DesktopNav(QObject* parent = nullptr) : QObject(parent) {}
    void setIndex(int index);
    int m_index = 0;
};
