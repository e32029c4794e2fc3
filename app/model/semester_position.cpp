/*
 * Maps a semester's name to its list index by linear search, and an index back to a semester.
 */
#include "model/semester_position.h"

namespace SemesterPosition {

int indexOf(const QList<Semester>& semesters, const QString& name)
{
    for (qsizetype i = 0; i < semesters.size(); ++i) {
        if (semesters.at(i).name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const Semester* at(const QList<Semester>& semesters, int index)
{
    if (index < 0 || index >= semesters.size()) {
        return nullptr;
    }
    // Points into the caller's list, so it lasts only while that list is unchanged.
    return &semesters.at(index);
}

}  // namespace SemesterPosition
