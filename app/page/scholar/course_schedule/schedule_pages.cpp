/*
 * Each opener checks for a navigator with a stack, then pushes a route built from a page's QML URL
 * and a map of named values, and returns what push gives back. The map keys are plain strings, so
 * the compiler can't check them against the page.
 */
#include "schedule_pages.h"

#include "design/navigator.h"
#include "design/qml_module.h"

#include <QJSEngine>
#include <QQmlEngine>

SchedulePages* SchedulePages::create(QQmlEngine*, QJSEngine*)
{
    auto* pages = new SchedulePages();
    // The engine's garbage collector deletes this object, so C++ code must not delete it.
    QJSEngine::setObjectOwnership(pages, QJSEngine::JavaScriptOwnership);
    return pages;
}

QQuickItem* SchedulePages::openCourseSchedule(const QString& semesterName, bool firstHalf)
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        return nullptr;
    }
    return nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/scholar/course_schedule/CourseSchedulePage.qml")),
                                  {{QStringLiteral("semesterName"), semesterName},
                                   {QStringLiteral("firstHalf"), firstHalf}}));
}

QQuickItem* SchedulePages::openExamList(const QString& semesterName)
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        return nullptr;
    }
    return nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/scholar/exam_list/ExamListPage.qml")),
                                  {{QStringLiteral("semesterName"), semesterName}}));
}
