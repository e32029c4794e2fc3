#pragma once

#include "model/semester.h"

#include <QList>
#include <QString>

// A page opened for one semester keeps the semester's position in the student's semester list,
// not the semester itself, so that it follows refreshes. The position can name no semester: the
// name the page was opened with may be borne by none (-1), and a refresh or a sign-out can
// shorten the list under a kept position. Such a position selects nothing; it is kept as it is,
// so the semester shows again when the list grows back.
namespace SemesterPosition {

// The position of the first semester named `name`, or -1.
int indexOf(const QList<Semester>& semesters, const QString& name);

// The semester at `index`, or null when the position names none.
const Semester* at(const QList<Semester>& semesters, int index);

}  // namespace SemesterPosition
