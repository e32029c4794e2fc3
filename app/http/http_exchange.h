#pragma once

#include "utils/clock.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// The state of one request on the wire, shared by the client's send() and the response that
// reads the body. It turns the reply's signals into flags and one changed() signal, holds the
// timer of the phase that is running, and gives the host slot back exactly once: when the
// reply finishes or when nobody holds the exchange any more.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpExchange(QNetworkReply* reply, QUrl logicalUrl, std::function<void()> releaseSlotFn);
    ~HttpExchange() override;

    QNetworkReply* reply() const { return m_reply; }
    const QUrl& logicalUrl() const { return m_logicalUrl; }

    bool connected() const { return m_connected; }
    bool headersReceived() const { return m_headers; }
    bool finished() const { return m_finished; }
    bool timedOut() const { return m_timedOut; }
    QNetworkReply::NetworkError error() const { return m_error; }

    // Starts the timer of a phase; a running one is replaced.
    void armTimer(std::chrono::milliseconds timeout);
    // While the request's body is still being sent, each piece of it that goes out starts the
    // running time-out again, at this length (0: it does not).
    void restartTimerWhileSending(std::chrono::milliseconds timeout) { m_sendingTimeout = timeout; }
    // Some of the request's body has gone out (so the connection stands).
    bool sendingStarted() const { return m_sendingStarted; }
    void disarmTimer();
    // Stops the reply and frees its connection; the flags stay as they were.
    void abort();

    bool bodyTaken = false;
    // Set by a reader that takes the body as it arrives: every arrival of data is a change.
    bool wakeOnData = false;

    // co_await exchange->nextChange(): resumes, from the event loop, after the next change of
    // any flag. Callers test the flags before waiting, so a change that came earlier is not lost.
    struct ChangeAwaiter {
        HttpExchange* exchange;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    ChangeAwaiter nextChange() { return ChangeAwaiter{this}; }

private:
    void releaseSlot();
    // Wakes the waiting coroutine once, from the event loop; dropped if the exchange is gone.
    void changed();

    std::coroutine_handle<> m_waiter;
    bool m_wakeQueued = false;

    QPointer<QNetworkReply> m_reply;
    QUrl m_logicalUrl;
    std::function<void()> m_releaseSlot;
    std::unique_ptr<TimerHandle> m_timer;
    std::chrono::milliseconds m_sendingTimeout{0};
    bool m_sendingStarted = false;
    bool m_connected = false;
    bool m_headers = false;
    bool m_finished = false;
    bool m_timedOut = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
};
