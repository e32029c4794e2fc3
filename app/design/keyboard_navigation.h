#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;
class QWheelEvent;

// What the keyboard and the mouse wheel do in the root navigator's window, whatever page or
// sheet is on top:
// - a page pushed on the navigator, or a sheet or alert of the modal kit, opens with its first
//   text field focused (the page itself when it has none, so its own keys work), wherever the
//   focus was before (the rail included: keys meant for the new page never reach what lies
//   behind it);
// - keys that nothing on screen took: Escape closes the top popup as its backdrop would (never
//   one that refuses to close), or else leaves the top page as its back button would, both
//   through the door (LeaveDoor), which asks first about typed input; Escape and a press outside
//   a sheet that holds typed input go to the door before the sheet could close itself; Page Up/Down, Home/End and the arrow keys scroll the
//   largest scrolling view of the top popup or page;
// - one notch of a mouse wheel over a scrolling view moves it by the system's wheel lines
//   (three lines, 20 px each, by default) instead of starting a flick; the wheel over a sheet
//   opened from another sheet reaches the top one as it would were it the only one;
// - Tab and Shift+Tab move the focus through the controls of the top sheet or alert, or else of
//   the navigation rail and the top page, in reading order, round and round (never out of an
//   open sheet); a control scrolled out of view is scrolled into it. Inside a scrolling view the
//   order reads places as if the view were not scrolled, so it is the same wherever the view
//   stands. Controls are what the screens already offer the pointer: every mouse area that
//   answers a click and every tap handler (but not a backdrop covering the whole page or
//   sheet), the text fields and whatever asks for the Tab focus itself. A control that asks for
//   the Tab focus itself (a month grid, a list, a wheel) is one stop: what lies inside it moves
//   with its own keys, and the ring goes round it. Return, Enter and Space on any other control
//   do what a click on it does;
// - the focused control wears the kit's focus ring (KeyFocusRing.qml) from the first Tab until
//   the next mouse press, so the pointer never sees it;
// - when a sheet, an alert or a page closes, the focus goes back to where it was before it
//   opened (for a page, to the same row when its list built the row again), or to the control
//   the mouse opened it with (the mouse moves no focus, but the next Tab goes on from there).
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

    // The controls Tab visits in `window` now, in order.
    QList<QQuickItem*> tabStops(QQuickWindow* window) const;
    // The ring on the focused control, or null while none is shown.
    QQuickItem* focusRing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardNavigation(QObject* parent = nullptr);
    bool handleUnusedKey(QQuickWindow* window, QKeyEvent* key);
    // Whether the key is the one that just opened the page or sheet on top, pressed again at
    // once or still held, arriving at a text field there.
    bool isEchoOfActivation(QQuickWindow* window, const QKeyEvent* key) const;
    // Up or Down in a sheet: the previous or next of its controls; false at either end.
    bool stepWithinPopup(QQuickWindow* window, bool down);
    bool handleWheel(QQuickItem* flickable, QWheelEvent* wheel);
    bool wheelOverStackedSheet(QQuickWindow* window, QWheelEvent* wheel);
    void modalsChanged();
    bool moveFocus(QQuickWindow* window, bool forward);
    void follow(QQuickWindow* window);
    QQuickItem* placeToReturn(QQuickItem* focused) const;
    void pointerPressed(QQuickWindow* window, QEvent* event);
    // A press outside the top sheet that holds typed input: the door asks; true when taken.
    bool pressOutsideHeldSheet(QQuickWindow* window, QEvent* event);
    void setRingWanted(bool wanted);
    void updateRing();

private slots:
    void pageChanged();
    void focusChanged();
    void popupClosed();

private:

    QPointer<QQuickItem> m_stack;
    QPointer<QQuickItem> m_lastPage;
    int m_lastModals = 0;
    bool m_delivering = false;
    // The window whose focus is followed, the last item that had its focus, and the ring.
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_lastFocus;
    // The last few items that had it, the latest last.
    QList<QPointer<QQuickItem>> m_focusHistory;
    // The control last clicked with Return or Space, when (as handled, and the key event's own
    // time), with which key, and whether that key is still held down.
    QPointer<QQuickItem> m_activated;
    QElapsedTimer m_activatedAt;
    quint64 m_activationStamp = 0;
    int m_activationKey = 0;
    bool m_activationHeld = false;
    // The control under the last press of the mouse, until the next key.
    QPointer<QQuickItem> m_pressed;
    QPointer<QQuickItem> m_ring;
    // Set by Tab, cleared by a press of the mouse: whether the focused control shows the ring.
    bool m_ringWanted = false;
    // Per open sheet or alert: where the focus was before it took it.
    QHash<QObject*, QPointer<QQuickItem>> m_focusBefore;
    // Per page under the top one: where its focus was when the page over it opened (the
    // control, and the names around it in case its row is built again).
    struct PageFocus {
        QPointer<QQuickItem> page;
        QPointer<QQuickItem> item;
        QStringList names;
    };
    QList<PageFocus> m_focusOnPage;
    int m_lastDepth = 0;
    // A page opened while a sheet was still open (the sheet's choice opened it): it takes the
    // focus once the sheet has closed, in place of the control the sheet was opened from.
    QPointer<QQuickItem> m_pageAwaitingFocus;
};
