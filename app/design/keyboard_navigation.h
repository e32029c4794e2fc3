#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;
class QWheelEvent;

// What the keyboard and the mouse wheel do in the root navigator's window, whatever page or
// sheet is on top:
// - a page pushed on the navigator, or a sheet or alert of the modal kit, opens with its first
//   text field focused (the page itself when it has none, so its own keys work);
// - keys that nothing on screen took: Escape closes the top popup as its backdrop would (never
//   one that refuses to close), or else leaves the top page as its back button would (the
//   page's `goBack()` when it has one); Page Up/Down, Home/End and the arrow keys scroll the
//   largest scrolling view of the top popup or page;
// - one notch of a mouse wheel over a scrolling view moves it by the system's wheel lines
//   (three lines, 20 px each, by default) instead of starting a flick.
// Installed by the navigator when it gets its stack.
class KeyboardNavigation : public QObject {
    Q_OBJECT

public:
    static KeyboardNavigation* instance();

    // Pixels one line of the wheel or one arrow key scrolls.
    static constexpr int lineStep = 20;

    // Follows this stack's window (its key events) and the pages pushed on it.
    void attach(QQuickItem* stack);

    // The first editable, visible text field under `root` in declaration order, or null.
    static QQuickItem* firstTextField(QQuickItem* root);
    // Focuses the first text field under `root`, or `root` itself when it has none, unless
    // the focus already lies inside it.
    static void focusFirstField(QQuickItem* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardNavigation(QObject* parent = nullptr);
    bool handleUnusedKey(QQuickWindow* window, QKeyEvent* key);
    bool handleWheel(QQuickItem* flickable, QWheelEvent* wheel);
    void modalsChanged();

private slots:
    void pageChanged();

private:

    QPointer<QQuickItem> m_stack;
    QPointer<QQuickItem> m_lastPage;
    int m_lastModals = 0;
    bool m_delivering = false;
};
