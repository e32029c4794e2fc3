#pragma once

#include "http/sign_on_gate.h"
#include "http/spider_steps.h"
#include "model/exam_dto.h"
#include "model/failure_text.h"
#include "model/grade.h"
#include "model/semester.h"
#include "model/todo.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

// What one refresh of a university spider keeps while its modules run: the semesters it files
// into (by semester key: "2024-2025-1" autumn-winter, "2024-2025-2" spring-summer), the other
// parts of the result, the calendar tally and the flags the modules share. Each spider adds
// its own fields in a derived struct.
struct SpiderRefresh {
    virtual ~SpiderRefresh() = default;

    QList<Semester> semesters;
    QHash<QString, int> semesterIndex;
    QList<Grade> grades;
    QList<double> majorGrade;
    QMap<QDate, QString> specialDates;
    QList<Todo> todos;
    LoginResult loginTexts = LoginResult(3, std::nullopt);
    CalendarTally calendar;
    // The academic system asked for a captcha: the rest of its timetable chain is cancelled.
    bool captchaRequired = false;
    // Every sign-on with the password during this refresh passes here: once one has failed,
    // later fetches do not sign in again.
    std::shared_ptr<SignOnGate> signOnGate = std::make_shared<SignOnGate>();

    std::vector<QCoro::Task<FailureText>> calendarList;
    std::vector<QCoro::Task<FailureText>> timetableList;
    std::function<void(int, const FailureText&)> progress;

    // The semester of a key, or null when this refresh has none of that key.
    Semester* semesterFor(const QString& key);
    // The two semesters of an academic year, spring-summer first, after those already there.
    void addYearSemesters(int year);
    // The academic system's exams and grades, each into the semester its id names; records
    // outside this refresh's semesters, or whose id cannot be read, are left out. Filed grades
    // go to the result's grade list too.
    void fileExams(const QList<ExamDto>& exams);
    void fileGrades(const QList<Grade>& grades);
    // The semesters that hold any grade, session, exam or course.
    QList<Semester> semestersWithData() const;
};

// semesterFor of the refresh, keeping it alive.
SemesterLookup lookupIn(const std::shared_ptr<SpiderRefresh>& run);
