/*
 * Turns press, release and cancel calls into scaling and confirm signals, with a timer per press
 * whose end decides whether the tap counts.
 */
#include "design/tap_window.h"

#include "utils/clock.h"

#include <QPointer>

#include <algorithm>

TapWindow::TapWindow(QObject* parent) : QObject(parent) {}

TapWindow::~TapWindow() = default;

void TapWindow::tapDown()
{
    m_pressing = true;
    m_released = false;
    emit flagsChanged();
    emit scaleDownRequested();
    // Handles of ended delays are dropped here, at the next press, and not in windowEnded(), which
    // runs inside a timer's own callback.
    std::erase_if(m_delays, [](const std::unique_ptr<TimerHandle>& handle) { return !handle->isActive(); });
    QPointer<TapWindow> self(this);
    m_delays.push_back(TimerSource::instance().singleShot(std::chrono::milliseconds(windowMs), [self] {
        if (self) {
            self->windowEnded();
        }
    }));
}

void TapWindow::tapUp()
{
    m_released = true;
    emit flagsChanged();
    // A release inside the window only sets the flag; windowEnded() then confirms the tap and asks
    // to scale back.
    if (!m_pressing) {
        emit scaleBackRequested();
    }
}

void TapWindow::tapCancel()
{
    emit scaleBackRequested();
}

void TapWindow::windowEnded()
{
    m_pressing = false;
    if (m_released) {
        // The action may rebuild or remove the element; keep going only while it exists.
        QPointer<TapWindow> self(this);
        emit confirmed();
        if (!self) {
            return;
        }
        emit scaleBackRequested();
        m_released = false;
    }
    emit flagsChanged();
}
