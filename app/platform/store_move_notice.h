#pragma once

#include <memory>

class QQmlEngine;
class QQuickView;

// The small window that says the data is being moved (StoreMoveNotice.qml), shown while a slow
// move of an earlier build's store holds up the program's window. It appears, centred on the
// screen, when constructed and goes when destroyed.
class StoreMoveNotice {
public:
    explicit StoreMoveNotice(QQmlEngine& engine);
    ~StoreMoveNotice();

    StoreMoveNotice(const StoreMoveNotice&) = delete;
    StoreMoveNotice& operator=(const StoreMoveNotice&) = delete;

    // The window; it is shown as long as the notice lives.
    QQuickView* view() const { return m_view.get(); }

private:
    std::unique_ptr<QQuickView> m_view;
};
