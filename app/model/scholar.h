#pragma once

#include "model/grade.h"
#include "model/module_fetch_status.h"
#include "model/period.h"
#include "model/practice_data_source.h"
#include "model/practice_score_item.h"
#include "model/practice_summary_source.h"
#include "model/refresh_result.h"
#include "model/semester.h"
#include "model/todo.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DatabaseHelper;
class PracticeScoreSnapshot;
class Spider;
struct ScholarRefreshOptions;
enum class RefreshOrigin;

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

    // ---- sign-in and refresh (mod/scholar/scholar_refresh.cpp) ----
    using FetchStatusHandler = std::function<void(const QList<ModuleFetchStatus>&)>;

    // Signs in with the provider the user name calls for, inside one logged, coordinated run.
    // Returns the provider's login list (slot 0 the single sign-on), or ["未登录"] without
    // credentials.
    QCoro::Task<LoginResult> login();
    // Fetches every module inside one logged, coordinated run and applies the results. Returns
    // the module texts of the final result; ["未登录"], the login list of a failed sign-in, an
    // empty list when a background run gave way, or one failure text.
    QCoro::Task<QList<FailureText>> refresh(RefreshOrigin origin, std::function<void()> onPartialUpdate = {},
                                            FetchStatusHandler onFetchStatus = {},
                                            std::function<void()> onBackgroundYield = {});
    QCoro::Task<QList<FailureText>> refresh();
    // The same with the start-up's options: with neverSignIn, a student who is signed out or
    // must sign in again is left alone (empty result) instead of being signed in.
    QCoro::Task<QList<FailureText>> refresh(ScholarRefreshOptions options, FetchStatusHandler onFetchStatus = {},
                                            std::function<void()> onBackgroundYield = {});
    // Clears the account and its academic data here and in the stores; always true.
    QCoro::Task<bool> logout();

    // Steps of the two runs above, called inside them.
    QCoro::Task<LoginResult> _loginInternal();
    QCoro::Task<QList<FailureText>> _refreshInternal(FetchStatusHandler onFetchStatus,
                                                     std::function<void()> onPartialUpdate);
    // The grade, timetable and homework update times of every module that did not fail (a
    // degraded text counts as failed here) become now.
    void updateLastUpdateTime(const QList<FailureText>& moduleErrors);

    // ---- applying fetched data (mod/scholar/scholar_apply.cpp) ----

    // Merges a refresh result into the record; a partial one never touches practice credits.
    void _applyFetchResult(const RefreshResult& result, bool partial = false);
    // Takes over every module that did not fail; degraded texts count as delivered data.
    void setScholar(const QList<FailureText>& moduleErrors, const QList<Semester>& fetchedSemesters,
                    const QMap<QString, QList<Grade>>& groupedGrades, const QList<double>& fetchedMajorGpaAndCredit,
                    const QMap<QDate, QString>& fetchedSpecialDates, const QList<Todo>& fetchedTodos,
                    const PracticeScoreSnapshot* practice = nullptr);
    // Groups the grades again under the current course-code mapping, recomputes the GPA
    // figures and saves the record. Throws (changing nothing) when a grade has no key.
    QCoro::Task<void> recalculateGpa();
    // gpa over the first grade of every key, aboardGpa and credit over the best one; the
    // lists keep their order.
    void recomputeGpaFigures();

    // The key a grade is grouped under: the course code (term-qualified for PPAE and 401
    // codes), mapped once through `mapping`; none for an id too short to hold a code.
    static std::optional<QString> gradeKey(const QString& id, const QMap<QString, QString>& mapping);
    // The user's course-code mapping (id1 to id2, later rows win): from the settings record of
    // the settings controller registered as "optionController", else from the settings record
    // registered as "option", else none.
    static QMap<QString, QString> courseCodeMapping();
    // Newest first: by start year, then 春夏 before 秋冬; other names after them, in their order.
    static void sortSemestersNewestFirst(QList<Semester>& list);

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
