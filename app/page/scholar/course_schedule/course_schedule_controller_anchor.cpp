/*
 * Ties a timetable controller to the life of its QML page. Both inputs have to be set before
 * componentComplete, which passes them on once; later changes signal but leave the controller as
 * it is.
 */
#include "course_schedule_controller_anchor.h"

#include "course_schedule_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

CourseScheduleControllerAnchor::CourseScheduleControllerAnchor(QObject* parent) : QObject(parent) {}

CourseScheduleControllerAnchor::~CourseScheduleControllerAnchor() = default;

void CourseScheduleControllerAnchor::setSemesterName(const QString& name)
{
    if (name == m_semesterName) {
        return;
    }
    m_semesterName = name;
    emit semesterNameChanged();
}

void CourseScheduleControllerAnchor::setFirstHalf(bool firstHalf)
{
    if (firstHalf == m_firstHalf) {
        return;
    }
    m_firstHalf = firstHalf;
    emit firstHalfChanged();
}

void CourseScheduleControllerAnchor::componentComplete()
{
    // Drops only the locator's entry; an earlier page that is still open holds its controller
    // through its own shared_ptr.
    Locator::remove<CourseScheduleController>();
    m_controller = std::make_shared<CourseScheduleController>(m_semesterName, m_firstHalf);
    // Keeps the JavaScript collector from deleting an object the shared_ptr owns.
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    emit controllerChanged();
}
