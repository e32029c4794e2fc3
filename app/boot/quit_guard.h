#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QQuickWindow;
class QSocketNotifier;

// How the program ends without losing what the student typed or changed.
//
// The window's close (the title bar's ✕, Alt+F4, a quit request of the desktop) first runs the
// way out of a place that has one of its own (the running focus page's question; staying there
// keeps the program running), then asks while a page holds unsaved input (UnsavedInput) or changes the disk refused are kept in memory
// (PendingWrites): "先不退出"/"继续编辑" keeps the program running as it was, "再试一次" writes the
// kept changes again and closes once they are stored, "放弃并退出" closes. Closing discards the
// pages' input (their attachment copies removed) and stops the copies still being made for them.
//
// SIGTERM, SIGINT and SIGHUP (logging out, shutting down, Ctrl+C) end the program as a close
// does, without the question: what the task pages and a course's comment hold is kept for the
// next start (KeptInputStore), which offers it once; the rest of the input is discarded and the
// kept changes get one more try before the event loop ends. A second signal while that runs ends
// the program at once.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    static QuitGuard& instance();

    // Guards the close of `window` (one window at a time).
    void watch(QQuickWindow* window);
    // Turns the three signals into endWithoutQuestion, from the event loop.
    void catchTerminationSignals();

    // Ends as a close does, without asking: keeps what the places hold for the next start,
    // discards the rest, tries the kept changes once more (up to `limit`), then ends the event
    // loop.
    void endWithoutQuestion();

    // What ends the event loop once the program may end (QCoreApplication::quit unless a test
    // puts its own); nullptr restores it.
    void setQuit(std::function<void()> quit);

    // Whether a question before closing is on screen.
    bool isAsking() const { return m_asking; }
    // The close was allowed (answered, or there was nothing to ask about).
    bool mayEnd() const { return m_mayEnd; }
    // Back to asking at the next close, the signals' own handling restored (tests).
    void reset();

    // The texts of the question.
    static QString keptTitle(int count);
    static QString keptMessage(int osError, bool alsoPages);

private:
    QuitGuard() = default;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QCoro::Task<void> askBeforeClosing();
    void closeNow();
    void signalArrived();

    QPointer<QQuickWindow> m_window;
    bool m_asking = false;
    bool m_mayEnd = false;
    bool m_ending = false;
    std::function<void()> m_quit;
    QSocketNotifier* m_signals = nullptr;
};
