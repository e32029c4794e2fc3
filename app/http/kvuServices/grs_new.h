#pragma once

#include "http/kvuServices/http_cookie.h"
#include "http/single_flight.h"
#include "model/exam_dto.h"
#include "model/grade.h"
#include "model/session.h"
#include "utils/json.h"
#include "utils/tuple.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

class DatabaseHelper;
class HttpClient;

// The graduate school's JSON API. Turns the single sign-on cookie into an access token of the
// API (a service ticket exchanged at "validateLogin"), sends it in "X-Access-Token" with every
// call, and renews it by itself once when the API says it has expired.
//
// Owns no HTTP client and no store: every call takes its spider's client. All state is in
// memory and on the UI thread; one login runs at a time and later callers join it.
//
// The queries (timetable, grades, exams) never throw: they return the converted failure, or
// none, and the records they could read. A malformed row is skipped, not fatal. The server's
// own wording of a failure never enters a message, only whether it was there.
class GrsNew {
public:
    using Failure = std::exception_ptr;

    GrsNew() = default;
    GrsNew(const GrsNew&) = delete;
    GrsNew& operator=(const GrsNew&) = delete;

    // The address the graduate school is registered under at the sign-on; every API address is
    // on its host.
    static QUrl serviceUri();

    // Completes once a token is held; joins a login already running.
    QCoro::Task<> login(HttpClient& client, HttpCookie ssoCookie);
    // Forgets the token and the kept sign-on cookie. A running login is not cancelled.
    void logout();
    // The client keeps nothing to store.
    void setDb(DatabaseHelper*) {}

    // Sessions of one term ("pkxq" 11–14), with credit, course type and teaching mode filled in
    // from the course details where they arrived.
    QCoro::Task<Tuple<Failure, QList<Session>>> getTimetable(HttpClient& client, int year, int termCode);
    // The graduate courses with their grades.
    QCoro::Task<Tuple<Failure, QList<Grade>>> getGrade(HttpClient& client);
    // The exams of one term ("xq" 11 or 12) of the academic year starting in `year`.
    QCoro::Task<Tuple<Failure, QList<ExamDto>>> getExamsDto(HttpClient& client, int year, int termCode);

    // The token now held (for tests and diagnostics of the owner).
    const std::optional<QString>& token() const { return m_token; }
    bool loginRunning() const { return m_pendingLogin.isRunning(); }

    // ---- session steps ----
    QCoro::Task<> _doLogin(HttpClient& client, HttpCookie ssoCookie);
    QCoro::Task<QUrl> _requestServiceCallback(HttpClient& client, HttpCookie ssoCookie);
    QCoro::Task<> _exchangeServiceTicket(HttpClient& client, QUrl callback);
    // The JSON object of a reply that is not an expired-token reply; at most two attempts.
    QCoro::Task<Json> _fetchApi(HttpClient& client, QUrl uri, QString label, bool post = false);
    // Throws ExceptionWithMessage unless "success" is exactly true.
    static void _requireSuccess(const Json& json, const QString& label);
    QCoro::Task<> _relogin(HttpClient& client);

    // ---- reply readers ----
    static QList<Session> _parseTimetable(const Json& json, int termCode, const QString& label);
    // Distinct week numbers in ascending order.
    static QList<int> _parseWeeks(const QString& text);
    QCoro::Task<> _fetchCourseDetails(HttpClient& client, int year, int termCode, QList<Session>& sessions);
    static void _applyCourseDetails(const Json& json, const QList<Session*>& sessions, const QString& label);
    static QList<Grade> _parseGrades(const Json& json);
    static QList<ExamDto> _parseExams(const Json& json, int year);
    // `fallback` is hours × 100 + minutes.
    static QTime _parseClock(const Json& value, int fallback);
    static std::optional<QDate> _parseExamDay(const Json& value);

    // The semester name the course details are asked with: where the term code's sessions are
    // filed (codes 11 and 12 under spring-summer, 13 and 14 under autumn-winter).
    static QString semesterNameForDetails(int termCode);

    // Addresses of the queries.
    static QUrl timetableUri(int year, int termCode);
    static QUrl courseDetailsUri(int year, int termCode, const QString& courseId, const QString& courseName,
                                 const QString& teacherId);
    static QUrl gradesUri();
    static QUrl examsUri(int year, int termCode);

private:
    QCoro::Task<> fetchCourseGroup(HttpClient& client, QUrl uri, QString label, QList<Session*> group);

    std::optional<QString> m_token;
    std::optional<HttpCookie> m_ssoCookie;
    SingleFlight<void> m_pendingLogin;
};
