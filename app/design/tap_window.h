#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class TimerHandle;

// The press feedback's timing of one element: when a press looks pressed, when it springs
// back, and (for the cards that act from the window) when the tap counts.
//
// tapDown sets "pressing", clears "released", asks to scale down and starts a 125 ms delay of
// its own. When that delay ends, "pressing" is cleared and, if the press was released by then,
// the element confirms the tap (confirmed), asks to scale back and clears "released". tapUp
// sets "released" and, once the 125 ms are over, asks to scale back at once. tapCancel asks to
// scale back. A new press during a running delay sets the same two flags; each delay reads
// them when it ends, so the earliest pending delay decides for both presses.
//
// Delays come from the installed TimerSource, so tests can step them.
class TapWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pressing READ pressing NOTIFY flagsChanged)
    Q_PROPERTY(bool released READ released NOTIFY flagsChanged)

public:
    static constexpr int windowMs = 125;

    explicit TapWindow(QObject* parent = nullptr);
    ~TapWindow() override;

    bool pressing() const { return m_pressing; }
    bool released() const { return m_released; }

    Q_INVOKABLE void tapDown();
    Q_INVOKABLE void tapUp();
    Q_INVOKABLE void tapCancel();

signals:
    void scaleDownRequested();
    void scaleBackRequested();
    // A press that was released within its window: the card's tap action runs now.
    void confirmed();
    void flagsChanged();

private:
    void windowEnded();

    bool m_pressing = false;
    bool m_released = false;
    std::vector<std::unique_ptr<TimerHandle>> m_delays;
};
