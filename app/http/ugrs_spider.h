#pragma once

#include "http/kvuServices/http_cookie.h"
#include "http/spider.h"
#include "model/practice_score_snapshot.h"
#include "model/session.h"
#include "utils/date_time.h"

#include <QByteArray>
#include <QList>
#include <QMap>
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

// The data provider of undergraduate accounts. It owns one HTTP client and one client object
// per university site (behind UgrsSites), signs in once through the single sign-on and then
// into five sub-sites at the same time, and fetches the seven modules of a refresh together,
// retrying a fetch once after a lost session, a rate limit or a network glitch.
//
// Every login makes a new HTTP client: a failed sign-on closes it at once and keeps the old
// one; a successful login closes the old one without aborting what still runs on it (a fetch
// holds the client it started with).
//
// Re-login rules: a refresh signs in first when more than 15 minutes have passed since the last
// full success; a fetch that meets an expired session signs in once, unless another login has
// completed since the fetch began. Within one refresh, once the sign-on has failed (a refused
// password above all), no later fetch of that refresh signs in again: each repeated attempt
// with a refused password brings the student's university account nearer to being locked.
//
// The retry rule and the steps it shares with the graduate spider are in http/spider_retry.h
// and http/spider_steps.h. Everything runs on the UI thread.
class UgrsSpider : public Spider {
public:
    static constexpr std::chrono::minutes kFullSuccessFreshness{15};

    UgrsSpider(QString username, QString password);
    // With other sites in place of the university's (tests of the spider's own rules).
    UgrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites);
    ~UgrsSpider() override;
    UgrsSpider(const UgrsSpider&) = delete;
    UgrsSpider& operator=(const UgrsSpider&) = delete;

    void setDb(DatabaseHelper* db) override;
    // Single flight: a call while a login runs shares its outcome.
    QCoro::Task<LoginResult> login() override;
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override;
    void logout() override;
    const PracticeScoreSnapshot* practiceSnapshot() const override { return &m_practiceSnapshot; }

    // When a login or a refresh last succeeded in every site or module; the year 0 at first.
    DateTime lastFullSuccess;
    // The graduate-school site accepted the last login.
    bool graduateSiteLoggedIn = false;
    // Logins that reached the sub-sites.
    int loginCount = 0;
    // Sessions from the graduate affairs system by semester key, during one refresh.
    QMap<QString, QList<Session>> etaTimetables;

    DatabaseHelper* db() const { return m_db; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    // The client of the current login.
    HttpClient* httpClient() const { return m_httpClient.get(); }
    UgrsSites& sites() { return *m_sites; }

    // What one refresh keeps while it runs.
    struct RefreshRun;

    // Runs `fetch` with the spider's client as it is at each start, at most twice (see the
    // class comment); `run` is the refresh it belongs to, if any. Returns the last result when
    // the failure came inside a result, else rethrows.
    template <class R>
    QCoro::Task<R> _fetchWithRetry(std::function<QCoro::Task<R>(HttpClient&)> fetch,
                                   std::shared_ptr<RefreshRun> run = {});
    // The text form of the failure, or `source` + " " + it.
    static QString _describeRefreshFailure(const std::exception_ptr& failure,
                                           const std::optional<QString>& source = std::nullopt);
    static bool _isRateLimited(const std::exception_ptr& failure);
    // A fresh sign-on cookie for the practice-credit client; single flight. None once the
    // sign-on of this refresh has failed.
    QCoro::Task<std::optional<HttpCookie>> _reauthenticateSztz(std::shared_ptr<RefreshRun> run = {});
    void _usePracticeSnapshot(const PracticeScoreSnapshot& snapshot) { m_practiceSnapshot = snapshot; }

    // Phrases besides the common ones that make a failure inside a result worth a retry.
    static const QStringList& extraRetryPhrases();
    // No items, no source, no details, stale, no summary.
    static PracticeScoreSnapshot emptyPracticeSnapshot();

private:
    struct YearPlan;

    QCoro::Task<LoginResult> _doLogin(bool retryOnSsoRejection = true);
    QCoro::Task<std::optional<HttpCookie>> reauthenticateSteps(std::shared_ptr<RefreshRun> run);

    // Modules of the refresh.
    QCoro::Task<FailureText> finishModule(std::shared_ptr<RefreshRun> run, int index, QCoro::Task<FailureText> work);
    QCoro::Task<FailureText> calendarModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> timetableModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> timetableChain(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> handleTimetable(std::shared_ptr<RefreshRun> run, std::shared_ptr<YearPlan> year,
                                             QString season);
    QCoro::Task<QList<Session>> _timetableFromEta(QString semesterKey);
    QCoro::Task<FailureText> examsModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> gradesModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> majorModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> homeworkModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> practiceModule(std::shared_ptr<RefreshRun> run);
    void finishTexts(RefreshRun& run, QList<FailureText>& texts) const;

    QString m_username;
    QString m_password;
    std::unique_ptr<UgrsSites> m_sites;
    std::unique_ptr<SpiderRetry> m_retry;
    std::shared_ptr<HttpClient> m_httpClient;
    DatabaseHelper* m_db = nullptr;
    PracticeScoreSnapshot m_practiceSnapshot;
    std::unique_ptr<SingleFlight<LoginResult>> m_loginRun;
    std::unique_ptr<SingleFlight<std::optional<HttpCookie>>> m_sztzReauthRun;
};
