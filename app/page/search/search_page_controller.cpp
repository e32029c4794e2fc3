/*
 * Keeps a flat list of courses taken from the scholar holder and filters it by name whenever a
 * result is asked for. A holder change rebuilds the list, while a new search text is only stored;
 * both emit changed, upon which QML reads resultCards again and the match runs anew.
 */
#include "search_page_controller.h"

#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/course_list/course_brief_format.h"
#include "utils/locator.h"

SearchPageController::SearchPageController(QObject* parent) : QObject(parent)
{
    m_scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
}

void SearchPageController::onInit()
{
    refreshAllCourses();
    // A live connection tests true, so a second onInit collects again but does not connect twice.
    if (m_scholar && !m_worker) {
        m_worker = connect(m_scholar, &HolderBase::changed, this, &SearchPageController::refreshAllCourses);
    }
}

void SearchPageController::refreshAllCourses()
{
    m_allCourses = m_scholar ? collectCourses(m_scholar->value().semesters) : QList<CoursePtr>();
    emit changed();
}

void SearchPageController::setSearchText(const QString& text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit changed();
}

QList<CoursePtr> SearchPageController::courseResult() const
{
    return match(m_allCourses, m_searchText);
}

QVariantList SearchPageController::resultCards() const
{
    QVariantList cards;
    for (const CoursePtr& course : courseResult()) {
        cards.append(CourseBriefFormat::toVariant(*course));
    }
    return cards;
}

QList<CoursePtr> SearchPageController::collectCourses(const QList<Semester>& semesters)
{
    QList<CoursePtr> all;
    for (const Semester& semester : semesters) {
        for (const CoursePtr& course : semester.courses.values()) {
            // Null entries are dropped here because match and resultCards dereference each course
            // untested.
            if (course) {
                all.append(course);
            }
        }
    }
    return all;
}

QList<CoursePtr> SearchPageController::match(const QList<CoursePtr>& courses, const QString& text)
{
    QList<CoursePtr> found;
    // Every string contains the empty one, so without this test an empty search would list all
    // courses.
    if (text.isEmpty()) {
        return found;
    }
    for (const CoursePtr& course : courses) {
        if (course->name.contains(text, Qt::CaseSensitive)) {
            found.append(course);
        }
    }
    return found;
}
