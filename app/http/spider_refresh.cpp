/*
 * Files fetched records into the semesters of one refresh. addYearSemesters() must run before the
 * filing methods, because they look each key up through semesterFor() and drop records whose key
 * is not indexed.
 */
#include "http/spider_refresh.h"

#include "http/spider.h"

Semester* SpiderRefresh::semesterFor(const QString& key)
{
    const auto it = semesterIndex.constFind(key);
    // The index holds positions, not pointers, because appending may move the list's elements. A
    // returned pointer is therefore good only until `semesters` changes.
    return it == semesterIndex.constEnd() ? nullptr : &semesters[*it];
}

void SpiderRefresh::addYearSemesters(int year)
{
    const QString yearKey = academicYearKey(year);
    // The size before the append is the new semester's position: in an empty list "-2" gets 0 and
    // "-1" gets 1.
    semesterIndex.insert(yearKey + QStringLiteral("-2"), semesters.size());
    semesters.append(Semester(yearKey + QStringLiteral("春夏")));
    semesterIndex.insert(yearKey + QStringLiteral("-1"), semesters.size());
    semesters.append(Semester(yearKey + QStringLiteral("秋冬")));
}

void SpiderRefresh::fileExams(const QList<ExamDto>& exams)
{
    for (const ExamDto& exam : exams) {
        // The try sits inside the loop so that one unreadable record does not stop the rest.
        try {
            const QString key = exam.semesterId();
            if (Semester* semester = semesterFor(key))
                semester->addExamWithSemester(exam, key);
        } catch (...) {
        }
    }
}

void SpiderRefresh::fileGrades(const QList<Grade>& fetched)
{
    for (const Grade& grade : fetched) {
        try {
            const QString key = grade.semesterId();
            if (Semester* semester = semesterFor(key)) {
                semester->addGradeWithSemester(grade, key);
                grades.append(grade);
            }
        } catch (...) {
        }
    }
}

QList<Semester> SpiderRefresh::semestersWithData() const
{
    QList<Semester> kept;
    for (const Semester& semester : semesters)
        if (semesterHoldsData(semester))
            kept.append(semester);
    return kept;
}

SemesterLookup lookupIn(const std::shared_ptr<SpiderRefresh>& run)
{
    return [run](const QString& key) { return run->semesterFor(key); };
}
