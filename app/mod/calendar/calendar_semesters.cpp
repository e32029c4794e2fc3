/*
 * Picks the semester that applies to a day and builds the texts that name the semester and the
 * week. The header text takes the current semester or else the next one to start, while the week
 * text accepts only a semester that holds the day. Both cut their characters out of the semester's
 * name by fixed positions, so they depend on its layout.
 */
#include "mod/calendar/calendar_semesters.h"

namespace CalendarSemesters {

namespace {

// The characters of `name` from `from` up to (not including) `to` that exist: the model builds
// every name as two years and two half names, but a shorter one reads what it has.
QString chars(const QString& name, int from, int to)
{
    // The count is kept from going negative because QString::mid reads a negative length as the
    // whole rest of the string.
    return name.mid(from, std::max(0, to - from));
}

bool holds(const Semester& s, QDate day)
{
    return s.firstDay().date() <= day && day <= s.lastDay().date();
}

}  // namespace

const QStringList& numToChinese()
{
    static const QStringList numerals{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                      QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                      QStringLiteral("七"), QStringLiteral("八")};
    return numerals;
}

const Semester* current(const QList<Semester>& semesters, QDate today)
{
    // The pointer handed back points into the caller's list, so it must not be used after that
    // list is changed or destroyed.
    for (const Semester& s : semesters) {
        if (s.hasCalendar() && holds(s, today)) {
            return &s;
        }
    }
    return nullptr;
}

const Semester* upcoming(const QList<Semester>& semesters, QDate today)
{
    const Semester* soonest = nullptr;
    QDate soonestDay;
    for (const Semester& s : semesters) {
        if (!s.hasCalendar()) {
            continue;
        }
        const QDate first = s.firstDay().date();
        // The strict comparison lets the earlier one in the list win when two semesters start on
        // the same day.
        if (first > today && (!soonest || first < soonestDay)) {
            soonest = &s;
            soonestDay = first;
        }
    }
    return soonest;
}

const Semester* displayed(const QList<Semester>& semesters, QDate today)
{
    if (const Semester* s = current(semesters, today)) {
        return s;
    }
    return upcoming(semesters, today);
}

bool isBefore(const Semester& semester, QDate today)
{
    // Does not check hasCalendar itself: displayName passes only what displayed returns, which has
    // a calendar.
    return today < semester.firstDay().date();
}

bool isFirstHalf(const Semester& semester, QDate today)
{
    // Integer division truncates toward zero, so every day before the start counts as week 0.
    const qint64 days = semester.firstDay().date().daysTo(today);
    // Day 55 after the start is still week index 7; day 56 gives 8 and begins the second half.
    return days / 7 < 8;
}

QString displayName(const QList<Semester>& semesters, QDate today)
{
    const Semester* s = displayed(semesters, today);
    if (!s) {
        return QStringLiteral("无学期信息");
    }
    const QString shortName = chars(s->name, 2, 5) + chars(s->name, 7, 11);
    const QString half = isFirstHalf(*s, today) ? chars(s->name, 9, 10) : chars(s->name, 10, 11);
    QString result = isBefore(*s, today) ? QStringLiteral("未开学 · ") : QString();
    result += shortName + QLatin1Char(' ') + half + QStringLiteral("学期");
    return result;
}

QString dayDescription(const QList<Semester>& semesters, QDate day)
{
    static const QString outside = QStringLiteral("考试周/假期");
    const Semester* found = nullptr;
    for (const Semester& s : semesters) {
        if (s.hasCalendar() && holds(s, day)) {
            found = &s;
            break;
        }
    }
    if (!found) {
        return outside;
    }
    // holds has ensured that the day is not before the start, so the week index below cannot be
    // negative.
    const qint64 a = found->firstDay().date().daysTo(day);
    const qint64 w = a / 7;
    if (w < 8) {
        return chars(found->name, 9, 10) + numToChinese().at(static_cast<int>(w)) + QStringLiteral("周");
    }
    const qint64 b = day.daysTo(found->lastDay().date());
    // The second half is counted back from the last day: 0 to 6 days before it give index 7, 55
    // days give 0, and 56 give -1. Days between the two runs of eight weeks therefore get the
    // outside text.
    const qint64 v = 7 - b / 7;
    if (v < 0 || v > 7) {
        return outside;
    }
    return chars(found->name, 10, 11) + numToChinese().at(static_cast<int>(v)) + QStringLiteral("周");
}

}  // namespace CalendarSemesters
