/*
 * Writes the title and subtitle of a timetable card and caps the title's length, with separate
 * rules for a single entry and a conflict.
 */
#include "course_card_text.h"

#include <algorithm>

CourseCardText CourseCardText::of(const QList<Session>& sessions, bool hidden)
{
    CourseCardText text;
    if (hidden || sessions.isEmpty()) {
        return text;
    }
    if (sessions.size() == 1) {
        const Session& s = sessions.first();
        text.title = s.name;
        text.subtitle = s.location.value_or(QStringLiteral("未知地点"));
        return text;
    }
    // This line break and the one each entry starts with make the empty line: "冲突课程\n\n1-2:
    // A\n3-4: B".
    text.title = QStringLiteral("冲突课程\n");
    for (const Session& s : sessions) {
        text.title += QLatin1Char('\n');
        if (!s.time.isEmpty()) {
            // Takes the ends of the list as they stand, so the periods must be ascending.
            text.title += QString::number(s.time.first()) + QLatin1Char('-') + QString::number(s.time.last());
        }
        text.title += QStringLiteral(": ") + s.name;
    }
    return text;
}

int CourseCardText::titleMaxLines(qsizetype sessionCount)
{
    if (sessionCount <= 1) {
        return 3;
    }
    // Two entries get 4 lines, three or more get 6; the minimum is taken before the cast, so the
    // result fits an int.
    return static_cast<int>(std::min<qsizetype>(2 * sessionCount, 6));
}
