#pragma once

#include "http/data_source_status.h"
#include "http/kvuServices/http_cookie.h"
#include "model/exam_dto.h"
#include "model/grade.h"
#include "model/practice_score_snapshot.h"
#include "model/session.h"
#include "model/todo.h"
#include "utils/tuple.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DatabaseHelper;
class HttpClient;

// Every call the data providers make to a university site, in one seam: the undergraduate
// spider uses all of them, the graduate spider the sign-on, the academic system, the learning
// platform, the graduate school and the calendar. The program uses KvuUgrsSites, which forwards
// to the site clients it owns; tests of the spiders' own rules put scripted sites in its place.
// Each call takes the HTTP client the spider chose for it.
class UgrsSites {
public:
    using Failure = std::exception_ptr;
    using Reauthenticate = std::function<QCoro::Task<std::optional<HttpCookie>>()>;

    virtual ~UgrsSites() = default;

    // Hands the store of cached pages to the clients that keep any.
    virtual void setDb(DatabaseHelper* db) = 0;

    // The single sign-on.
    virtual QCoro::Task<HttpCookie> getSsoCookie(HttpClient& client, QString username, QString password) = 0;
    virtual QCoro::Task<> clearCachedSsoCookie(QString username) = 0;

    // The five sub-site logins; each fails by throwing.
    virtual QCoro::Task<> loginCourses(HttpClient& client, HttpCookie ssoCookie) = 0;
    virtual QCoro::Task<> loginPmek(HttpClient& client, HttpCookie ssoCookie) = 0;
    virtual QCoro::Task<> loginSztz(HttpClient& client, HttpCookie ssoCookie) = 0;
    virtual QCoro::Task<> loginGrsNew(HttpClient& client, HttpCookie ssoCookie) = 0;
    virtual QCoro::Task<> loginEta(HttpClient& client, HttpCookie ssoCookie) = 0;
    // Forgets the sessions of the academic system, the practice platform, the graduate school
    // and the learning platform.
    virtual void logoutSites() = 0;

    // The academic system ("教务网").
    virtual int rawTimetableRows() const = 0;
    virtual void setRawTimetableRows(int rows) = 0;
    virtual QCoro::Task<Tuple<Failure, QList<Session>>> getTimetable(HttpClient& client, QString xnm, QString xqm,
                                                                     bool preferCache) = 0;
    virtual QCoro::Task<Tuple<Failure, QList<ExamDto>>> getExamsDto(HttpClient& client) = 0;
    virtual QCoro::Task<Tuple<Failure, QList<Grade>>> getTranscript(HttpClient& client) = 0;
    virtual QCoro::Task<Tuple<Failure, Tuple<QList<double>, QString>>> getMajorGrade(HttpClient& client) = 0;

    // The learning platform ("学在岚大").
    virtual QCoro::Task<Tuple3<Failure, QList<Todo>, DataSourceStatus>> getTodo(HttpClient& client) = 0;

    // The graduate affairs system ("智慧研工").
    virtual bool etaLoggedIn() const = 0;
    virtual QCoro::Task<Tuple<Failure, QList<Session>>> getEtaTimetable(HttpClient& client, QString semesterKey) = 0;

    // The graduate school ("研究生院网").
    virtual QCoro::Task<Tuple<Failure, QList<Session>>> getGrsTimetable(HttpClient& client, int year,
                                                                        int termCode) = 0;
    virtual QCoro::Task<Tuple<Failure, QList<ExamDto>>> getGrsExamsDto(HttpClient& client, int year,
                                                                       int termCode) = 0;
    // The graduate courses with their grades.
    virtual QCoro::Task<Tuple<Failure, QList<Grade>>> getGrsGrade(HttpClient& client) = 0;

    // The academic-calendar configuration: (failure, configuration text, status).
    virtual QCoro::Task<Tuple3<Failure, QString, DataSourceStatus>> getCalendarConfig(HttpClient& client,
                                                                                      QString semesterKey) = 0;

    // The practice-credit platform; never fails.
    virtual QCoro::Task<PracticeScoreSnapshot> getPracticeScoreData(HttpClient& client,
                                                                    Reauthenticate reauthenticate) = 0;
};

class Courses;
class Eta;
class GrsNew;
class Pmek;
class Sztz;
class TimeConfigService;

// The real sites: one client object per university site, owned here.
class KvuUgrsSites final : public UgrsSites {
public:
    // The practice-credit client keeps its caches per account.
    explicit KvuUgrsSites(const QString& username);
    ~KvuUgrsSites() override;

    void setDb(DatabaseHelper* db) override;
    QCoro::Task<HttpCookie> getSsoCookie(HttpClient& client, QString username, QString password) override;
    QCoro::Task<> clearCachedSsoCookie(QString username) override;
    QCoro::Task<> loginCourses(HttpClient& client, HttpCookie ssoCookie) override;
    QCoro::Task<> loginPmek(HttpClient& client, HttpCookie ssoCookie) override;
    QCoro::Task<> loginSztz(HttpClient& client, HttpCookie ssoCookie) override;
    QCoro::Task<> loginGrsNew(HttpClient& client, HttpCookie ssoCookie) override;
    QCoro::Task<> loginEta(HttpClient& client, HttpCookie ssoCookie) override;
    void logoutSites() override;
    int rawTimetableRows() const override;
    void setRawTimetableRows(int rows) override;
    QCoro::Task<Tuple<Failure, QList<Session>>> getTimetable(HttpClient& client, QString xnm, QString xqm,
                                                             bool preferCache) override;
    QCoro::Task<Tuple<Failure, QList<ExamDto>>> getExamsDto(HttpClient& client) override;
    QCoro::Task<Tuple<Failure, QList<Grade>>> getTranscript(HttpClient& client) override;
    QCoro::Task<Tuple<Failure, Tuple<QList<double>, QString>>> getMajorGrade(HttpClient& client) override;
    QCoro::Task<Tuple3<Failure, QList<Todo>, DataSourceStatus>> getTodo(HttpClient& client) override;
    bool etaLoggedIn() const override;
    QCoro::Task<Tuple<Failure, QList<Session>>> getEtaTimetable(HttpClient& client, QString semesterKey) override;
    QCoro::Task<Tuple<Failure, QList<Session>>> getGrsTimetable(HttpClient& client, int year, int termCode) override;
    QCoro::Task<Tuple<Failure, QList<ExamDto>>> getGrsExamsDto(HttpClient& client, int year, int termCode) override;
    QCoro::Task<Tuple<Failure, QList<Grade>>> getGrsGrade(HttpClient& client) override;
    QCoro::Task<Tuple3<Failure, QString, DataSourceStatus>> getCalendarConfig(HttpClient& client,
                                                                              QString semesterKey) override;
    QCoro::Task<PracticeScoreSnapshot> getPracticeScoreData(HttpClient& client, Reauthenticate reauthenticate) override;

    Courses& courses() { return *m_courses; }
    Pmek& pmek() { return *m_pmek; }
    Eta& eta() { return *m_eta; }
    Sztz& sztz() { return *m_sztz; }
    GrsNew& grsNew() { return *m_grsNew; }
    TimeConfigService& timeConfigService() { return *m_timeConfig; }

private:
    std::unique_ptr<Courses> m_courses;
    std::unique_ptr<Pmek> m_pmek;
    std::unique_ptr<Eta> m_eta;
    std::unique_ptr<Sztz> m_sztz;
    std::unique_ptr<GrsNew> m_grsNew;
    std::unique_ptr<TimeConfigService> m_timeConfig;
};
