#pragma once

#include "model/course.h"

#include <QString>
#include <QVariantMap>

// The lines of the compact course card (CourseBriefCard.qml), as a plain function of the course.
// The card shows three lines, and a fourth when the course is online or has a type.
struct CourseBriefLines {
    QString name;
    // "  3.0 学分", or "  待更新" while the credit is not known (zero or less).
    QString credit;
    QString realId;
    // The teacher, or "未知".
    QString teacher;
    // "优秀  / 4.5" or "95  / 100"; empty without a grade.
    QString grade;
    bool hasGrade = false;
    bool online = false;
    // The type, or empty without one.
    QString type;

    bool hasFourthLine() const { return online || !type.isEmpty(); }
};

namespace CourseBriefFormat {

CourseBriefLines linesOf(const Course& course);

// What the card reads: the lines above under their names, "fourthLine", and "id" (the course's
// id, empty without one) for opening its detail page.
QVariantMap toVariant(const Course& course);

}  // namespace CourseBriefFormat
