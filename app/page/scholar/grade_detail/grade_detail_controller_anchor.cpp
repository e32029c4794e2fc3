/*
 * Builds, registers and starts a grade controller once its QML element is complete, and undoes
 * that when the element goes.
 */
#include "grade_detail_controller_anchor.h"

#include "grade_detail_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

GradeDetailControllerAnchor::GradeDetailControllerAnchor(QObject* parent) : QObject(parent) {}

GradeDetailControllerAnchor::~GradeDetailControllerAnchor()
{
    if (!m_controller) {
        return;
    }
    // The record is let go even if a later page has taken over the registration, which is removed
    // only while it is still this one.
    m_controller->onClose();
    if (Locator::tryFind<GradeDetailController>() == m_controller.get()) {
        Locator::remove<GradeDetailController>();
    }
}

void GradeDetailControllerAnchor::componentComplete()
{
    m_controller = std::make_shared<GradeDetailController>();
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    // The semesters and ticks are loaded before controllerChanged, so bindings find them ready.
    m_controller->init();
    emit controllerChanged();
}
