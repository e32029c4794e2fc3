#pragma once

#include "model/semester.h"

#include <QDate>
#include <QList>
#include <QString>

// Which semester applies on a day and how a day is named within it, for the calendar tab.
//
// Everything is compared and counted by local calendar dates: a semester's first and last days
// are midnights, and a day handed in may carry a time of day (the selected day after "今天"), so
// counting 24-hour spans would end a semester at the start of its last Sunday and could read a
// day as the week before. A semester without a calendar has no days: it contains none and never
// starts.
namespace CalendarSemesters {

// "一" … "八": weeks one to eight of a half at index 0 to 7.
const QStringList& numToChinese();

// The first semester with a calendar whose days hold `today`; null when none does.
const Semester* current(const QList<Semester>& semesters, QDate today);
// The semester with a calendar that starts after `today` soonest; null when none does.
const Semester* upcoming(const QList<Semester>& semesters, QDate today);
// The current semester, else the upcoming one.
const Semester* displayed(const QList<Semester>& semesters, QDate today);

bool isBefore(const Semester& semester, QDate today);
// Whether `today` falls in the first eight weeks (also before the semester starts).
bool isFirstHalf(const Semester& semester, QDate today);

// "24-25春夏 春学期", "未开学 · 24-25春夏 春学期", or "无学期信息" without a semester.
QString displayName(const QList<Semester>& semesters, QDate today);
// The week name of `day`: "春一周" … "春八周", "夏一周" … "夏八周", or "考试周/假期".
QString dayDescription(const QList<Semester>& semesters, QDate day);

}  // namespace CalendarSemesters
