/*
 * Reads the courses of one chosen semester out of the shared student record and hands them to QML
 * as card maps. Nothing is cached: each call goes from the holder to the semester list, then to
 * the position and its courses. A change of the record therefore only has to raise the revision
 * and signal, and the page reads again.
 */
#include "course_list_controller.h"

#include "course_brief_format.h"
#include "model/scholar.h"
#include "model/semester_position.h"
#include "model/shared_values.h"
#include "utils/locator.h"

CourseListController::CourseListController(const QString& semesterName, QObject* parent) : QObject(parent)
{
    m_scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (m_scholar) {
        connect(m_scholar, &HolderBase::changed, this, [this] {
            // The count goes up before the signal, so a binding that reads it in response sees the
            // new number.
            ++m_revision;
            emit scholarChanged();
        });
    }
    // Needs m_scholar to be set already, because semesters() reads through it.
    m_semesterIndex = SemesterPosition::indexOf(semesters(), semesterName);
}

void CourseListController::setSemesterIndex(int index)
{
    m_semesterIndex = index;
    emit semesterIndexChanged();
}

const QList<Semester>& CourseListController::semesters() const
{
    // Static because a reference is returned: the empty list has to outlive the call.
    static const QList<Semester> none;
    return m_scholar ? m_scholar->value().semesters : none;
}

const Semester* CourseListController::semester() const
{
    return SemesterPosition::at(semesters(), m_semesterIndex);
}

QList<CoursePtr> CourseListController::courses() const
{
    const Semester* chosen = semester();
    return chosen ? chosen->courses.values() : QList<CoursePtr>();
}

QStringList CourseListController::semesterNames() const
{
    QStringList names;
    for (const Semester& s : semesters()) {
        names.append(s.name);
    }
    return names;
}

QVariantList CourseListController::courseCards() const
{
    QVariantList cards;
    for (const CoursePtr& course : courses()) {
        // Null entries are skipped, so there can be fewer cards than courses().
        if (course) {
            cards.append(CourseBriefFormat::toVariant(*course));
        }
    }
    return cards;
}
