#pragma once

#include <QString>

class Semester;

// While a spider fetches, a semester's courses are filed under the semester key followed by the
// course name. At the end of a refresh every course is filed again under its id; a course
// without an id goes under its name followed by this suffix, the same for every course, so
// such keys never meet an id. Both spiders re-key alike, so stored keys stay the same whichever
// one fetched them.
inline const QString kCourseWithoutIdKeySuffix = QStringLiteral("#课程");

// Re-keys the semester's courses as above, keeping their order; two courses without id and with
// the same name become one entry, the later one.
void rekeyCoursesById(Semester& semester);
