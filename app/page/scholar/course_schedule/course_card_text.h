#pragma once

#include "model/session.h"

#include <QList>
#include <QString>

// The texts of a timetable card (SessionCard) for the entries of one block. One entry shows its
// name over its place ("未知地点" without one); several show "冲突课程", an empty line and one
// line "first-last: name" per entry, with no second line. While the texts are hidden both are
// empty; the card keeps its colour and place.
struct CourseCardText {
    QString title;
    QString subtitle;

    static CourseCardText of(const QList<Session>& sessions, bool hidden);
    // The most lines the title shows before it is cut with an ellipsis: 3 for one entry, two per
    // entry for several but never more than 6 (the conflict title spends two on its heading).
    static int titleMaxLines(qsizetype sessionCount);
};
