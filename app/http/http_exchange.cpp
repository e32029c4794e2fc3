#include "http/http_exchange.h"

HttpExchange::HttpExchange(QNetworkReply* reply, QUrl logicalUrl, std::function<void()> releaseSlotFn)
    : m_reply(reply), m_logicalUrl(std::move(logicalUrl)), m_releaseSlot(std::move(releaseSlotFn))
{
    auto markConnected = [this] {
        if (!m_connected) {
            m_connected = true;
            changed();
        }
    };
    // The limit of how far the network layer reads ahead (set by the client as it sends) is
    // passed to the network thread, which drops it while the request has not started there, as
    // for a request with a body. It is given again once the request is on its way.
    auto keepReadAhead = [this] {
        if (m_reply && m_reply->readBufferSize() > 0)
            m_reply->setReadBufferSize(m_reply->readBufferSize());
    };
    connect(reply, &QNetworkReply::requestSent, this, keepReadAhead);
    connect(reply, &QNetworkReply::uploadProgress, this, keepReadAhead);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (sent > 0)
            m_sendingStarted = true;
        // Whichever wait runs (the network layer may count the request as sent once its head is
        // out), it starts again while the body is still on its way.
        if (m_sendingTimeout.count() > 0 && m_timer && !m_timedOut && sent > 0 && sent < total)
            armTimer(m_sendingTimeout);
    });
    connect(reply, &QNetworkReply::requestSent, this, markConnected);
    connect(reply, &QNetworkReply::encrypted, this, markConnected);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_connected = true;
        if (!m_headers && m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            if (m_reply->readBufferSize() > 0)
                m_reply->setReadBufferSize(m_reply->readBufferSize());
            m_headers = true;
            changed();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (wakeOnData)
            changed();
    });
    connect(reply, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        if (m_error == QNetworkReply::NoError)
            m_error = code;
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_finished = true;
        if (m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            m_headers = true;
        disarmTimer();
        releaseSlot();
        changed();
    });
}

HttpExchange::~HttpExchange()
{
    m_timer.reset();
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
    releaseSlot();
}

void HttpExchange::armTimer(std::chrono::milliseconds timeout)
{
    m_timedOut = false;
    m_timer = TimerSource::instance().singleShot(timeout, [this] {
        m_timedOut = true;
        changed();
    });
}

void HttpExchange::disarmTimer()
{
    m_timer.reset();
}

void HttpExchange::abort()
{
    disarmTimer();
    if (m_reply && !m_reply->isFinished()) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    releaseSlot();
}

void HttpExchange::changed()
{
    if (m_wakeQueued)
        return;
    m_wakeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakeQueued = false;
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void HttpExchange::releaseSlot()
{
    if (m_releaseSlot) {
        auto release = std::move(m_releaseSlot);
        m_releaseSlot = nullptr;
        release();
    }
}
