/*
 * Turns a semester, or the lack of one, into plain values for the timetable grid. build settles
 * the state, the notice and the sessions of one half; weekCards then takes that face and lays out
 * its day columns, so build comes first. The other functions need no face and keep no state that
 * changes.
 */
#include "schedule_view_model.h"

#include <algorithm>

namespace ScheduleViewModel {

Face build(const Semester* semester, bool beforeSemester, bool firstHalf)
{
    Face face;
    if (!semester) {
        // Keeps slots 0 to 7 present without a semester, because weekCards passes this list on
        // with day numbers 1 to 7 in that case too.
        face.sessionsByDay = QList<QList<SessionPtr>>(8);
        return face;
    }
    face.state = beforeSemester ? State::beforeSemester : State::running;
    face.firstHalf = firstHalf;
    face.semesterName = semester->name;
    if (beforeSemester) {
        face.notice = beforeNotice(semester->firstDay().date());
    }
    face.sessionsByDay = firstHalf ? semester->firstHalfTimetable() : semester->secondHalfTimetable();
    return face;
}

double gridHeight(double available)
{
    // 600 available gives 512; 400 gives 312, raised to 380; 1100 gives 1012, cut to 900.
    return std::clamp(available - 88.0, 380.0, 900.0);
}

QString beforeNotice(QDate firstDay)
{
    return QStringLiteral("新学期 %1 月 %2 日开始，下面是它的课表").arg(firstDay.month()).arg(firstDay.day());
}

const QStringList& periodStarts()
{
    static const QStringList starts = {
        QStringLiteral("08:00"), QStringLiteral("08:50"), QStringLiteral("10:00"), QStringLiteral("10:50"),
        QStringLiteral("11:40"), QStringLiteral("13:25"), QStringLiteral("14:15"), QStringLiteral("15:05"),
        QStringLiteral("16:15"), QStringLiteral("17:05"), QStringLiteral("18:50"), QStringLiteral("19:40"),
        QStringLiteral("20:30"),
    };
    return starts;
}

QList<QList<CourseScheduleLayout::PlacedCard>> weekCards(const Face& face, double columnHeight)
{
    QList<QList<CourseScheduleLayout::PlacedCard>> week(8);
    for (int day = 1; day <= 7; ++day) {
        week[day] = CourseScheduleLayout::_buildCourseScheduleByDayOfWeek(face.sessionsByDay, day, columnHeight);
    }
    return week;
}

}  // namespace ScheduleViewModel
