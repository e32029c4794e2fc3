/*
 * Forwards each site operation to one of six service objects that the instance creates and owns;
 * the sign-on calls go to KvuAm, which needs no object here. The HttpClient is passed in with each
 * call and not stored, so a query can run on a new client after another login. The cookie from
 * getSsoCookie is what the site logins take. Most methods just return the service's task, so the
 * object has to outlive the tasks it hands out.
 */
#include "http/ugrs_sites.h"

#include "http/kvuServices/courses.h"
#include "http/kvuServices/eta.h"
#include "http/kvuServices/grs_new.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/pmek.h"
#include "http/kvuServices/sztz.h"
#include "http/kvuServices/time_config_service.h"
#include "services/refresh_diagnostic_context.h"

// Only Sztz receives the username at construction, which ties the instance to one account there;
// getSsoCookie takes the name anew on each call.
KvuUgrsSites::KvuUgrsSites(const QString& username)
    : m_courses(std::make_unique<Courses>()),
      m_pmek(std::make_unique<Pmek>()),
      m_eta(std::make_unique<Eta>()),
      m_sztz(std::make_unique<Sztz>(username)),
      m_grsNew(std::make_unique<GrsNew>()),
      m_timeConfig(std::make_unique<TimeConfigService>())
{
}

// Defined here because unique_ptr can delete a service only where its type is complete, which the
// includes above provide.
KvuUgrsSites::~KvuUgrsSites() = default;

void KvuUgrsSites::setDb(DatabaseHelper* db)
{
    // The graduate clients keep no cached pages.
    m_courses->db = db;
    // One call hands the same database to the four services that use it, and a later call replaces
    // it in all of them. A new service that stores pages has to be added here.
    m_pmek->db = db;
    m_sztz->setDb(db);
    m_timeConfig->db = db;
}

QCoro::Task<HttpCookie> KvuUgrsSites::getSsoCookie(HttpClient& client, QString username, QString password)
{
    // Not a coroutine: the strings are moved into KvuAm's task, which goes straight to the caller
    // to be awaited.
    return KvuAm::getSsoCookie(client, std::move(username), std::move(password));
}

QCoro::Task<> KvuUgrsSites::clearCachedSsoCookie(QString username)
{
    return KvuAm::clearCachedSsoCookie(std::move(username));
}

QCoro::Task<> KvuUgrsSites::loginCourses(HttpClient& client, HttpCookie ssoCookie)
{
    QCoro::Task<bool> login = m_courses->login(client, std::move(ssoCookie));
    // Awaiting here turns the service's Task<bool> into the Task<> of the interface. The bool is
    // dropped, so a failed login reaches captureSiteLogin only as an exception.
    co_await keepRefreshContext(std::move(login));
}

QCoro::Task<> KvuUgrsSites::loginPmek(HttpClient& client, HttpCookie ssoCookie)
{
    QCoro::Task<bool> login = m_pmek->login(client, std::move(ssoCookie));
    // Uses the object's m_pmek, whose session the later timetable, exam and grade queries share.
    co_await keepRefreshContext(std::move(login));
}

QCoro::Task<> KvuUgrsSites::loginSztz(HttpClient& client, HttpCookie ssoCookie)
{
    QCoro::Task<bool> login = m_sztz->login(client, std::move(ssoCookie));
    co_await keepRefreshContext(std::move(login));
}

QCoro::Task<> KvuUgrsSites::loginGrsNew(HttpClient& client, HttpCookie ssoCookie)
{
    // This login already is a Task<>, so it is returned without a coroutine of its own, and
    // keeping the refresh context falls to whoever awaits it.
    return m_grsNew->login(client, std::move(ssoCookie));
}

QCoro::Task<> KvuUgrsSites::loginEta(HttpClient& client, HttpCookie ssoCookie)
{
    return m_eta->login(client, std::move(ssoCookie));
}

void KvuUgrsSites::logoutSites()
{
    m_pmek->logout();
    m_sztz->logout();
    m_grsNew->logout();
    m_courses->logout();
}

int KvuUgrsSites::rawTimetableRows() const
{
    // The count lives in m_pmek, so it is one value for the whole object and not one per term; the
    // setter below writes the same field.
    return m_pmek->rawTimetableRows;
}

void KvuUgrsSites::setRawTimetableRows(int rows)
{
    m_pmek->rawTimetableRows = rows;
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<Session>>> KvuUgrsSites::getTimetable(HttpClient& client, QString xnm,
                                                                                  QString xqm, bool preferCache)
{
    return m_pmek->getTimetable(client, std::move(xnm), std::move(xqm), preferCache);
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<ExamDto>>> KvuUgrsSites::getExamsDto(HttpClient& client)
{
    return m_pmek->getExamsDto(client);
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<Grade>>> KvuUgrsSites::getTranscript(HttpClient& client)
{
    return m_pmek->getTranscript(client);
}

QCoro::Task<Tuple<UgrsSites::Failure, Tuple<QList<double>, QString>>> KvuUgrsSites::getMajorGrade(HttpClient& client)
{
    return m_pmek->getMajorGrade(client);
}

QCoro::Task<Tuple3<UgrsSites::Failure, QList<Todo>, DataSourceStatus>> KvuUgrsSites::getTodo(HttpClient& client)
{
    // The status in the third item lets homeworkText tell a stored copy from a fresh answer.
    return m_courses->getTodo(client);
}

bool KvuUgrsSites::etaLoggedIn() const
{
    return m_eta->isLoggedIn();
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<Session>>> KvuUgrsSites::getEtaTimetable(HttpClient& client,
                                                                                     QString semesterKey)
{
    return m_eta->getTimetable(client, std::move(semesterKey));
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<Session>>> KvuUgrsSites::getGrsTimetable(HttpClient& client, int year,
                                                                                     int termCode)
{
    // Year and code are passed on unchanged. The code is the timetable kind that
    // graduateTimetableSemesterKey maps, so 2024 with 13 is filed under "2024-2025-1".
    return m_grsNew->getTimetable(client, year, termCode);
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<ExamDto>>> KvuUgrsSites::getGrsExamsDto(HttpClient& client, int year,
                                                                                    int termCode)
{
    // Takes the exam kind of code, for which graduateExamSemesterKey maps 12 to "-1", although 12
    // means "-2" for a timetable.
    return m_grsNew->getExamsDto(client, year, termCode);
}

QCoro::Task<Tuple<UgrsSites::Failure, QList<Grade>>> KvuUgrsSites::getGrsGrade(HttpClient& client)
{
    return m_grsNew->getGrade(client);
}

QCoro::Task<Tuple3<UgrsSites::Failure, QString, DataSourceStatus>> KvuUgrsSites::getCalendarConfig(
    HttpClient& client, QString semesterKey)
{
    return m_timeConfig->getConfig(client, std::move(semesterKey));
}

QCoro::Task<PracticeScoreSnapshot> KvuUgrsSites::getPracticeScoreData(HttpClient& client,
                                                                      Reauthenticate reauthenticate)
{
    return m_sztz->getPracticeScoreData(client, std::move(reauthenticate));
}
