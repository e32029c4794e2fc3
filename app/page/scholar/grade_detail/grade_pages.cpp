/*
 * Opens the grade-related pages for QML on the root navigator and looks up the grade controller
 * registered in the locator. The two grade pages go through push(), which returns null while there
 * is no navigator or it has no stack; a grade's course page is opened by CourseDetailPage instead.
 */
#include "grade_pages.h"

#include "design/navigator.h"
#include "design/qml_module.h"
#include "grade_detail_controller.h"
#include "page/scholar/course_detail/course_detail_page.h"
#include "utils/locator.h"

#include <QJSEngine>

namespace {

QQuickItem* push(const QString& file, bool fullscreenDialog)
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        return nullptr;
    }
    return nav->push(appPageRoute(QmlModule::url(file), {}, fullscreenDialog));
}

}  // namespace

GradePages* GradePages::create(QQmlEngine*, QJSEngine*)
{
    // The object has no parent, so JavaScriptOwnership leaves its deletion to the engine.
    auto* pages = new GradePages();
    QJSEngine::setObjectOwnership(pages, QJSEngine::JavaScriptOwnership);
    return pages;
}

QQuickItem* GradePages::openGradeDetail()
{
    return push(QStringLiteral("page/scholar/grade_detail/GradeDetailPage.qml"), true);
}

QQuickItem* GradePages::openWeightedGpa()
{
    return push(QStringLiteral("page/scholar/grade_detail/WeightedGpaPage.qml"), false);
}

QQuickItem* GradePages::openCourseOfGrade(const QString& gradeId)
{
    // An empty id is turned into nullopt, so both lookups below receive "no id" rather than an
    // empty string.
    const std::optional<QString> id = gradeId.isEmpty() ? std::nullopt : std::optional<QString>(gradeId);
    return CourseDetailPage::open(CourseDetailPage::_findCourse(id), CourseDetailPage::_findSemester(id));
}

GradeDetailController* GradePages::gradeDetailController()
{
    return Locator::tryFind<GradeDetailController>();
}
