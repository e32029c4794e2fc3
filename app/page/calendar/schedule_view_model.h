#pragma once

#include "model/semester.h"
#include "model/session.h"
#include "page/scholar/course_schedule/course_schedule_layout.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the calendar tab's schedule face (ScheduleView.qml) shows, without a display: which of
// three states it is in, the notice before a semester, which half's timetable it lays out, and
// the grid's height for the space it is given. The semester and the two questions about it
// come from the calendar controller, which reads the clock at each call; the cards of a day
// column come from the timetable page's block layout (CourseScheduleLayout), measured against
// the column's own height.
namespace ScheduleViewModel {

// Nothing running or ahead; the next semester before its first day; a semester running now.
enum class State { noSemester, beforeSemester, running };

struct Face {
    State state = State::noSemester;
    // Empty unless before a semester: "新学期 9 月 14 日开始，下面是它的课表".
    QString notice;
    bool firstHalf = true;
    QString semesterName;
    // The half's sessions by weekday (index 0 empty, 1 Monday … 7 Sunday); eight empty lists
    // without a semester.
    QList<QList<SessionPtr>> sessionsByDay;
};

// The face for the displayed semester (null when there is none) and the controller's answers
// about it.
Face build(const Semester* semester, bool beforeSemester, bool firstHalf);

// clamp(available − 88, 380, 900): room for the header row and the card's padding, at least
// 380 so a short window scrolls, at most 900 so a tall one keeps rows of a readable height.
double gridHeight(double available);

QString beforeNotice(QDate firstDay);

// The start times of periods 1 … 13, the grid's left column.
const QStringList& periodStarts();

// The cards of weekdays 1 … 7 for a column `columnHeight` high (index 0 empty).
QList<QList<CourseScheduleLayout::PlacedCard>> weekCards(const Face& face, double columnHeight);

}  // namespace ScheduleViewModel
