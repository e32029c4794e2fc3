/*
 * Delays building the controller until both shared values are registered: componentComplete tries
 * once, and on failure a repeating timer calls tryRegister until it returns true.
 */
#include "scholar_controller_anchor.h"

#include "model/shared_values.h"
#include "scholar_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

#include <memory>

ScholarControllerAnchor::ScholarControllerAnchor(QObject* parent) : QObject(parent)
{
    m_retry.setInterval(250);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (tryRegister()) {
            m_retry.stop();
        }
    });
}

ScholarControllerAnchor::~ScholarControllerAnchor()
{
    if (m_controller) {
        m_controller->onClose();
    }
}

void ScholarControllerAnchor::componentComplete()
{
    if (!tryRegister()) {
        m_retry.start();
    }
}

bool ScholarControllerAnchor::tryRegister()
{
    // Checked first because the controller's default constructor throws Locator::NotFound when
    // either value is missing.
    if (!Locator::isRegistered<ScholarHolder>(SharedTags::scholar) || !Locator::isRegistered<Option>(SharedTags::option)) {
        return false;
    }
    auto controller = std::make_unique<ScholarController>();
    QJSEngine::setObjectOwnership(controller.get(), QJSEngine::CppOwnership);
    m_controller = Locator::put(std::move(controller));
    // Runs before controllerChanged, so bindings meet a controller whose semester is already
    // picked.
    m_controller->onReady();
    emit controllerChanged();
    return true;
}
