/*
 * Rebuilds the course map under new keys in a second map, so the loop never inserts into what it
 * walks.
 */
#include "http/course_rekey.h"

#include "model/semester.h"

void rekeyCoursesById(Semester& semester)
{
    CourseMap rekeyed;
    for (const QString& key : semester.courses.keys()) {
        const CoursePtr course = semester.courses.value(key);
        if (!course)
            continue;
        rekeyed.insert(course->id ? *course->id : course->name + kCourseWithoutIdKeySuffix, course);
    }
    semester.courses = rekeyed;
}
