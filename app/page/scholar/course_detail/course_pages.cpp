/*
 * Turns page requests from QML into routes on the root navigator. The list and the search push
 * nothing while there is no navigator or it has no stack; the detail page is handed to
 * CourseDetailPage::open without that check.
 */
#include "course_pages.h"

#include "course_detail_page.h"
#include "design/navigator.h"
#include "design/qml_module.h"

#include <QJSEngine>
#include <QQmlEngine>

CoursePages* CoursePages::create(QQmlEngine*, QJSEngine*)
{
    auto* pages = new CoursePages();
    // The engine deletes the object when it is done with it, so no C++ code may keep the pointer.
    QJSEngine::setObjectOwnership(pages, QJSEngine::JavaScriptOwnership);
    return pages;
}

void CoursePages::openCourse(const QString& id)
{
    // The explicit optional gives both branches one type, which a bare QString and std::nullopt
    // lack.
    CourseDetailPage::open(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void CoursePages::openCourseList(const QString& semesterName)
{
    if (Navigator* nav = Navigator::instance(); nav && nav->hasStack()) {
        nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/scholar/course_list/CourseListPage.qml")),
                               {{QStringLiteral("semesterName"), semesterName}}));
    }
}

void CoursePages::openSearch()
{
    if (Navigator* nav = Navigator::instance(); nav && nav->hasStack()) {
        nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/search/SearchPage.qml"))));
    }
}
