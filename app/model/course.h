#pragma once

#include "model/exam.h"
#include "model/grade.h"
#include "model/session.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ExamDto;

// The sessions, exams and grade of one course in one semester. Made from the first session,
// grade or exam set that arrives for its course key and completed by those that follow.
class Course {
public:
    static Course fromUgrsSessionWithoutID(const SessionPtr& s);
    static Course fromGrsSession(const SessionPtr& s);
    static Course fromUgrsGrade(const Grade& g);
    static Course fromGrsGrade(const Grade& g);
    // Shares the exam objects of the set.
    static Course fromExam(const ExamDto& d);

    static Course fromJson(const Json& map);
    Json toJson() const;

    // Files a timetable slot: merged into a slot that covers its first period or that it
    // continues (returns false), else added as a slot of its own (returns true). Also hands the
    // course's code to the session and takes over missing course fields from it.
    bool completeSession(const SessionPtr& s);
    void completeGrade(const Grade& g);
    // Takes the set's credit (replacing any), appends its exams and hands the code on.
    void completeExam(const ExamDto& d);

    // "(term)-code" of the course code; "未知" without one.
    QString realId() const;

    std::optional<QString> id;
    QString name = QStringLiteral("未知课程");
    bool confirmed = true;
    double credit = 0.0;
    std::optional<Grade> grade;
    std::optional<QString> teacher;
    QList<SessionPtr> sessions;
    QList<ExamPtr> exams;
    std::optional<bool> online = false;
    std::optional<QString> type;
};

using CoursePtr = std::shared_ptr<Course>;
