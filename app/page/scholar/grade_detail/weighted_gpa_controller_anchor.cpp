/*
 * Ties the life of one WeightedGpaController to the page that contains the anchor: it is created
 * and registered once the page is built, then detached and unregistered when the anchor is
 * destroyed.
 */
#include "weighted_gpa_controller_anchor.h"

#include "utils/locator.h"
#include "weighted_gpa_controller.h"

#include <QJSEngine>

WeightedGpaControllerAnchor::WeightedGpaControllerAnchor(QObject* parent) : QObject(parent) {}

WeightedGpaControllerAnchor::~WeightedGpaControllerAnchor()
{
    if (!m_controller) {
        return;
    }
    m_controller->onClose();
    // A newer page may have registered its own controller already; that one must stay.
    if (Locator::tryFind<WeightedGpaController>() == m_controller.get()) {
        Locator::remove<WeightedGpaController>();
    }
}

void WeightedGpaControllerAnchor::componentComplete()
{
    m_controller = std::make_shared<WeightedGpaController>();
    // The shared_ptr owns the controller, so the JavaScript collector must not delete it.
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    m_controller->init();
    emit controllerChanged();
}
