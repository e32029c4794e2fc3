/*
 * Serves the timetable page from the shared student record, narrowed by a semester position and a
 * half-term. The sessions of that choice go through CourseScheduleLayout, which groups them into
 * placed cards, and through CourseCard, which turns them into maps for QML. Nothing is cached, so
 * the signals for the record, the position and the half-term tell the page when to ask again.
 */
#include "course_schedule_controller.h"

#include "course_card.h"
#include "course_schedule_layout.h"
#include "model/scholar.h"
#include "model/semester_position.h"
#include "model/shared_values.h"
#include "page/scholar/scholar_page_format.h"
#include "utils/locator.h"

CourseScheduleController::CourseScheduleController(const QString& semesterName, bool firstHalf, QObject* parent)
    : QObject(parent), m_firstHalf(firstHalf)
{
    m_scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (m_scholar) {
        // With `this` as context the connection ends when the controller is destroyed, although
        // the shared record lives on.
        connect(m_scholar, &HolderBase::changed, this, [this] {
            ++m_revision;
            emit scholarChanged();
        });
    }
    // Comes after the lookup, because semesters() reads through m_scholar.
    m_semesterIndex = SemesterPosition::indexOf(semesters(), semesterName);
}

void CourseScheduleController::setSemesterIndex(int index)
{
    m_semesterIndex = index;
    emit semesterIndexChanged();
}

void CourseScheduleController::setFirstOrSecondSemester(bool firstHalf)
{
    if (firstHalf == m_firstHalf) {
        return;
    }
    m_firstHalf = firstHalf;
    emit firstOrSecondSemesterChanged();
}

const QList<Semester>& CourseScheduleController::semesters() const
{
    static const QList<Semester> none;
    // The QPointer turns null if the holder is destroyed, and the empty list then takes over.
    return m_scholar ? m_scholar->value().semesters : none;
}

const Semester* CourseScheduleController::semester() const
{
    return SemesterPosition::at(semesters(), m_semesterIndex);
}

QList<QList<SessionPtr>> CourseScheduleController::sessionsByDayOfWeek() const
{
    const Semester* chosen = semester();
    if (!chosen) {
        // Eight lists, so that weekdays 1 to 7 can be used as indexes without a semester too.
        return QList<QList<SessionPtr>>(8);
    }
    return m_firstHalf ? chosen->firstHalfTimetable() : chosen->secondHalfTimetable();
}

QStringList CourseScheduleController::semesterNames() const
{
    QStringList names;
    for (const Semester& s : semesters()) {
        names.append(s.name);
    }
    return names;
}

QVariantMap CourseScheduleController::halfTerms() const
{
    // Without a semester the name is empty and both counts are 0, but the map keeps all its keys,
    // so QML can read them unchecked.
    const Semester* chosen = semester();
    const QString name = chosen ? chosen->name : QString();
    const double first = chosen ? chosen->firstHalfSessionCount() : 0.0;
    const double second = chosen ? chosen->secondHalfSessionCount() : 0.0;
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("firstCaption"), ScholarPageFormat::halfCaption(name, false)},
        {QStringLiteral("secondCaption"), ScholarPageFormat::halfCaption(name, true)},
        {QStringLiteral("firstValue"), ScholarPageFormat::decimal(first) + QStringLiteral("节/两周")},
        {QStringLiteral("secondValue"), ScholarPageFormat::decimal(second) + QStringLiteral("节/两周")},
        {QStringLiteral("spring"), ScholarPageFormat::springFirst(name)},
    };
}

QVariantList CourseScheduleController::weekCards(double columnHeight) const
{
    const QList<QList<SessionPtr>> byDay = sessionsByDayOfWeek();
    QVariantList week;
    week.reserve(8);
    // The QVariant wrapper is needed: appending a bare QVariantList would add its elements instead
    // of the list, so this empty one would add nothing and each weekday would slip one index down.
    week.append(QVariant(QVariantList()));
    for (int day = 1; day <= 7; ++day) {
        QVariantList column;
        // With a column 650 high a row is 50, so a card for periods 3 to 4 has top 100, bottom 450
        // and height 650 - 100 - 450 = 100.
        for (const auto& card : CourseScheduleLayout::_buildCourseScheduleByDayOfWeek(byDay, day, columnHeight)) {
            column.append(QVariantMap{
                {QStringLiteral("top"), card.top},
                {QStringLiteral("height"), card.height(columnHeight)},
                {QStringLiteral("first"), card.block.item1},
                {QStringLiteral("last"), card.block.item2},
                {QStringLiteral("sessions"), CourseCard::toVariant(card.sessions)},
            });
        }
        // Wrapped for the same reason as index 0: the day's cards must stay together as one
        // element.
        week.append(QVariant(column));
    }
    return week;
}
