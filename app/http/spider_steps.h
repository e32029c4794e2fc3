#pragma once

#include "http/data_source_status.h"
#include "model/failure_text.h"
#include "model/session.h"
#include "model/todo.h"
#include "services/diagnostic_log_line.h"
#include "utils/tuple.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class Semester;
class SpiderRetry;
class SignOnGate;
class UgrsSites;

// The steps the undergraduate and the graduate data provider take alike: their HTTP client,
// the sub-site login wrapper, one term's calendar configuration, the graduate school's term
// queries and the homework text. Each spider keeps its own labels and texts around them.

const QByteArray& spiderUserAgent();
// A new client for one login: 5 s to connect, the spiders' user agent; deleted from the event
// loop, since it may be dropped from inside one of its own replies' completions.
std::shared_ptr<HttpClient> newSpiderHttpClient();

// "课表": the timetable's label among the fetch labels, in progress and in the refresh's events.
const QString& timetableFetchLabel();

// "2024-2025" for the academic year that starts in 2024.
QString academicYearKey(int year);

// `what` + " " + the failure's text form, or the text form alone.
QString describeRefreshFailure(const std::exception_ptr& failure, const std::optional<QString>& what = std::nullopt);

// The step's text; a failure of the step itself becomes describeRefreshFailure(failure, what).
QCoro::Task<FailureText> describedAs(QCoro::Task<FailureText> step, std::optional<QString> what = std::nullopt);

// One sub-site login as a text: none on success (after `onSuccess`), else the failure converted
// with the label "无法登录" + `site`; none as well when `ignoreError`.
QCoro::Task<FailureText> captureSiteLogin(QCoro::Task<> login, QString site, bool ignoreError = false,
                                          std::function<void()> onSuccess = {});
// Whether a sub-site refused the sign-on of this login ("未获得 CAS ticket" and the like).
bool subSitesRefusedSignOn(const LoginResult& result);

// The semester of a key within one refresh, or null when the refresh has none of that key.
// The function keeps the refresh's state alive.
using SemesterLookup = std::function<Semester*(const QString& semesterKey)>;

// How the calendar configurations of one refresh were served.
struct CalendarTally {
    int remote = 0;
    int cached = 0;
    int defaults = 0;
};

// One term's calendar configuration, applied to the semester of `termKey`. Counted in `tally`
// unless the year is a future one; its text is a degraded one when a stored copy or the
// default had to stand in. A stored copy handed out without any failure is the service's own
// choice (it asks for past years no more, and for others at most once a week) and no
// degradation. `tally` and `specialDates` belong to the refresh `semesterFor` keeps alive.
// A failure of the step itself becomes describeRefreshFailure(failure, what).
QCoro::Task<FailureText> calendarConfigStep(UgrsSites& sites, std::shared_ptr<HttpClient> client, QString termKey,
                                            bool future, CalendarTally& tally, QMap<QDate, QString>& specialDates,
                                            SemesterLookup semesterFor, std::optional<QString> what);
// The calendar module's text from its steps' texts: the first plain failure; else a degraded
// summary when any configuration came from a stored copy or the default; else none.
FailureText calendarModuleText(const QList<FailureText>& texts, const CalendarTally& tally);

// The semester keys of the graduate school's term codes: timetable codes 13 and 14 are
// autumn-winter ("-1"), 11 and 12 spring-summer ("-2"); exam code 12 is autumn-winter, 11
// spring-summer.
QString graduateTimetableSemesterKey(int year, int termCode);
QString graduateExamSemesterKey(int year, int termCode);

// One graduate-school query of a refresh, through the spider's retries: the timetable of a
// term (its sessions filed as graduate courses) or its exams, into the semester of the term's
// key. The result is the query's failure text or none; a failure of the step itself becomes
// describeRefreshFailure(failure, what).
QCoro::Task<FailureText> graduateTimetableStep(const SpiderRetry& retry, std::shared_ptr<SignOnGate> gate, UgrsSites& sites,
                                               int year, int termCode, SemesterLookup semesterFor,
                                               std::optional<QString> what);
QCoro::Task<FailureText> graduateExamStep(const SpiderRetry& retry, std::shared_ptr<SignOnGate> gate, UgrsSites& sites, int year,
                                          int termCode, SemesterLookup semesterFor, std::optional<QString> what);

// The homework module's text: degraded ("作业：使用缓存，N 条", with the failure's details) when
// the items came from the stored copy, else the failure's text or none.
FailureText homeworkText(const Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>& answer);

// The failure's text form, or none.
FailureText failureTextOf(const std::exception_ptr& failure);
// Writes one diagnostic line of a spider.
void recordSpiderEvent(const QString& module, const QString& operation, const QString& message,
                       VelkaroLogLevel level = VelkaroLogLevel::info, bool retried = false);
// Sessions by weekday, then by their first period, keeping the order of equal ones.
void sortSessionsByDayAndPeriod(QList<Session>& sessions);
