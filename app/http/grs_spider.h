#pragma once

#include "http/spider.h"
#include "utils/date_time.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class SpiderRetry;
class UgrsSites;
template <class T>
class SingleFlight;

// The data provider of graduate accounts. Signs in once through the single sign-on and then
// into the graduate school ("研究生院网"), the learning platform ("学在岚大") and the academic
// system ("教务网", where graduates take undergraduate courses; its login is never reported),
// and gathers seven modules at once on every refresh: the calendar, the timetable from both
// schools, undergraduate and graduate exams and grades, and homework.
//
// A refresh builds one semester per half of the ten academic years from the student's entry
// (read from the 2nd and 3rd characters of the user name), fetches the years up to today's,
// and files every record into its semester; what does not fit a semester is dropped quietly.
// Graduate grades are filed by the term and class number of their "sjddBz" text and stay out
// of the result's grade list. There are no major grades.
//
// Logins, client handling and retries follow the undergraduate spider (http/spider_retry.h):
// one login at a time, a new HTTP client per login, one retry per query, and within one
// refresh no sign-on again once the sign-on has refused the credentials.
class GrsSpider : public Spider {
public:
    static constexpr std::chrono::minutes kFullSuccessFreshness{15};

    GrsSpider(QString username, QString password);
    // With other sites in place of the university's (tests of the spider's own rules).
    GrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites);
    ~GrsSpider() override;
    GrsSpider(const GrsSpider&) = delete;
    GrsSpider& operator=(const GrsSpider&) = delete;

    void setDb(DatabaseHelper* db) override;
    // Slots: sign-on, "研究生院网", "学在岚大", "教务网" (always none), or the sign-on's alone when
    // it failed. Single flight: a call while a login runs shares its outcome.
    QCoro::Task<LoginResult> login() override;
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override;
    void logout() override;

    // When a login or a refresh last succeeded in every site or module; the year 0 at first.
    DateTime lastFullSuccess;
    // Logins that reached the sub-sites.
    int loginCount = 0;

    DatabaseHelper* db() const { return m_db; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    // The client of the current login.
    HttpClient* httpClient() const { return m_httpClient.get(); }

    // The first academic year of a user name: 1998 plus its 2nd and 3rd characters as a
    // number; none for a name shorter than 6 characters or without two digits there.
    static std::optional<int> firstYearOf(const QString& username);

    // Where a graduate grade goes, read from its "sjddBz" text: the semester key
    // ("2024-2025-1") and the class number, or why it is skipped.
    struct GradeFiling {
        QString semesterKey;
        QString classNumber;
        QString skipped;
    };
    static GradeFiling graduateGradeFiling(const QString& sjddBz);

    // What one refresh keeps while it runs.
    struct RefreshRun;

    // Runs `fetch` on the spider's client by the shared retry rule; `run` is the refresh it
    // belongs to, if any. When the re-login a lost session asks for fails, the first failure
    // is passed on as thrown.
    template <class R>
    QCoro::Task<R> _fetchWithRetry(std::function<QCoro::Task<R>(HttpClient&)> fetch,
                                   std::shared_ptr<RefreshRun> run = {});
    // `what` + " " + the failure's text form.
    static QString _describeRefreshFailure(const std::exception_ptr& failure, const QString& what);
    // Phrases besides the common ones that make a failure inside a result worth a retry.
    static const QStringList& extraRetryPhrases();

private:
    QCoro::Task<LoginResult> _doLogin(bool retryOnSsoRejection = true);

    QCoro::Task<FailureText> finishModule(std::shared_ptr<RefreshRun> run, int index, QCoro::Task<FailureText> work);
    QCoro::Task<FailureText> calendarModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> timetableModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> timetableChain(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> handleTimetable(std::shared_ptr<RefreshRun> run, QString yearKey, QString season);
    QCoro::Task<FailureText> undergraduateExams(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> undergraduateGrades(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> graduateExams(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> graduateGrades(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> homework(std::shared_ptr<RefreshRun> run);
    void finishTexts(const RefreshRun& run, QList<FailureText>& texts) const;

    QString m_username;
    QString m_password;
    std::unique_ptr<UgrsSites> m_sites;
    std::unique_ptr<SpiderRetry> m_retry;
    std::shared_ptr<HttpClient> m_httpClient;
    DatabaseHelper* m_db = nullptr;
    std::unique_ptr<SingleFlight<LoginResult>> m_loginRun;
};
