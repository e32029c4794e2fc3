/*
 * Links QML to one calendar controller through a guarded pointer and turns changes of its student
 * record into a rising revision. The counter carries no data: build reads the controller and packs
 * the face and its cards into a variant map. The constructor and setController both go through
 * follow, which keeps the pointer and the connection in step.
 */
#include "schedule_view_state.h"

#include "calendar_controller.h"
#include "model/semester.h"
#include "page/scholar/course_schedule/course_card.h"
#include "schedule_view_model.h"
#include "utils/locator.h"

#include <QVariantList>

ScheduleViewState::ScheduleViewState(QObject* parent) : QObject(parent)
{
    follow(Locator::tryFind<CalendarController>());
}

CalendarController* ScheduleViewState::controller() const
{
    return m_controller.data();
}

void ScheduleViewState::setController(CalendarController* controller)
{
    if (!controller) {
        controller = Locator::tryFind<CalendarController>();
    }
    // Null has already been replaced by the registered controller, so passing null while that one
    // is followed emits nothing.
    if (controller == m_controller) {
        return;
    }
    follow(controller);
    emit controllerChanged();
}

void ScheduleViewState::follow(CalendarController* controller)
{
    // The old connection goes first, or the former controller's record would keep raising the
    // revision.
    QObject::disconnect(m_scholarChanged);
    m_controller = controller;
    if (controller && controller->scholar()) {
        m_scholarChanged = connect(controller->scholar(), &HolderBase::changed, this, [this] {
            ++m_revision;
            emit revisionChanged();
        });
    }
    // Raised even without a controller or a record, since a face built from the previous one is
    // out of date either way.
    ++m_revision;
    emit revisionChanged();
}

QStringList ScheduleViewState::periodStarts() const
{
    return ScheduleViewModel::periodStarts();
}

double ScheduleViewState::gridHeight(double available)
{
    return ScheduleViewModel::gridHeight(available);
}

QVariantMap ScheduleViewState::build(double columnHeight) const
{
    // The QPointer reads null once the controller is destroyed, and build then gives the empty
    // face.
    const Semester* semester = m_controller ? m_controller->getDisplayedSemester() : nullptr;
    const ScheduleViewModel::Face face =
        semester ? ScheduleViewModel::build(semester, m_controller->isBeforeSemester(*semester),
                                            m_controller->isFirstHalfSemester(*semester))
                 : ScheduleViewModel::build(nullptr, false, true);

    QVariantList week;
    week.reserve(8);
    const auto cards = ScheduleViewModel::weekCards(face, columnHeight);
    for (const auto& day : cards) {
        QVariantList column;
        for (const auto& card : day) {
            column.append(QVariantMap{
                {QStringLiteral("top"), card.top},
                {QStringLiteral("height"), card.height(columnHeight)},
                {QStringLiteral("first"), card.block.item1},
                {QStringLiteral("last"), card.block.item2},
                {QStringLiteral("sessions"), CourseCard::toVariant(card.sessions)},
            });
        }
        week.append(QVariant(column));
    }
    // Indexed by the enum's value, so the order must match State: noSemester is 0, beforeSemester
    // 1, running 2.
    static const QString states[] = {QStringLiteral("none"), QStringLiteral("before"), QStringLiteral("running")};
    return {
        {QStringLiteral("state"), states[static_cast<int>(face.state)]},
        {QStringLiteral("notice"), face.notice},
        {QStringLiteral("firstHalf"), face.firstHalf},
        {QStringLiteral("semesterName"), face.semesterName},
        {QStringLiteral("week"), week},
    };
}
