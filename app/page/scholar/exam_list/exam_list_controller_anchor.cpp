/*
 * Ties an exam list controller to the life of a QML element. The semester name is read once, in
 * componentComplete, when QML has set the properties; a later change of the name is announced but
 * does not reach the controller already built.
 */
#include "exam_list_controller_anchor.h"

#include "exam_list_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

ExamListControllerAnchor::ExamListControllerAnchor(QObject* parent) : QObject(parent) {}

ExamListControllerAnchor::~ExamListControllerAnchor()
{
    if (m_controller && Locator::tryFind<ExamListController>() == m_controller.get()) {
        Locator::remove<ExamListController>();
    }
}

void ExamListControllerAnchor::setSemesterName(const QString& name)
{
    if (name == m_semesterName) {
        return;
    }
    m_semesterName = name;
    emit semesterNameChanged();
}

void ExamListControllerAnchor::componentComplete()
{
    Locator::remove<ExamListController>();
    m_controller = std::make_shared<ExamListController>(m_semesterName);
    // The shared pointers own the controller, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    emit controllerChanged();
}
