#pragma once

#include "model/grade.h"
#include "model/period.h"
#include "model/practice_data_source.h"
#include "model/practice_score_item.h"
#include "model/practice_summary_source.h"
#include "model/semester.h"
#include "model/todo.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class DatabaseHelper;
class Spider;

// The signed-in student's whole academic state: account, semesters, the grade map and the GPA
// figures computed from it, special dates of the calendar, homework, the practice-credit state
// and the update times of the modules. One instance lives for the whole process and is changed
// in place; whoever changes it refreshes the holder "scholar".
//
// The stored form is the JSON of toJson. It never holds the user name or the password: those
// live in the secure store and are put back by the database layer after reading.
class Scholar {
public:
    Scholar() = default;

    // Fills a record from a decoded JSON object; never fails on malformed content (a value of
    // the wrong kind counts as missing, an unreadable element is skipped). Older records are
    // migrated, and the result is marked signed in.
    static Scholar fromJson(const Json& map);
    // The 25 stored keys in their fixed order; no credentials.
    Json toJson() const;

    // Graduate students' numbers do not begin with 3; false without a user name.
    bool isGrs() const;
    // The semester the screens treat as current: the previous semester stays current for 14 days
    // after its last class or exam, then the newest takes over. With no semesters a new, empty
    // one named "未刷新" (not added to the list).
    Semester thisSemester() const;
    // Index into semesters of thisSemester(); -1 when there are none.
    int thisSemesterIndex() const;
    // Every semester's calendar periods, in the order of semesters.
    QList<Period> periods() const;

    // The time every module update time starts from.
    static DateTime neverUpdated() { return DateTime::local(2001, 1, 1); }

    // ---- fields, in declaration order ----
    DatabaseHelper* db = nullptr;  // not owned, not stored
    bool isLoggedIn = false;
    bool isLoginExpired = false;
    DateTime lastUpdateTimeGrade = neverUpdated();
    DateTime lastUpdateTimeCourse = neverUpdated();
    DateTime lastUpdateTimeHomework = neverUpdated();
    std::optional<QString> username;
    std::optional<QString> password;
    std::shared_ptr<Spider> spider;  // owned, not stored
    QList<Semester> semesters;       // newest first
    QMap<QString, QList<Grade>> grades;
    QList<double> gpa = {0.0, 0.0, 0.0, 0.0};
    QList<double> aboardGpa = {0.0, 0.0, 0.0, 0.0};
    double credit = 0.0;
    QList<double> majorGpaAndCredit = {0.0, 0.0};
    QMap<DateTime, QString> specialDates;
    QList<Todo> todos;
    double pt2 = 0.0;
    double pt3 = 0.0;
    double pt4 = 0.0;
    bool isPracticeScoresGet = false;
    QList<PracticeScoreItem> practiceScoreItems;
    PracticeDataSource practiceDataSource = PracticeDataSource::unavailable;
    PracticeSummarySource practiceSummarySource = PracticeSummarySource::unavailable;
    std::optional<DateTime> practiceUpdatedAt;
    std::optional<DateTime> practiceDetailsUpdatedAt;
    bool practiceDetailsAvailable = false;
    bool practiceDetailsStale = false;
    bool practiceSummaryStale = false;
    std::optional<bool> practiceMyPassed;
    std::optional<bool> practiceLyPassed;
};
