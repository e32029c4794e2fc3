#pragma once

#include <QObject>

// What a coroutine that opens a page waits on. It outlives the page and fires `done` once: when
// the page has its result or when the page has gone without one.
class PageWaiter : public QObject {
    Q_OBJECT

public:
    void finish()
    {
        if (!m_done) {
            m_done = true;
            emit done();
        }
    }
    bool isDone() const { return m_done; }

signals:
    void done();

private:
    bool m_done = false;
};
