#pragma once

#include "utils/json_fwd.h"

#include <QStringList>

// The demo account's built-in sample data, shipped as the JSON resource http/mock_spider_data.json
// (read from ":/miravet/demo/mock_spider_data.json"). The resource holds the grade list once; a
// course in the semester names its grade by its place in that list, and the semester's own
// exam, session and grade lists are its courses' ones in course order. Teachers and rooms are
// placeholders. Each call returns a fresh copy; a missing or broken resource throws.
namespace MockSpiderData {
// One semester in its stored form (as Semester::fromJson reads it).
Json demoSemester();
// The list of grades, this semester's and an earlier retake.
Json demoGrades();
// A learning-platform homework reply.
Json demoHomework();
// The ids of the grades on the major's list (主修), as the academic system's major query marks
// them for a real student.
QStringList demoMajorGradeIds();
// The practice platform's activity records of the demo student, in their stored form.
Json demoPracticeItems();
}  // namespace MockSpiderData
