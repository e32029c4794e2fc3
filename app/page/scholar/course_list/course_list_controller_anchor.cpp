/*
 * Ties a course list controller to the life of its QML page. The semester name has to be set
 * before componentComplete, which passes it on once; a later change signals but does not reach the
 * controller already built.
 */
#include "course_list_controller_anchor.h"

#include "course_list_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

CourseListControllerAnchor::CourseListControllerAnchor(QObject* parent) : QObject(parent) {}

CourseListControllerAnchor::~CourseListControllerAnchor() = default;

void CourseListControllerAnchor::setSemesterName(const QString& name)
{
    if (name == m_semesterName) {
        return;
    }
    m_semesterName = name;
    emit semesterNameChanged();
}

void CourseListControllerAnchor::componentComplete()
{
    Locator::remove<CourseListController>();
    m_controller = std::make_shared<CourseListController>(m_semesterName);
    // The shared_ptr owns the controller, so the JavaScript collector must never delete it.
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    emit controllerChanged();
}
