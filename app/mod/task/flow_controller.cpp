/*
 * Keeps a current time that a one-second timer refreshes and announces by signal. Registration
 * places one controller in the locator and starts its timer through onInit; onClose ends it.
 */
#include "mod/task/flow_controller.h"

#include "utils/locator.h"

using namespace std::chrono_literals;

FlowController::FlowController(QObject* parent) : QObject(parent), m_now(Clock::now()) {}

FlowController::~FlowController() = default;

FlowController& FlowController::registerController(std::unique_ptr<FlowController> candidate)
{
    // The candidate is destroyed on return, its timer never started by this call.
    if (FlowController* existing = Locator::tryFind<FlowController>()) {
        return *existing;
    }
    FlowController* controller = Locator::put<FlowController>(std::move(candidate));
    controller->onInit();
    return *controller;
}

FlowController& FlowController::ensureRegistered()
{
    if (FlowController* existing = Locator::tryFind<FlowController>()) {
        return *existing;
    }
    return registerController(std::make_unique<FlowController>());
}

void FlowController::onInit()
{
    // A repeated call keeps the running timer and its rhythm.
    if (m_timer) {
        return;
    }
    m_timer = TimerSource::instance().repeating(1s, [this] { _onTick(); });
}

void FlowController::onClose()
{
    if (m_timer) {
        m_timer->stop();
        // Dropping the handle makes isTicking() false and lets onInit start a new timer.
        m_timer.reset();
    }
}

void FlowController::_onTick()
{
    m_now = Clock::now();
    // Told even when a stopped test clock gives the same time: the tick is the event.
    emit nowChanged();
}
